// Percent-encoding by the sets of the URL Standard, and percent-decoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelox {

// The sets an http(s) URL needs, and the component set for user text.
enum class PercentEncodeSet : std::uint8_t {
    Fragment,
    SpecialQuery,
    Path,
    Userinfo,
    Component,  // everything but ASCII letters, digits and "-._~"
};

// Encodes every byte of `text` that is in the set (all non-ASCII bytes are)
// as "%XX" with upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, PercentEncodeSet set);

// Turns every "%XX" with two hexadecimal digits into its byte; other "%" stay.
std::string percent_decode(std::string_view text);

}  // namespace pelox
