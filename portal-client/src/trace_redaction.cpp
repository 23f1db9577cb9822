#include "trace_redaction.hpp"

#include "json_reader.hpp"
#include "product.hpp"
#include "text_ascii.hpp"
#include "text_utf8.hpp"

namespace pelox {

namespace {

const char* const kSecretKeyWords[] = {"token",       "password", "secret", "privatekey",
                                       "private_key", "credential", "apikey", "value"};

const char* const kTokenPrefixes[] = {kPersonalTokenPrefix, kVaultTokenPrefix, kAgentTokenPrefix};

bool key_is_secret(const std::string& key) {
    const std::string lowered = ascii_lower(key);
    for (const char* word : kSecretKeyWords) {
        if (lowered.find(word) != std::string::npos) return true;
    }
    return false;
}

bool starts_with_token_prefix(const std::string& word) {
    for (const char* prefix : kTokenPrefixes) {
        if (word.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

constexpr std::size_t kPlainBodyTraceLength = 2048;

// Where a URL's authority ends: a path, query or fragment, or white space.
bool ends_authority(char ch) {
    return ch == '/' || ch == '?' || ch == '#' || static_cast<unsigned char>(ch) <= ' ';
}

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

std::string redact_text_words(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        std::size_t space = text.find(' ', start);
        std::string word = text.substr(start, space == std::string::npos ? std::string::npos : space - start);
        out += starts_with_token_prefix(word) ? std::string(kRedacted) : word;
        if (space == std::string::npos) break;
        out += ' ';
        start = space + 1;
    }
    return redact_url_userinfo(out);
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

std::string redact_body_for_trace(const std::string& body) {
    auto parsed = parse_json_document(body);
    if (parsed.ok()) {
        nlohmann::json value = std::move(parsed).value();
        redact_json_value(value);
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return redact_text_words(utf8_prefix(body, kPlainBodyTraceLength));
}

}  // namespace pelox
