// What HTTP traces may show: credentials and secret-looking values are
// replaced by "[REDACTED]" before a header or body is traced.
#pragma once

#include <string>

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

// Words (split at spaces only) that start with a token prefix of the portal
// become "[REDACTED]".
std::string redact_text_words(const std::string& text);

}  // namespace pelox
