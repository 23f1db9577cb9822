// Fuzzes the reference grammar: any input either fails with a message or
// gives a reference whose parts obey the grammar.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "resource_ref.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ref = pelox::parse_resource_ref(text);
    if (!ref.ok()) {
        if (ref.error().empty()) std::abort();
        return 0;
    }
    if (ref->name.empty()) std::abort();
    if (ref->parent && ref->version) std::abort();
    if (ref->parent && (ref->parent->empty() || ref->parent->find('/') != std::string::npos ||
                        ref->name.find('/') != std::string::npos)) {
        std::abort();
    }
    if (ref->version && (ref->version->empty() || ref->name.find('@') != std::string::npos)) {
        std::abort();
    }
    if (const auto id = pelox::resource_ref_numeric_id(*ref)) {
        if (ref->parent || ref->version) std::abort();
    }
    return 0;
}
