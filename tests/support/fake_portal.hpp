// A programmable stand-in for the portal in tests: an HTTP server on
// 127.0.0.1 with an ephemeral port, answering each route with canned answers
// and recording every request it gets. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelox::testing {

struct RecordedRequest {
    std::string method;
    std::string target;  // raw request target: path and query as sent
    std::string path;    // the target up to "?", still percent-encoded
    std::string query;   // after "?", or empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a header (names compare case-insensitively).
    std::optional<std::string> header(const std::string& name) const;
    bool has_header(const std::string& name) const { return header(name).has_value(); }
};

struct CannedAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};  // before the answer is written
    // The status line and headers are sent, then the connection is closed
    // before the body's promised bytes arrive.
    bool drop_connection = false;
    // When set, no HTTP answer is written: the connection gets these bytes
    // as they are (none when empty) and is then closed, as a server that
    // dies mid-answer would leave it.
    std::optional<std::string> raw_then_close;
    // When set, the body is sent chunked from what this gives, called with
    // the bytes sent so far until it gives an empty text (never, for an
    // endless answer); `body` is then not used.
    std::function<std::string(std::size_t sent)> stream;
    // With `stream`: the body is announced with this Content-Length and sent
    // plainly rather than chunked; the connection is closed should `stream`
    // end sooner.
    std::optional<std::size_t> stream_length;

    static CannedAnswer json(const nlohmann::json& value, int status = 200);
    static CannedAnswer text(std::string body, int status = 200, std::string content_type = "text/plain");
    static CannedAnswer empty(int status);
    // A connection closed after `bytes` (none: before any byte of an answer).
    static CannedAnswer closed_after(std::string bytes = {});
};

class FakePortal {
public:
    using Handler = std::function<CannedAnswer(const RecordedRequest&)>;

    FakePortal();  // starts listening; fails the test (gtest) when it cannot
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    int port() const;
    // "http://127.0.0.1:{port}"
    std::string url() const;

    // Answers `method` on `path` (exact, percent-encoded as sent, without the
    // query). A sequence is used in turn; its last answer repeats. A later
    // route for the same method and path replaces the earlier one.
    void on(const std::string& method, const std::string& path, CannedAnswer answer);
    void on(const std::string& method, const std::string& path, std::vector<CannedAnswer> sequence);
    void on(const std::string& method, const std::string& path, Handler handler);
    void on_json(const std::string& method, const std::string& path, const nlohmann::json& value, int status = 200);

    // Requests without a route get 404 {"message": "no route for {method} {path}"}.

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& path) const;
    // Each request as "{method} {target}", in the order they came.
    std::vector<std::string> sent() const;
    // sent() without the GETs: the requests that change something.
    std::vector<std::string> writes() const;
    std::size_t request_count() const;
    void clear_requests();

    // The most requests that were being answered at the same time.
    int max_concurrent() const;
    // How many connections the requests since the last clear came on.
    std::size_t connection_count() const;

    // Forgets all routes and recorded requests.
    void reset();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
int unused_local_port();

}  // namespace pelox::testing
