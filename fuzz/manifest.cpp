// Feeds arbitrary bytes to the manifest reader as one input: it must answer
// with objects or one error text, never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "manifest_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelox::ManifestSource source{"fuzz.yaml", std::string(reinterpret_cast<const char*>(data), size),
                                 std::filesystem::path()};
    auto parsed = pelox::read_manifest(source);
    if (parsed.ok()) {
        for (const auto& object : parsed->objects) (void)pelox::manifest_object_key(object);
    }
    return 0;
}
