// Absolute URLs as browsers read them: our own parser of the URL Standard for
// the special schemes (http, https, ws, wss, ftp, file), with enough of the
// other schemes to tell what scheme a text names, and relative references
// resolved against a base.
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
    EmptyHost,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    InvalidInternationalDomainName,
};

// The parser's description of a failure, such as "invalid port number".
const char* url_error_description(UrlError error);

enum class UrlHostKind : std::uint8_t { None, Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    UrlHostKind host_kind = UrlHostKind::None;
    std::string host;  // serialised: a domain, dotted IPv4, "[...]" IPv6, or opaque text
    std::optional<std::uint16_t> port;  // absent when it is the scheme's default
    bool has_opaque_path = false;
    std::string opaque_path;
    std::vector<std::string> path;  // segments, percent-encoded
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool has_host() const { return host_kind != UrlHostKind::None; }
    // The URL in its serialised form.
    std::string href() const;
    // The serialised form with the password, when there is one, replaced by
    // "[REDACTED]": for trace lines.
    std::string href_for_display() const;
    // "/a/b" for a list path, the opaque path otherwise.
    std::string path_text() const;
    // "{scheme}://{host}" plus ":{port}" for a non-default port; "null" when
    // the URL has no such origin.
    std::string origin() const;
};

// The default port of a special scheme (none for "file" and other schemes).
std::optional<std::uint16_t> url_default_port(std::string_view scheme);

// Parses `input` as a URL; when a base is given, a relative reference is
// resolved against it.
Result<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace pelox
