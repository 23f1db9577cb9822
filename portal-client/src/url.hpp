// http and https URLs as browsers read them: our own parser of the URL
// Standard's rules for these two schemes, with relative references resolved
// against an http(s) base. A text that names any other scheme is refused
// (`url_scheme` tells which scheme it names).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace pelox {

enum class UrlError : std::uint8_t {
    RelativeUrlWithoutBase,
    UnsupportedScheme,
    EmptyHost,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    InvalidInternationalDomainName,
};

// The parser's description of a failure, such as "invalid port number".
const char* url_error_description(UrlError error);

enum class UrlHostKind : std::uint8_t { Domain, Ipv4, Ipv6 };

struct Url {
    std::string scheme;  // "http" or "https"
    std::string username;
    std::string password;
    UrlHostKind host_kind = UrlHostKind::Domain;
    std::string host;                   // serialised: a domain, dotted IPv4 or "[...]" IPv6
    std::optional<std::uint16_t> port;  // absent when it is the scheme's default
    std::vector<std::string> path;      // segments, percent-encoded
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The URL in its serialised form.
    std::string href() const;
    // The serialised form with the password, when there is one, replaced by
    // "[REDACTED]": for trace lines.
    std::string href_for_display() const;
    // The path as "/a/b".
    std::string path_text() const;
    // "{scheme}://{host}" plus ":{port}" for a non-default port.
    std::string origin() const;
};

// The scheme `input` names, lower-cased ("localhost" for "localhost:8080"),
// or none when it starts without one (a relative reference).
std::optional<std::string> url_scheme(std::string_view input);

// Parses `input` as an http or https URL; when a base is given, a relative
// reference is resolved against it. Any other scheme is UnsupportedScheme.
Result<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace pelox
