// UTF-8 helpers for answers read from the network.
#pragma once

#include <string>
#include <string_view>

namespace pelox {

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one
// replacement per maximal invalid subpart, as the Encoding Standard does).
std::string utf8_lossy(std::string_view bytes);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string utf8_prefix(std::string_view text, std::size_t count);

}  // namespace pelox
