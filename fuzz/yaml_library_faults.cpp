// Reads arbitrary bytes as YAML with allocations of the YAML library made to
// fail: the first byte says which one fails first, the second how many of
// those after it fail too (none, or one in so many). A read in which one
// failed must be refused (for the library's memory, unless the text's own
// fault came first), one in which none did must read as without faults, and
// none may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "yaml_library_memory.hpp"
#include "yaml_to_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t first = data[0];
    const std::size_t one_in = data[1];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto whole = pelox::yaml_stream_to_json(text);
    bool failed = false;
    const auto read = [&] {
        const pelox::YamlLibraryAllocationFaults faults([&](std::size_t index) {
            const bool fails = index == first || (one_in != 0 && index > first && (index * 2654435761u) % one_in == 0);
            failed = failed || fails;
            return fails;
        });
        return pelox::yaml_stream_to_json(text);
    }();
    if (!failed) {
        if (read.ok() != whole.ok()) __builtin_trap();
        if (read.ok() && nlohmann::json(*read).dump() != nlohmann::json(*whole).dump()) __builtin_trap();
        if (!read.ok() && read.error().message() != whole.error().message()) __builtin_trap();
        return 0;
    }
    if (read.ok()) __builtin_trap();
    if (!whole.ok() && read.error().message() == whole.error().message()) return 0;
    if (!read.error().what.starts_with("reading on from here takes the YAML library more than")) __builtin_trap();
    return 0;
}
