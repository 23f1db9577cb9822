// A version written major.minor.patch.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelox {

struct SemverTriple {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    bool operator==(const SemverTriple&) const = default;
};

// White space around the text is ignored; each of the three parts is an
// optional "+" and decimal digits (leading zeros allowed) below 2^64.
// Anything else (a pre-release suffix, two or four parts) gives nothing.
std::optional<SemverTriple> parse_semver_triple(std::string_view text);

}  // namespace pelox
