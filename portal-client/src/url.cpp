#include "url.hpp"

#include <idn2.h>

#include <array>
#include <cstdlib>

#include "text_ascii.hpp"
#include "url_host.hpp"
#include "url_percent.hpp"

namespace pelox {

const char* url_error_description(UrlError error) {
    switch (error) {
        case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
        case UrlError::EmptyHost: return "empty host";
        case UrlError::InvalidPort: return "invalid port number";
        case UrlError::InvalidIpv4Address: return "invalid IPv4 address";
        case UrlError::InvalidIpv6Address: return "invalid IPv6 address";
        case UrlError::InvalidDomainCharacter: return "invalid domain character";
        case UrlError::InvalidInternationalDomainName: return "invalid international domain name";
    }
    return "invalid URL";
}

namespace {

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Leading and trailing C0 controls and spaces go; tabs and line breaks go
// everywhere.
std::string preprocess(std::string_view input) {
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        char c = input[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        out.push_back(c);
    }
    return out;
}

bool is_slash(char c, bool special) { return c == '/' || (special && c == '\\'); }

bool is_single_dot(std::string_view s) {
    return s == "." || ascii_lower(s) == "%2e";
}

bool is_double_dot(std::string_view s) {
    std::string l = ascii_lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool is_windows_drive_letter(std::string_view s, bool normalized_only) {
    if (s.size() != 2 || !is_ascii_alpha(s[0])) return false;
    return s[1] == ':' || (!normalized_only && s[1] == '|');
}

// Appends the segments of a path text (without query or fragment) to `url`.
// The text starts at the first segment, after any leading slash.
void parse_path_segments(std::string_view text, Url& url) {
    const bool special = url.is_special();
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && !is_slash(text[end], special)) ++end;
        std::string_view segment = text.substr(start, end - start);
        const bool last = end >= text.size();
        if (is_double_dot(segment)) {
            if (!url.path.empty() &&
                !(url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true))) {
                url.path.pop_back();
            }
            if (last) url.path.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) url.path.emplace_back();
        } else {
            std::string encoded = percent_encode(segment, PercentEncodeSet::Path);
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(encoded, false)) {
                encoded[1] = ':';
            }
            url.path.push_back(std::move(encoded));
        }
        if (last) break;
        start = end + 1;
    }
}

// Query and fragment of the rest of the input (starting at '?' or '#', or
// empty).
void parse_query_and_fragment(std::string_view rest, Url& url) {
    if (!rest.empty() && rest[0] == '?') {
        std::size_t hash = rest.find('#');
        std::string_view query = rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
        url.query = percent_encode(query, url.is_special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
        rest = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash);
    }
    if (!rest.empty() && rest[0] == '#') {
        url.fragment = percent_encode(rest.substr(1), PercentEncodeSet::Fragment);
    }
}

// The path, query and fragment after the host (or wherever the path starts).
void parse_path_query_fragment(std::string_view rest, Url& url) {
    std::size_t end = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, end);
    const bool special = url.is_special();
    if (special) {
        if (!path.empty() && is_slash(path[0], true)) path.remove_prefix(1);
        parse_path_segments(path, url);
    } else if (!path.empty()) {
        if (path[0] == '/') path.remove_prefix(1);
        parse_path_segments(path, url);
    }
    parse_query_and_fragment(end == std::string_view::npos ? std::string_view{} : rest.substr(end), url);
}

// The authority (userinfo, host, port) at the start of `text`; returns the
// rest after it.
Result<std::string_view, UrlError> parse_authority(std::string_view text, Url& url) {
    const bool special = url.is_special();
    std::size_t end = 0;
    while (end < text.size()) {
        char c = text[end];
        if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
        ++end;
    }
    std::string_view authority = text.substr(0, end);
    std::size_t at = authority.rfind('@');
    std::string_view host_port = authority;
    if (at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        std::size_t colon = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, colon), PercentEncodeSet::Userinfo);
        if (colon != std::string_view::npos) {
            url.password = percent_encode(userinfo.substr(colon + 1), PercentEncodeSet::Userinfo);
        }
        host_port = authority.substr(at + 1);
        if (host_port.empty()) return Err{UrlError::EmptyHost};
    }
    // The port separator is the first ':' outside brackets.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < host_port.size(); ++i) {
        char c = host_port[i];
        if (c == '[') in_brackets = true;
        if (c == ']') in_brackets = false;
        if (c == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    std::string_view host_text = host_port.substr(0, colon);
    if (host_text.empty() && (special || colon != std::string_view::npos)) return Err{UrlError::EmptyHost};
    if (host_text.empty()) {
        url.host_kind = UrlHostKind::Empty;
        url.host.clear();
    } else {
        auto host = PELOX_TRY(parse_host(host_text, !special));
        url.host_kind = host.kind;
        url.host = std::move(host.text);
    }
    if (colon != std::string_view::npos) {
        std::string_view port_text = host_port.substr(colon + 1);
        if (!port_text.empty()) {
            std::uint32_t port = 0;
            for (char c : port_text) {
                if (!is_ascii_digit(c)) return Err{UrlError::InvalidPort};
                port = port * 10 + static_cast<std::uint32_t>(c - '0');
                if (port > 65535) return Err{UrlError::InvalidPort};
            }
            auto default_port = url_default_port(url.scheme);
            if (!default_port || *default_port != port) url.port = static_cast<std::uint16_t>(port);
        }
    }
    return text.substr(end);
}

