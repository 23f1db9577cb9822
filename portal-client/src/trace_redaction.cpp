#include "trace_redaction.hpp"

#include "json_access.hpp"
#include "json_reader.hpp"
#include "product.hpp"
#include "text_ascii.hpp"
#include "text_utf8.hpp"
#include "unicode_trim.hpp"

#include <string_view>

namespace pelox {

namespace {

const char* const kSecretKeyWords[] = {"token",       "password",   "secret", "privatekey",
                                       "private_key", "credential", "apikey", "value"};

const char* const kTokenPrefixes[] = {kPersonalTokenPrefix, kVaultTokenPrefix, kAgentTokenPrefix};

bool key_is_secret(const std::string& key) {
    const std::string lowered = ascii_lower(key);
    for (const char* word : kSecretKeyWords) {
        if (lowered.find(word) != std::string::npos) return true;
    }
    return false;
}

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether a word may begin at `at`: at the start, after a character that is
// not a token character, or right after a percent-encoded byte ("%20").
bool word_may_start(const std::string& text, std::size_t at) {
    if (at == 0 || !is_token_char(text[at - 1])) return true;
    return at >= 3 && text[at - 3] == '%' && is_hex_digit(text[at - 2]) && is_hex_digit(text[at - 1]);
}

// The length of the token prefix at `at` ("nvpat_", or "nvpat%5F"), or 0.
std::size_t token_prefix_length(const std::string& text, std::size_t at) {
    for (std::string_view prefix : kTokenPrefixes) {
        const std::string_view stem = prefix.substr(0, prefix.size() - 1);  // without its "_"
        if (text.compare(at, stem.size(), stem) != 0) continue;
        const std::size_t after = at + stem.size();
        if (after < text.size() && text[after] == '_') return stem.size() + 1;
        if (text.compare(after, 3, "%5F") == 0 || text.compare(after, 3, "%5f") == 0) return stem.size() + 3;
    }
    return 0;
}

// The length of the token word at `at`, or 0 when none starts there. The
// word runs from its prefix to the next space, so that no character of the
// token is left over whatever it holds. A quote ends it too, so that a quoted
// token keeps its closing quote: the "'" that stands just before the prefix,
// or else a '"' (a token holds none, and in JSON text it closes the string
// the token stands in; "\"" and "\\" there are characters of the word).
std::size_t token_word_length(const std::string& text, std::size_t at) {
    if (!word_may_start(text, at)) return 0;
    const std::size_t prefix = token_prefix_length(text, at);
    if (prefix == 0) return 0;
    const char closing = at > 0 && text[at - 1] == '\'' ? '\'' : '"';
    std::size_t end = at + prefix;
    while (end < text.size()) {
        const char c = text[end];
        if (c == ' ' || c == closing) break;
        const bool escape =
            closing == '"' && c == '\\' && end + 1 < text.size() && (text[end + 1] == '"' || text[end + 1] == '\\');
        end += escape ? 2 : 1;
    }
    return end - at;
}

// A shorter token in use could be mistaken for ordinary text.
constexpr std::size_t kMinTokenLengthToRedact = 8;

constexpr std::size_t kPlainBodyTraceLength = 2048;

// Where a URL's authority ends: a path, query or fragment, or white space.
bool ends_authority(char ch) { return ch == '/' || ch == '?' || ch == '#' || static_cast<unsigned char>(ch) <= ' '; }

}  // namespace

std::string redact_header_value(const std::string& name, const std::string& value) {
    const std::string lowered = ascii_lower(name);
    if (lowered != "authorization" && lowered != "cookie" && lowered != "set-cookie" &&
        lowered != "proxy-authorization") {
        return value;
    }
    auto space = value.find(' ');
    if (space == std::string::npos) return kRedacted;
    return value.substr(0, space) + " " + kRedacted;
}

std::string redact_url_userinfo(std::string_view text) {
    constexpr std::string_view kSeparator = "://";
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t found; (found = text.find(kSeparator, from)) != std::string_view::npos;) {
        const std::size_t start = found + kSeparator.size();
        std::size_t end = start;
        while (end < text.size() && !ends_authority(text[end])) ++end;
        const std::size_t at = text.substr(start, end - start).rfind('@');
        out.append(text, from, start - from);
        if (at != std::string_view::npos && at > 0) {
            out += kRedacted;
            from = start + at;
        } else {
            from = start;
        }
    }
    out.append(text, from, std::string_view::npos);
    return out;
}

namespace {

std::string redact_token_words(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = token_word_length(text, i);
        if (length == 0) {
            out += text[i++];
            continue;
        }
        out += kRedacted;
        i += length;
    }
    return out;
}

// Every occurrence of `token` (trimmed) when it is long enough to be told
// from ordinary text.
std::string redact_token_in_use(const std::string& text, const std::optional<std::string>& token) {
    if (!token) return text;
    const std::string secret = trim_ascii_white_space(*token);
    if (secret.size() < kMinTokenLengthToRedact) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(secret, from)) != std::string::npos; from = at + secret.size()) {
        out.append(text, from, at - from);
        out += kRedacted;
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace

std::string redact_text_words(const std::string& text) { return redact_url_userinfo(redact_token_words(text)); }

std::string redact_secret_words(const std::string& text, const std::optional<std::string>& token) {
    // The token in use first: a token word inside it must not hide the rest
    // of it from the search.
    return redact_token_words(redact_token_in_use(text, token));
}

void redact_json_value(nlohmann::json& value) {
    if (value.is_string()) {
        value = redact_text_words(value.get<std::string>());
    } else if (value.is_array()) {
        for (auto& element : value) redact_json_value(element);
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (key_is_secret(it.key())) {
                if (!it->is_null()) *it = kRedacted;
            } else {
                redact_json_value(*it);
            }
        }
    }
}

std::string redact_body_for_trace(const std::string& body, const std::optional<std::string>& token) {
    auto parsed = parse_json_document(body);
    if (parsed.ok()) {
        nlohmann::json value = std::move(parsed).value();
        redact_json_value(value);
        return json_compact_text(value);
    }
    // Redacted whole before the cut, so that the cut never leaves the head of
    // a token, or of a URL's userinfo, behind.
    return utf8_prefix(redact_text_words(redact_token_in_use(body, token)), kPlainBodyTraceLength);
}

}  // namespace pelox
