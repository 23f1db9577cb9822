// One HTTP exchange on the per-step runtime: a libcurl easy handle set up
// with the client's settings, run by the runtime's loop, and its answer.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"
#include "runtime.hpp"
#include "transport_failure.hpp"
#include "url.hpp"

namespace pelox {

struct HttpHeader {
    std::string name;
    std::string value;
};

// The most bytes of an answer's body that are read; past it the transfer
// stops with TransportFailure::answer_too_large.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{128} << 20;

struct HttpAnswer {
    std::uint16_t status = 0;
    std::vector<HttpHeader> headers;  // of the last status line, in the order received; never trailers
    std::string body;                 // UTF-8, invalid sequences replaced
};

struct HttpSettings {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds overall_timeout{30000};
    CURLSH* share = nullptr;  // connections, TLS sessions and DNS answers shared by a client's requests
};

struct HttpRequestSpec {
    std::string method;
    Url url;
    std::vector<HttpHeader> headers;  // sent in this order
    std::optional<std::string> body;
    // Sent on a connection of its own, never on one that served an earlier
    // request: a request that may reach the server only once must not meet
    // a pooled connection that the server has closed meanwhile.
    bool fresh_connection = false;
};

// Whether a header name is an HTTP token, and a value has no control
// characters other than tab (no CR, LF or NUL that could start a header of
// its own).
bool http_header_name_valid(const std::string& name);
bool http_header_value_valid(const std::string& value);

// Whether a URL's host is this machine: "localhost" and names under
// ".localhost", 127.0.0.0/8 and ::1.
bool url_host_is_local(const Url& url);

class HttpTransfer {
public:
    using Callback = std::function<void(Result<HttpAnswer, TransportFailure>)>;

    HttpTransfer() = default;
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Builds the request; a header or method that HTTP does not allow fails
    // here, before anything is sent.
    Result<void, TransportFailure> prepare(const HttpSettings& settings, const HttpRequestSpec& spec);

    // Hands the request to the runtime; `on_done` is called from its loop.
    // The request is sent once: when its connection dies before an answer,
    // the transfer fails rather than sending it again, so that whoever
    // started it decides on every sending. An answer whose header block or
    // body ends early is a failure too.
    Result<void, TransportFailure> start(Runtime& runtime, Callback on_done);

    // Abandons a request in flight; its callback is never called.
    void abort();

    // When the request was handed to the runtime.
    Runtime::Clock::time_point started_at() const { return started_at_; }

private:
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static int on_before_sending(void* self, char* remote_ip, char* local_ip, int remote_port, int local_port);
    void finish(CURLcode code);

    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    Runtime* runtime_ = nullptr;
    bool running_ = false;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    std::string body_;
    bool answer_too_large_ = false;
    std::vector<HttpHeader> answer_headers_;
    unsigned sendings_ = 0;           // how often libcurl was about to send the request
    bool header_block_open_ = false;  // a status line came, its blank line not yet
    Callback on_done_;
    Runtime::Clock::time_point started_at_{};
};

}  // namespace pelox