Result<Url, UrlError> parse_file_url(std::string_view rest, Url url) {
    std::size_t slashes = 0;
    while (slashes < rest.size() && slashes < 2 && is_slash(rest[slashes], true)) ++slashes;
    if (slashes == 2) {
        rest.remove_prefix(2);
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end], true) && rest[end] != '?' && rest[end] != '#') ++end;
        std::string_view host_text = rest.substr(0, end);
        url.host_kind = UrlHostKind::Empty;
        if (!host_text.empty() && !is_windows_drive_letter(host_text, false)) {
            auto host = PELOX_TRY(parse_host(host_text, false));
            if (!(host.kind == UrlHostKind::Domain && host.text == "localhost")) {
                url.host_kind = host.kind;
                url.host = std::move(host.text);
            }
            rest.remove_prefix(end);
        }
    } else {
        url.host_kind = UrlHostKind::Empty;
    }
    parse_path_query_fragment(rest, url);
    return url;
}

Url copy_base_authority(const Url& base, const std::string& scheme) {
    Url url;
    url.scheme = scheme;
    url.username = base.username;
    url.password = base.password;
    url.host_kind = base.host_kind;
    url.host = base.host;
    url.port = base.port;
    return url;
}

// A reference without a scheme (or a special one with the base's scheme and
// no slashes), resolved against a base with a list path.
Result<Url, UrlError> parse_relative(std::string_view input, const Url& base) {
    Url url = copy_base_authority(base, base.scheme);
    const bool special = url.is_special();
    if (base.scheme == "file") {
        // Enough for references under a file base: slashes restart the path.
        if (!input.empty() && is_slash(input[0], true)) return parse_file_url(input, url);
    }
    if (!input.empty() && is_slash(input[0], special)) {
        if (input.size() >= 2 && is_slash(input[1], special)) {
            Url fresh;
            fresh.scheme = base.scheme;
            std::string_view rest = input.substr(2);
            if (special) {
                while (!rest.empty() && is_slash(rest[0], true)) rest.remove_prefix(1);
            }
            rest = PELOX_TRY(parse_authority(rest, fresh));
            parse_path_query_fragment(rest, fresh);
            return fresh;
        }
        parse_path_query_fragment(input, url);
        return url;
    }
    if (input.empty()) {
        url.path = base.path;
        url.query = base.query;
        return url;
    }
    if (input[0] == '?' || input[0] == '#') {
        url.path = base.path;
        if (input[0] == '#') url.query = base.query;
        parse_query_and_fragment(input, url);
        return url;
    }
    url.path = base.path;
    if (!url.path.empty() &&
        !(url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true))) {
        url.path.pop_back();
    }
    std::size_t end = input.find_first_of("?#");
    parse_path_segments(input.substr(0, end), url);
    parse_query_and_fragment(end == std::string_view::npos ? std::string_view{} : input.substr(end), url);
    return url;
}

}  // namespace

std::optional<std::uint16_t> url_default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::path_text() const {
    if (has_opaque_path) return opaque_path;
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

static std::string serialise(const Url& url, bool hide_password) {
    std::string out = url.scheme + ":";
    if (url.has_host()) {
        out += "//";
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += hide_password ? ":[REDACTED]" : ":" + url.password;
            out += '@';
        }
        out += url.host;
        if (url.port) out += ":" + std::to_string(*url.port);
    } else if (!url.has_opaque_path && url.path.size() > 1 && url.path[0].empty()) {
        out += "/.";
    }
    out += url.path_text();
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

std::string Url::href() const { return serialise(*this, false); }

std::string Url::href_for_display() const { return serialise(*this, true); }

std::string Url::origin() const {
    if (scheme == "file" || !is_special() || !has_host()) return "null";
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

Result<Url, UrlError> parse_url(std::string_view raw_input, const Url* base) {
    const std::string input = preprocess(raw_input);
    std::string_view text = input;

    // Scheme: an ASCII letter, then letters, digits, "+", "-" or ".", then ":".
    std::optional<std::string> scheme;
    if (!text.empty() && is_ascii_alpha(text[0])) {
        std::size_t i = 1;
        while (i < text.size() && (is_ascii_alpha(text[i]) || is_ascii_digit(text[i]) || text[i] == '+' ||
                                   text[i] == '-' || text[i] == '.')) {
            ++i;
        }
        if (i < text.size() && text[i] == ':') {
            scheme = ascii_lower(text.substr(0, i));
            text.remove_prefix(i + 1);
        }
    }

    if (!scheme) {
        if (base == nullptr || base->has_opaque_path) return Err{UrlError::RelativeUrlWithoutBase};
        return parse_relative(text, *base);
    }

    Url url;
    url.scheme = *scheme;
    if (url.scheme == "file") return parse_file_url(text, std::move(url));

    if (url.is_special()) {
        // "http:foo" against an http base is relative to that base.
        if (base != nullptr && base->scheme == url.scheme && !base->has_opaque_path &&
            (text.empty() || !is_slash(text[0], true))) {
            return parse_relative(text, *base);
        }
        while (!text.empty() && is_slash(text[0], true)) text.remove_prefix(1);
        text = PELOX_TRY(parse_authority(text, url));
        parse_path_query_fragment(text, url);
        return url;
    }

    if (text.size() >= 2 && text[0] == '/' && text[1] == '/') {
        text = PELOX_TRY(parse_authority(text.substr(2), url));
        parse_path_query_fragment(text, url);
        return url;
    }
    if (!text.empty() && text[0] == '/') {
        parse_path_query_fragment(text, url);
        return url;
    }
    // An opaque path such as the "8080" of "localhost:8080".
    url.has_opaque_path = true;
    std::size_t end = text.find_first_of("?#");
    url.opaque_path = percent_encode(text.substr(0, end), PercentEncodeSet::C0Control);
    parse_query_and_fragment(end == std::string_view::npos ? std::string_view{} : text.substr(end), url);
    return url;
}

}  // namespace pelox
