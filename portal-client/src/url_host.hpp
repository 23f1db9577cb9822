// Host parsing of the URL Standard: domains (to ASCII by UTS #46), IPv4 in
// all its number forms, IPv6, and the opaque hosts of other schemes.
#pragma once

#include <string>
#include <string_view>

#include "url.hpp"

namespace pelox {

struct ParsedHost {
    UrlHostKind kind = UrlHostKind::Domain;
    std::string text;  // serialised
};

// `opaque`: the host of a scheme that is not special.
Result<ParsedHost, UrlError> parse_host(std::string_view input, bool opaque);

// Domain to ASCII (UTS #46, non-transitional, without the STD3 rules), or
// none when the domain is not valid.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace pelox
