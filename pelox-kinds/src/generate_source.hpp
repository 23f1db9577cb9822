// A secret value the portal generates, of an optional length.
#pragma once

#include <cstdint>
#include <optional>

namespace pelox {

struct GenerateSource {
    std::optional<std::uint32_t> length;
    bool operator==(const GenerateSource&) const = default;
};

}  // namespace pelox
