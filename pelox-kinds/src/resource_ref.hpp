// References to objects as given on the command line: `<name>`,
// `<parent>/<name>`, `<facet>@<version>` or a numeric id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace pelox {

struct ResourceRef {
    std::string name;                    // for `<facet>@<version>`: the facet
    std::optional<std::string> parent;   // never together with a version
    std::optional<std::string> version;  // "latest", "last-success" or a version text

    bool operator==(const ResourceRef&) const = default;
};

// Parses a reference, trimmed of Unicode white space. Errors are texts that
// quote the trimmed input: "an empty name", "'{}': expected <facet>@<version>",
// "'{}': expected <parent>/<name>",
// "'{}': use either <parent>/<name> or <facet>@<version>, not both".
Result<ResourceRef, std::string> parse_resource_ref(std::string_view text);

// The numeric id of a plain reference: an optional '+' and decimal digits
// that fit 64 bits. None for references with a parent or a version.
std::optional<std::uint64_t> resource_ref_numeric_id(const ResourceRef& ref);

}  // namespace pelox
