// What HTTP traces may show: credentials and secret-looking values are
// replaced by "[REDACTED]" before a header or body is traced.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

inline constexpr const char* kRedacted = "[REDACTED]";

// Authorization, Cookie, Set-Cookie and Proxy-Authorization values become
// "[REDACTED]", keeping a scheme word before the first space ("Bearer").
std::string redact_header_value(const std::string& name, const std::string& value);

// A JSON body compactly with redact_json_value applied; any other text cut to
// its first 2048 characters and passed through redact_text_words.
std::string redact_body_for_trace(const std::string& body);

// Members whose lower-cased key contains a secret key word get "[REDACTED]"
// (null stays null); strings go through redact_text_words.
void redact_json_value(nlohmann::json& value);

// Every URL in the text ("{scheme}://…") with its userinfo (what comes
// before the last "@" of the authority) replaced by "[REDACTED]":
// "https://bot:pw@git.example/x" becomes "https://[REDACTED]@git.example/x".
std::string redact_url_userinfo(std::string_view text);

// Words (split at spaces only) that start with a token prefix of the portal
// become "[REDACTED]", and so does the userinfo of URLs (redact_url_userinfo).
std::string redact_text_words(const std::string& text);

}  // namespace pelox
