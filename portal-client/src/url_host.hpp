// Host parsing of the URL Standard for http and https: domains (to ASCII by
// UTS #46), IPv4 in all its number forms, and IPv6.
#pragma once

#include <string>
#include <string_view>

#include "url.hpp"

namespace pelox {

struct ParsedHost {
    UrlHostKind kind = UrlHostKind::Domain;
    std::string text;  // serialised
};

// The host text of an authority (still percent-encoded, not empty).
Result<ParsedHost, UrlError> parse_host(std::string_view input);

// Domain to ASCII (UTS #46, non-transitional, without the STD3 rules), or
// none when the domain is not valid. An ASCII domain is lower-cased; its
// "xn--" labels must decode as punycode to valid labels.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace pelox
