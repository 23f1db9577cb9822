// Durations typed on the command line: a plain count of seconds ("90"), or
// digits with the units h, m and s ("90s", "15m", "1h30m").
#pragma once

#include <cstdint>
#include <string_view>

#include "cli/cli_error.hpp"

namespace pelox {

// Whole seconds. White space around the text is ignored. A whole unsigned
// decimal number (optional leading "+") is that many seconds, 0 included.
// Otherwise groups of digits each closed by "h", "m" or "s" are added up, in
// any order and repeated; any other character, a unit without digits,
// digits left over at the end, a total of zero or one beyond 64 bits is the
// usage error "invalid duration '{}': use for example 90s, 15m or 1h30m"
// with the text as typed.
CliResult<std::uint64_t> parse_duration(std::string_view text);

}  // namespace pelox
