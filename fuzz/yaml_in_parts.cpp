// Reads arbitrary bytes as YAML at once and in parts (room for only a couple
// of held tokens, so that nearly every line ends a first read): both must
// accept or refuse the text alike and read the same values (unless a flow
// collection the library holds whole is refused for that room), and never
// crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "yaml_to_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto whole = pelox::yaml_stream_to_json(text);
    const auto in_parts = pelox::yaml_stream_to_json(text, {.read = {.held_tokens = 2}});
    // A flow collection the library holds whole is refused beyond that room.
    if (!in_parts.ok() && in_parts.error().what.ends_with("write it as a block collection")) return 0;
    if (whole.ok() != in_parts.ok()) __builtin_trap();
    if (whole.ok() && nlohmann::json(*whole).dump() != nlohmann::json(*in_parts).dump()) __builtin_trap();
    return 0;
}
