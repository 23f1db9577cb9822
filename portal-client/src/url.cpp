#include "url.hpp"

#include "text_ascii.hpp"
#include "url_host.hpp"
#include "url_percent.hpp"

namespace pelox {

const char* url_error_description(UrlError error) {
    switch (error) {
        case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
        case UrlError::UnsupportedScheme: return "unsupported URL scheme";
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

// http and https take a backslash for a slash.
bool is_slash(char c) { return c == '/' || c == '\\'; }

bool starts_with_two_slashes(std::string_view text) {
    return text.size() >= 2 && is_slash(text[0]) && is_slash(text[1]);
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }

bool is_double_dot(std::string_view s) {
    std::string l = ascii_lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

struct SchemeAndRest {
    std::string scheme;     // lower case
    std::string_view rest;  // after the ":"
};

// Scheme: an ASCII letter, then letters, digits, "+", "-" or ".", then ":".
std::optional<SchemeAndRest> split_scheme(std::string_view text) {
    if (text.empty() || !is_ascii_alpha(text[0])) return std::nullopt;
    std::size_t i = 1;
    while (i < text.size() &&
           (is_ascii_alpha(text[i]) || is_ascii_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
        ++i;
    }
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    return SchemeAndRest{ascii_lower(text.substr(0, i)), text.substr(i + 1)};
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return std::nullopt;
}

// Appends the segments of a path text (without query or fragment) to `url`.
// The text starts at the first segment, after any leading slash.
void parse_path_segments(std::string_view text, Url& url) {
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && !is_slash(text[end])) ++end;
        std::string_view segment = text.substr(start, end - start);
        const bool last = end >= text.size();
        if (is_double_dot(segment)) {
            if (!url.path.empty()) url.path.pop_back();
            if (last) url.path.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) url.path.emplace_back();
        } else {
            url.path.push_back(percent_encode(segment, PercentEncodeSet::Path));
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
        url.query = percent_encode(query, PercentEncodeSet::SpecialQuery);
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
    if (!path.empty() && is_slash(path[0])) path.remove_prefix(1);
    parse_path_segments(path, url);
    parse_query_and_fragment(end == std::string_view::npos ? std::string_view{} : rest.substr(end), url);
}

// The authority (userinfo, host, port) at the start of `text`; returns the
// rest after it.
Result<std::string_view, UrlError> parse_authority(std::string_view text, Url& url) {
    std::size_t end = 0;
    while (end < text.size() && !is_slash(text[end]) && text[end] != '?' && text[end] != '#') ++end;
    std::string_view authority = text.substr(0, end);
    std::size_t at = authority.rfind('@');
    std::string_view host_port = authority;
    if (at != std::string_view::npos) {
        // Every "@" before the last one belongs to the userinfo (encoded).
        std::string_view userinfo = authority.substr(0, at);
        std::size_t colon = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, colon), PercentEncodeSet::Userinfo);
        if (colon != std::string_view::npos) {
            url.password = percent_encode(userinfo.substr(colon + 1), PercentEncodeSet::Userinfo);
        }
        host_port = authority.substr(at + 1);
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
    if (host_text.empty()) return Err{UrlError::EmptyHost};
    auto host = PELOX_TRY(parse_host(host_text));
    url.host_kind = host.kind;
    url.host = std::move(host.text);
    if (colon != std::string_view::npos) {
        std::string_view port_text = host_port.substr(colon + 1);
        if (!port_text.empty()) {
            std::uint32_t port = 0;
            for (char c : port_text) {
                if (!is_ascii_digit(c)) return Err{UrlError::InvalidPort};
                port = port * 10 + static_cast<std::uint32_t>(c - '0');
                if (port > 65535) return Err{UrlError::InvalidPort};
            }
            if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
        }
    }
    return text.substr(end);
}

// Everything after "{scheme}:" when it names its own authority: any run of
// slashes and backslashes, the authority, then path, query and fragment.
Result<Url, UrlError> parse_with_authority(std::string_view text, Url url) {
    while (!text.empty() && is_slash(text[0])) text.remove_prefix(1);
    text = PELOX_TRY(parse_authority(text, url));
    parse_path_query_fragment(text, url);
    return url;
}

// A reference without a scheme, or after the base's own scheme ("https:x"),
// resolved against the base.
Result<Url, UrlError> parse_relative(std::string_view input, const Url& base) {
    Url url;
    url.scheme = base.scheme;
    if (starts_with_two_slashes(input)) return parse_with_authority(input, std::move(url));
    url.username = base.username;
    url.password = base.password;
    url.host_kind = base.host_kind;
    url.host = base.host;
    url.port = base.port;
    if (!input.empty() && is_slash(input[0])) {
        parse_path_query_fragment(input, url);
        return url;
    }
    url.path = base.path;
    if (input.empty() || input[0] == '#') url.query = base.query;
    if (input.empty() || input[0] == '?' || input[0] == '#') {
        parse_query_and_fragment(input, url);
        return url;
    }
    if (!url.path.empty()) url.path.pop_back();
    std::size_t end = input.find_first_of("?#");
    parse_path_segments(input.substr(0, end), url);
    parse_query_and_fragment(end == std::string_view::npos ? std::string_view{} : input.substr(end), url);
    return url;
}

std::string serialise(const Url& url, bool hide_password) {
    std::string out = url.scheme + "://";
    if (!url.username.empty() || !url.password.empty()) {
        out += url.username;
        if (!url.password.empty()) out += hide_password ? ":[REDACTED]" : ":" + url.password;
        out += '@';
    }
    out += url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
    out += url.path_text();
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

}  // namespace

std::string Url::path_text() const {
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::href() const { return serialise(*this, false); }

std::string Url::href_for_display() const { return serialise(*this, true); }

std::string Url::origin() const {
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

std::optional<std::string> url_scheme(std::string_view input) {
    const std::string text = preprocess(input);
    auto split = split_scheme(text);
    if (!split) return std::nullopt;
    return std::move(split->scheme);
}

Result<Url, UrlError> parse_url(std::string_view raw_input, const Url* base) {
    const std::string input = preprocess(raw_input);
    auto split = split_scheme(input);
    if (!split) {
        if (base == nullptr) return Err{UrlError::RelativeUrlWithoutBase};
        return parse_relative(input, *base);
    }
    if (split->scheme != "http" && split->scheme != "https") return Err{UrlError::UnsupportedScheme};
    // "http:x", "http:/x" and "http://x" against an http base: only two
    // slashes open an authority; anything else is relative to the base.
    if (base != nullptr && base->scheme == split->scheme) return parse_relative(split->rest, *base);
    Url url;
    url.scheme = std::move(split->scheme);
    return parse_with_authority(split->rest, std::move(url));
}

}  // namespace pelox
