// The client through which a command talks to the portal: base URL, request
// id, bearer token, retry base delay, verbosity and the HTTP settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api_error.hpp"
#include "http_transfer.hpp"
#include "url.hpp"

namespace pelox {

// Where trace lines go: one call per line, the text with its "\n".
using TraceSink = std::function<void(const std::string& line)>;

// Writes the line whole to standard error; errors are ignored.
void trace_to_stderr(const std::string& line);

class PortalClient {
public:
    PortalClient(Url base_url, std::string request_id, std::optional<std::string> token, std::uint8_t verbosity,
                 HttpSettings http, std::shared_ptr<void> share_owner);

    const Url& base_url() const { return base_url_; }
    const std::string& request_id() const { return request_id_; }
    const std::optional<std::string>& token() const { return token_; }
    std::uint8_t verbosity() const { return verbosity_; }
    std::chrono::nanoseconds retry_base_delay() const { return retry_base_delay_; }
    const HttpSettings& http_settings() const { return http_; }

    // Sends a trace line to the sink with the token in use and every token
    // word replaced by "[REDACTED]", then made safe for a terminal
    // (terminal_text: "\n" and every other control character escaped); the
    // line's own final "\n" is kept.
    void trace(const std::string& line) const;

    // For tests: where trace lines go, and a shorter retry base delay.
    void set_trace_sink(TraceSink sink) { trace_sink_ = std::move(sink); }
    void set_retry_base_delay(std::chrono::nanoseconds delay) { retry_base_delay_ = delay; }

private:
    Url base_url_;
    std::string request_id_;
    std::optional<std::string> token_;
    std::uint8_t verbosity_ = 0;
    std::chrono::nanoseconds retry_base_delay_{std::chrono::milliseconds(500)};
    HttpSettings http_;
    std::shared_ptr<void> share_owner_;  // keeps http_.share alive
    TraceSink trace_sink_ = trace_to_stderr;
};

// The base-URL policy: an HTTPS URL, or plain HTTP to this machine, without
// query or fragment; the path gets one trailing "/", and "/api/" when it is
// empty and the host is not local. On failure, the message to show.
Result<Url, std::string> normalize_server_url(const std::string& server);

// A random version-4 UUID in lower-case hyphenated form, or the system's
// description of why no random bytes could be had.
Result<std::string, std::string> new_request_id();

// The client of one command, or an ApiError of kind BadInput (an unusable
// server text, or HTTP that cannot be set up). The conversion into a command
// error is the caller's.
ApiResult<PortalClient> build_portal_client(std::uint8_t verbosity, const std::string& server,
                                            const std::optional<std::string>& token);

}  // namespace pelox
