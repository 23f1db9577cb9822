// What HTTP traces may show: credentials and secret-looking values are
// replaced by "[REDACTED]" before a header or body is traced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

inline constexpr const char* kRedacted = "[REDACTED]";

// Authorization, Cookie, Set-Cookie and Proxy-Authorization values become
// "[REDACTED]", keeping a scheme word before the first space ("Bearer").
std::string redact_header_value(const std::string& name, const std::string& value);

// A JSON body compactly with redact_json_value applied; any other text with
// every occurrence of `token` (as redact_secret_words) and its token words and
// URL userinfo (redact_text_words) replaced, then cut to its first 2048
// characters.
std::string redact_body_for_trace(const std::string& body, const std::optional<std::string>& token = std::nullopt);

// Members whose lower-cased key contains a secret key word get "[REDACTED]"
// (null stays null); strings go through redact_text_words.
void redact_json_value(nlohmann::json& value);

// Every URL in the text ("{scheme}://…") with its userinfo (what comes
// before the last "@" of the authority) replaced by "[REDACTED]":
// "https://bot:pw@git.example/x" becomes "https://[REDACTED]@git.example/x".
std::string redact_url_userinfo(std::string_view text);

// Token words become "[REDACTED]": a token prefix of the portal (its "_"
// possibly percent-encoded) that does not continue a word, with everything
// after it up to the next space, whatever it holds ("nvk_a.B+c/D=" goes
// whole). A quote ends the word too, so that a quoted token keeps its closing
// quote: the "'" that stands just before the prefix, or else a '"' (in JSON
// text, "\"" and "\\" inside the word are characters of it). The
// prefix may stand anywhere: after a space, a quote, "=", ":", "(" or a
// percent-encoded byte such as the "%20" of "Bearer%20nvpat_...". The
// userinfo of URLs goes too (redact_url_userinfo).
std::string redact_text_words(const std::string& text);

// Every occurrence of `token` (the token in use, whatever its shape) when it
// is long enough to be told from ordinary text, and the token words of
// redact_text_words (URLs are left alone: a trace line shows its URL with the
// password already hidden).
std::string redact_secret_words(const std::string& text, const std::optional<std::string>& token);

}  // namespace pelox
