// Requests against the fake portal: headers, token, paths, retries,
// Retry-After, idempotency, transport failures and traces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "fake_portal.hpp"
#include "json_reader.hpp"
#include "portal_request.hpp"

namespace pelox {
namespace {

using namespace std::chrono_literals;
using testing::CannedAnswer;
using testing::FakePortal;
using ::testing::HasSubstr;
using ::testing::Not;

class PortalRequestTest : public ::testing::Test {
protected:
    PortalClient client(std::uint8_t verbosity = 0, std::optional<std::string> token = std::nullopt,
                        std::optional<std::string> server = std::nullopt) {
        auto built = build_portal_client(verbosity, server.value_or(portal_.url()), token);
        EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
        PortalClient c = std::move(built).value();
        c.set_trace_sink([this](const std::string& line) { trace_.push_back(line); });
        c.set_retry_base_delay(1ms);
        return c;
    }
    std::vector<std::string> trace_lines_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : trace_) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }
    std::string trace_text() const {
        std::string out;
        for (const auto& line : trace_) out += line;
        return out;
    }

    FakePortal portal_;
    std::vector<std::string> trace_;
};

TEST_F(PortalRequestTest, StandardHeadersTokenAndBody) {
    portal_.on_json("POST", "/user-api/things", {{"id", 7}}, 201);
    auto c = client(0, std::string("  nvpat_abc  "));
    nlohmann::json body = {{"name", "web"}, {"count", 2}};
    auto result = portal_send(c, "POST", "/user-api/things", &body, {{"X-Quote-Id", "q-1"}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), R"({"id":7})");

    auto requests = portal_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("X-Request-Id"), c.request_id());
    EXPECT_EQ(r.header("User-Agent"), "pelox/0.1.0 (linux; x86_64)");
    EXPECT_EQ(r.header("Authorization"), "Bearer nvpat_abc");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("X-Quote-Id"), "q-1");
    EXPECT_EQ(r.body, R"({"count":2,"name":"web"})");
    EXPECT_TRUE(std::regex_match(c.request_id(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

TEST_F(PortalRequestTest, BlankTokenSendsNoAuthorizationAndGetHasNoContentType) {
    portal_.on_json("GET", "/user-api/x", {});
    auto c = client(0, std::string(" \t "));
    ASSERT_TRUE(portal_request(c, "GET", "/user-api/x", nullptr).ok());
    auto r = portal_.requests().at(0);
    EXPECT_FALSE(r.has_header("Authorization"));
    EXPECT_FALSE(r.has_header("Content-Type"));
}

TEST_F(PortalRequestTest, ClientsHaveDistinctRequestIdsAndEveryErrorCarriesIt) {
    auto a = client();
    auto b = client();
    EXPECT_NE(a.request_id(), b.request_id());
    auto result = portal_request(a, "GET", "/nowhere", nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().request_id, a.request_id());
}

TEST_F(PortalRequestTest, LeadingSlashesDoNotChangeTheRequestUrl) {
    portal_.on_json("GET", "/user-api/user/me", {});
    auto c = client();
    for (const char* path : {"/user-api/user/me", "user-api/user/me", "//user-api/user/me"}) {
        ASSERT_TRUE(portal_request(c, "GET", path, nullptr).ok()) << path;
    }
    for (const auto& r : portal_.requests()) EXPECT_EQ(r.target, "/user-api/user/me");
}

TEST_F(PortalRequestTest, ApiBasePathAndQueryAreKept) {
    portal_.on_json("GET", "/api/user-api/list", {});
    auto c = client(0, std::nullopt, portal_.url() + "/api");
    ASSERT_TRUE(portal_request(c, "GET", "/user-api/list?environment=a%20b&x=1", nullptr).ok());
    EXPECT_EQ(portal_.requests().at(0).target, "/api/user-api/list?environment=a%20b&x=1");
}

TEST_F(PortalRequestTest, PathsThatLeaveTheServerOrClimbAreRefusedUnsent) {
    auto c = client(1);
    const std::pair<const char*, const char*> cases[] = {
        {"http://evil.example/x", "invalid path http://evil.example/x: the path leaves the server"},
        {"\\\\evil.example/x", "invalid path \\\\evil.example/x: the path leaves the server"},
        {"/user-api/../admin", "invalid path /user-api/../admin: dot segments are not allowed"},
        {"/user-api/%2E%2e/admin", "invalid path /user-api/%2E%2e/admin: dot segments are not allowed"},
    };
    for (const auto& [path, message] : cases) {
        auto result = portal_request(c, "GET", path, nullptr);
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_EQ(result.error().kind, ApiErrorKind::BadInput);
        EXPECT_EQ(result.error().message, message);
    }
    EXPECT_EQ(portal_.request_count(), 0u);
    EXPECT_TRUE(trace_.empty());
}

struct RetryCase {
    const char* method;
    int status;
    std::vector<HttpHeader> extra;
    std::size_t attempts;
};

TEST_F(PortalRequestTest, RetriesFollowMethodStatusAndIdempotencyKey) {
    const RetryCase cases[] = {
        {"GET", 503, {}, 3},
        {"GET", 502, {}, 3},
        {"GET", 504, {}, 3},
        {"GET", 429, {}, 3},
        {"PUT", 503, {}, 3},
        {"DELETE", 429, {}, 3},
        {"GET", 500, {}, 1},
        {"GET", 501, {}, 1},
        {"GET", 404, {}, 1},
        {"POST", 503, {}, 1},
        {"PATCH", 502, {}, 1},
        {"POST", 503, {{"idempotency-key", "k-1"}}, 3},
        {"PATCH", 504, {{"Idempotency-Key", "k-2"}}, 3},
    };
    auto c = client();
    for (const auto& rc : cases) {
        SCOPED_TRACE(std::string(rc.method) + " " + std::to_string(rc.status));
        portal_.reset();
        portal_.on(rc.method, "/r", CannedAnswer::empty(rc.status));
        auto result = portal_send(c, rc.method, "/r", nullptr, rc.extra);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().status, rc.status);
        EXPECT_EQ(portal_.request_count(), rc.attempts);
        // A retried call sends the same Idempotency-Key each time.
        if (!rc.extra.empty()) {
            for (const auto& r : portal_.requests()) EXPECT_EQ(r.header("Idempotency-Key"), rc.extra[0].value);
        }
    }
}

TEST_F(PortalRequestTest, PostMeeting503FailsAtOnceWithoutRetryLine) {
    portal_.on("POST", "/r", CannedAnswer::empty(503));
    auto c = client(1);
    auto result = portal_send(c, "POST", "/r", nullptr, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "the portal failed with HTTP 503");
    EXPECT_EQ(result.error().kind, ApiErrorKind::Unavailable);
    ASSERT_EQ(trace_.size(), 2u);
    EXPECT_EQ(trace_[0], "> POST " + portal_.url() + "/r\n");
    EXPECT_THAT(trace_[1], ::testing::MatchesRegex("< 503 Service Unavailable in [0-9]+ ms \\(request id .*\\)\n"));
}

TEST_F(PortalRequestTest, BackOffDelaysOfAGetThatRecovers) {
    portal_.on("GET", "/r", {CannedAnswer::empty(503), CannedAnswer::empty(503), CannedAnswer::json({{"ok", 1}})});
    auto c = client(1);
    c.set_retry_base_delay(500ms);
    auto result = portal_get_json(c, "/r");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value()["ok"], 1);
    auto retries = trace_lines_starting("* ");
    ASSERT_EQ(retries.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(retries[0], m, std::regex(R"(\* retrying in ([0-9]+) ms \(attempt 2 of 3\)\n)")));
    EXPECT_GE(std::stoi(m[1]), 500);
    EXPECT_LE(std::stoi(m[1]), 749);
    ASSERT_TRUE(std::regex_match(retries[1], m, std::regex(R"(\* retrying in ([0-9]+) ms \(attempt 3 of 3\)\n)")));
    EXPECT_GE(std::stoi(m[1]), 1000);
    EXPECT_LE(std::stoi(m[1]), 1499);
}

TEST_F(PortalRequestTest, ThreeFailuresEndWithTheLastAnswerAndNoRetryLineAfterIt) {
    portal_.on("GET", "/r",
               {CannedAnswer::empty(502), CannedAnswer::empty(502), CannedAnswer::json({{"message", "third"}}, 502)});
    auto c = client(1);
    auto result = portal_request(c, "GET", "/r", nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "third");
    EXPECT_EQ(trace_lines_starting("* ").size(), 2u);
    EXPECT_EQ(trace_.back().rfind("< 502 Bad Gateway", 0), 0u);
}

TEST_F(PortalRequestTest, RetryAfterSecondsAreHonouredAndDatesFallBackToBackOff) {
    CannedAnswer busy = CannedAnswer::empty(429);
    busy.headers = {{"Retry-After", "1"}};
    CannedAnswer dated = CannedAnswer::empty(503);
    dated.headers = {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}};
    portal_.on("GET", "/r", {busy, dated, CannedAnswer::json({})});
    auto c = client(1);
    ASSERT_TRUE(portal_request(c, "GET", "/r", nullptr).ok());
    auto retries = trace_lines_starting("* ");
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(retries[0], "* retrying in 1000 ms (attempt 2 of 3)\n");
    EXPECT_THAT(retries[1], ::testing::MatchesRegex("\\* retrying in [0-9] ms \\(attempt 3 of 3\\)\n"));
}

struct TrailerCase {
    const char* name;
    std::string busy;                       // a 503 whose chunked body ends with trailer fields
    const char* retry_line;                 // a pattern
    std::vector<std::string> header_lines;  // the 503's header lines in the trace at -vv
};

// Fields after a chunked body are trailers, not the answer's headers: they
// neither set the retry delay nor show among the traced headers. Only the
// header block of the last status line counts, as before.
TEST_F(PortalRequestTest, TrailerFieldsAreNotTheAnswersHeaders) {
    const std::string status = "HTTP/1.1 503 Service Unavailable\r\n";
    const std::string trailers = "0\r\nRetry-After: 7\r\nX-Checksum: c-9\r\n\r\n";
    const char* back_off = "\\* retrying in [0-9] ms \\(attempt 2 of 3\\)\n";
    const std::vector<std::string> headers = {"< transfer-encoding: chunked\n", "< x-trace: t-1\n",
                                              "< connection: close\n"};
    const TrailerCase cases[] = {
        {"after a body",
         status + "Transfer-Encoding: chunked\r\nX-Trace: t-1\r\nConnection: close\r\n\r\n2\r\n{}\r\n" + trailers,
         back_off, headers},
        {"after an empty body",
         status + "Transfer-Encoding: chunked\r\nX-Trace: t-1\r\nConnection: close\r\n\r\n" + trailers, back_off,
         headers},
        {"after an interim answer and a header Retry-After",
         "HTTP/1.1 100 Continue\r\nRetry-After: 7\r\n\r\n" + status +
             "Transfer-Encoding: chunked\r\nRetry-After: 0\r\nConnection: close\r\n\r\n2\r\n{}\r\n" + trailers,
         "\\* retrying in 0 ms \\(attempt 2 of 3\\)\n",
         {"< transfer-encoding: chunked\n", "< retry-after: 0\n", "< connection: close\n"}},
    };
    auto starts = [](const char* prefix) {
        return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
    };
    auto c = client(2);
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        portal_.reset();
        trace_.clear();
        portal_.on("GET", "/r", std::vector<CannedAnswer>{CannedAnswer::closed_after(tc.busy), CannedAnswer::json({})});
        auto result = portal_request(c, "GET", "/r", nullptr);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(portal_.request_count(), 2u);
        auto busy = std::find_if(trace_.begin(), trace_.end(), starts("< 503 Service Unavailable in "));
        auto retry = std::find_if(busy, trace_.end(), starts("* "));
        ASSERT_NE(retry, trace_.end()) << trace_text();
        EXPECT_EQ(std::vector<std::string>(busy + 1, retry), tc.header_lines);
        EXPECT_THAT(*retry, ::testing::MatchesRegex(tc.retry_line));
        EXPECT_THAT(trace_text(), Not(HasSubstr("c-9")));
    }
}

TEST_F(PortalRequestTest, RefusedConnectionsAreRetriedThenTransport) {
    const int port = testing::unused_local_port();
    auto c = client(1, std::nullopt, "http://127.0.0.1:" + std::to_string(port));
    auto result = portal_request(c, "GET", "/user-api/x", nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ApiErrorKind::Transport);
    EXPECT_FALSE(result.error().status.has_value());
    EXPECT_THAT(result.error().message, HasSubstr("could not connect: http://127.0.0.1:" + std::to_string(port)));
    EXPECT_THAT(result.error().message, Not(HasSubstr("user-api")));
    EXPECT_EQ(trace_lines_starting("> GET").size(), 3u);
    EXPECT_EQ(trace_lines_starting("* retrying").size(), 2u);
    EXPECT_TRUE(trace_lines_starting("< ").empty());
}

TEST_F(PortalRequestTest, ABodyCutShortIsATransportFailure) {
    CannedAnswer dropped = CannedAnswer::json({{"a", 1}});
    dropped.drop_connection = true;
    portal_.on("GET", "/r", dropped);
    auto c = client();
    auto result = portal_request(c, "GET", "/r", nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ApiErrorKind::Transport);
    EXPECT_EQ(result.error().message.rfind("request failed: " + portal_.url(), 0), 0u) << result.error().message;
    EXPECT_EQ(portal_.request_count(), 3u);
}

struct DeadConnectionCase {
    const char* method;
    std::vector<HttpHeader> extra;
    CannedAnswer later;                 // what a second sending would get
    std::size_t sendings;               // arrivals, each traced as an attempt
    std::optional<std::string> result;  // the body, or none for a transport failure
};

// The server reads the request, then closes the connection without a byte
// of answer. The request went on a pooled connection when it may be sent
// again; only the retry plan may send it again, and each sending shows.
TEST_F(PortalRequestTest, AConnectionThatDiesBeforeTheAnswerIsAnAttemptOfThePlan) {
    const DeadConnectionCase cases[] = {
        {"GET", {}, CannedAnswer::json({{"a", 1}}), 2, R"({"a":1})"},
        {"PUT", {}, CannedAnswer::json({{"a", 1}}), 2, R"({"a":1})"},
        {"POST", {}, CannedAnswer::json({{"id", 7}}, 201), 1, std::nullopt},
        {"PATCH", {}, CannedAnswer::json({{"id", 7}}), 1, std::nullopt},
        {"POST", {{"Idempotency-Key", "k-1"}}, CannedAnswer::json({{"id", 7}}, 201), 2, R"({"id":7})"},
        // The first sending may have deleted it.
        {"DELETE", {}, CannedAnswer::json({{"message", "gone"}}, 404), 2, ""},
    };
    for (const auto& dc : cases) {
        SCOPED_TRACE(dc.method + std::string(dc.extra.empty() ? "" : " with a key"));
        portal_.reset();
        trace_.clear();
        portal_.on_json("GET", "/warm", {});
        portal_.on(dc.method, "/r", std::vector<CannedAnswer>{CannedAnswer::closed_after(), dc.later});
        auto c = client(1);
        ASSERT_TRUE(portal_request(c, "GET", "/warm", nullptr).ok());
        auto result = portal_send(c, dc.method, "/r", nullptr, dc.extra);
        EXPECT_EQ(portal_.requests_to(dc.method, "/r").size(), dc.sendings);
        EXPECT_EQ(trace_lines_starting("> " + std::string(dc.method) + " " + portal_.url() + "/r\n").size(),
                  dc.sendings);
        EXPECT_EQ(trace_lines_starting("* retrying in ").size(), dc.sendings - 1);
        if (dc.result) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result.value(), *dc.result);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, ApiErrorKind::Transport);
            EXPECT_EQ(result.error().message.rfind("request failed: " + portal_.url() + ": ", 0), 0u)
                << result.error().message;
            // It went on a connection of its own, not the pooled one.
            EXPECT_EQ(portal_.connection_count(), 2u);
        }
    }
}

TEST_F(PortalRequestTest, AnAnswerCutShortIsATransportFailure) {
    const std::pair<const char*, std::string> cuts[] = {
        {"the status line alone", "HTTP/1.1 200 OK\r\n"},
        {"headers without their blank line", "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n"},
        {"an interim answer, then a status line", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"},
        {"a body short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}"},
        {"chunks without the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n"},
    };
    auto c = client(1);
    for (const auto& [name, bytes] : cuts) {
        for (const char* method : {"GET", "POST"}) {
            SCOPED_TRACE(std::string(method) + ": " + name);
            portal_.reset();
            trace_.clear();
            portal_.on(method, "/r", CannedAnswer::closed_after(bytes));
            auto result = portal_send(c, method, "/r", nullptr, {});
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, ApiErrorKind::Transport);
            EXPECT_EQ(result.error().message.rfind("request failed: " + portal_.url() + ": ", 0), 0u)
                << result.error().message;
            EXPECT_EQ(portal_.request_count(), std::string(method) == "GET" ? 3u : 1u);
            EXPECT_TRUE(trace_lines_starting("< ").empty());
        }
    }

    // Without a length or chunks, the body ends with the connection: whole.
    portal_.reset();
    portal_.on("GET", "/r", CannedAnswer::closed_after("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{}"));
    auto whole = portal_request(c, "GET", "/r", nullptr);
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole.value(), "{}");
}

TEST_F(PortalRequestTest, HeaderValuesWithLineBreaksAreNeverSent) {
    auto c = client(2, std::string("nvpat_a\r\nX-Injected: 1"));
    auto result = portal_request(c, "GET", "/r", nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ApiErrorKind::Transport);
    EXPECT_THAT(result.error().message, HasSubstr("invalid HTTP header value for Authorization"));
    EXPECT_THAT(result.error().message, Not(HasSubstr("nvpat_a")));

    auto plain = client();
    auto order = portal_send(plain, "POST", "/r", nullptr, {{"X-Quote-Id", std::string("q\0x", 3)}});
    ASSERT_FALSE(order.ok());
    EXPECT_EQ(order.error().kind, ApiErrorKind::Transport);
    EXPECT_EQ(portal_.request_count(), 0u);
    EXPECT_THAT(trace_text(), Not(HasSubstr("X-Injected")));
}

TEST_F(PortalRequestTest, EmptyAnswersAndAnswersThatAreNotJson) {
    portal_.on("DELETE", "/r", CannedAnswer::empty(204));
    portal_.on("GET", "/r", CannedAnswer::empty(204));
    portal_.on("GET", "/bad", CannedAnswer::text(R"({"token": nvpat_secretvalue})", 200, "application/json"));
    auto c = client();
    auto deleted = portal_request(c, "DELETE", "/r", nullptr);
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(deleted.value(), "");

    auto empty = portal_get_json(c, "/r");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind, ApiErrorKind::Other);
    EXPECT_EQ(empty.error().message.rfind("unexpected answer from GET /r: ", 0), 0u);
    EXPECT_FALSE(empty.error().status.has_value());

    auto bad = portal_get_json(c, "/bad");
    ASSERT_FALSE(bad.ok());
    EXPECT_THAT(bad.error().message, HasSubstr("unexpected answer from GET /bad: "));
    EXPECT_THAT(bad.error().message, HasSubstr("line 1, column"));
    EXPECT_THAT(bad.error().message, Not(HasSubstr("nvpat")));
    EXPECT_THAT(bad.error().message, Not(HasSubstr("secret")));
}

TEST_F(PortalRequestTest, ListAnswersReadItemByItemGiveTheItemsOfTheWholeDocument) {
    // Every item of an array, whatever its type, in order; other documents
    // have none; failures are those of the whole document.
    const char* bodies[] = {
        R"([1, {"a": [1, {"b": null}], "c": {}}, [], [[2]], null, "x", true, -1.5, {}])",
        "[]",
        R"({"a": [1, 2], "b": {"c": 3}})",
        "5",
        "null",
        R"("text")",
        R"([{"a": 1}, {"b": nvpat_x}])",
        "",
        "[1] 2",
        "[[[[1]]]]",
    };
    auto c = client();
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        portal_.on("GET", "/list", CannedAnswer::text(body, 200, "application/json"));
        const auto whole = portal_get_json(c, "/list");
        std::vector<nlohmann::json> items;
        const auto read =
            portal_get_json_items(c, "/list", [&](nlohmann::json& item) { items.push_back(std::move(item)); });
        ASSERT_EQ(read.ok(), whole.ok());
        if (!whole.ok()) {
            EXPECT_EQ(read.error().message, whole.error().message);
            EXPECT_EQ(read.error().kind, whole.error().kind);
            continue;
        }
        EXPECT_EQ(nlohmann::json(items), whole->is_array() ? *whole : nlohmann::json::array());
    }
    const std::string deep = "[" + std::string(600, '[') + std::string(600, ']') + "]";
    portal_.on("GET", "/deep", CannedAnswer::text(deep, 200, "application/json"));
    const auto read = portal_get_json_items(c, "/deep", [](nlohmann::json&) {});
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "unexpected answer from GET /deep: the JSON text is nested deeper than 512 levels");
}

TEST_F(PortalRequestTest, AnswersWithBytesAfterTheDocumentDoNotDecode) {
    using namespace std::string_literals;
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"[{\"id\": 1}]\0 junk"s, "parse error at line 1, column 12: unexpected NUL byte"},
        {"[{\"id\": 1}] [2]", "line 1, column 13"},
    };
    auto c = client();
    for (const auto& [body, error] : bodies) {
        SCOPED_TRACE(body);
        portal_.on("GET", "/list", CannedAnswer::text(body, 200, "application/json"));
        const auto whole = portal_get_json(c, "/list");
        ASSERT_FALSE(whole.ok());
        EXPECT_EQ(whole.error().kind, ApiErrorKind::Other);
        EXPECT_THAT(whole.error().message, HasSubstr("unexpected answer from GET /list: "));
        EXPECT_THAT(whole.error().message, HasSubstr(error));
        const auto read = portal_get_json_items(c, "/list", [](nlohmann::json&) {});
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message, whole.error().message);
    }
}

TEST_F(PortalRequestTest, NoTracesAtVerbosityZero) {
    portal_.on_json("GET", "/r", {});
    auto c = client(0);
    ASSERT_TRUE(portal_request(c, "GET", "/r", nullptr).ok());
    EXPECT_TRUE(trace_.empty());
}

TEST_F(PortalRequestTest, HeaderTracesAtVerbosityTwoAreRedacted) {
    CannedAnswer answer = CannedAnswer::json({{"token", "x"}});
    answer.headers = {{"Set-Cookie", "session=abc"}, {"X-Trace", "t-1"}};
    portal_.on("POST", "/r", answer);
    auto c = client(2, std::string("nvpat_secret"));
    nlohmann::json body = {{"a", 1}};
    ASSERT_TRUE(portal_send(c, "POST", "/r", &body, {{"Idempotency-Key", "k"}}).ok());
    auto sent = trace_lines_starting("> ");
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0], "> POST " + portal_.url() + "/r\n");
    EXPECT_EQ(sent[1], "> accept: application/json\n");
    EXPECT_EQ(sent[2], "> x-request-id: " + c.request_id() + "\n");
    EXPECT_EQ(sent[3], "> idempotency-key: k\n");
    EXPECT_EQ(sent[4], "> authorization: Bearer [REDACTED]\n");
    EXPECT_EQ(sent[5], "> content-type: application/json\n");
    auto text = trace_text();
    EXPECT_THAT(text, HasSubstr("< set-cookie: [REDACTED]\n"));
    EXPECT_THAT(text, HasSubstr("< x-trace: t-1\n"));
    EXPECT_THAT(text, Not(HasSubstr("nvpat_secret")));
    EXPECT_THAT(text, Not(HasSubstr("\"token\"")));  // bodies only from verbosity 3
}

TEST_F(PortalRequestTest, BodyTracesAtVerbosityThreeAreRedacted) {
    portal_.on_json("PUT", "/r",
                    {{"accessToken", "t"}, {"name", "n"}, {"note", "key nvk_abc here"}, {"secret", nullptr}});
    portal_.on("GET", "/html", CannedAnswer::text(std::string(5000, 'x'), 500, "text/html"));
    auto c = client(3);
    nlohmann::json body = {{"password", "p"}, {"nested", {{"apiKey", {{"a", 1}}}, {"name", "na_tok"}}}};
    ASSERT_TRUE(portal_request(c, "PUT", "/r", &body).ok());
    auto text = trace_text();
    EXPECT_THAT(text, HasSubstr(R"(> {"nested":{"apiKey":"[REDACTED]","name":"[REDACTED]"},"password":"[REDACTED]"})"));
    EXPECT_THAT(text,
                HasSubstr(R"(< {"accessToken":"[REDACTED]","name":"n","note":"key [REDACTED] here","secret":null})"));

    trace_.clear();
    ASSERT_FALSE(portal_request(c, "GET", "/html", nullptr).ok());
    auto bodies = trace_lines_starting("< x");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], "< " + std::string(2048, 'x') + "\n");
}

TEST_F(PortalRequestTest, TraceLinesShowPortalTextEscaped) {
    CannedAnswer html = CannedAnswer::text("<h1>\x1b]0;pwned\x07</h1>\u0085\x7f\r\nline 2 \u202e!", 500, "text/html");
    html.headers = {{"X-\x1b]0;t\x07", "v"}};
    portal_.on("GET", "/html", html);
    portal_.on_json("GET", "/json",
                    {{"name",
                      "a\u0085b\x7f"
                      "c\u202ed\x1b"}});
    auto c = client(3);
    ASSERT_FALSE(portal_request(c, "GET", "/html", nullptr).ok());
    ASSERT_TRUE(portal_request(c, "GET", "/json", nullptr).ok());
    for (const auto& line : trace_) {
        // One line each, with nothing a terminal would act on.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        for (char ch : line.substr(0, line.size() - 1)) {
            const auto byte = static_cast<unsigned char>(ch);
            EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << line;  // the texts here are ASCII once escaped
        }
    }
    auto text = trace_text();
    EXPECT_THAT(text, HasSubstr("< x-\\e]0;t\\x07: v\n"));
    EXPECT_THAT(text, HasSubstr("< <h1>\\e]0;pwned\\x07</h1>\\x85\\x7F\\r\\nline 2 \\u202E!\n"));
    // JSON escapes C0 itself; C1, DEL and the override mark are escaped here.
    EXPECT_THAT(text, HasSubstr(R"(< {"name":"a\x85b\x7Fc\u202Ed\u001b"})"
                                "\n"));
}

TEST_F(PortalRequestTest, KeyVaultBodiesAreNeverTraced) {
    portal_.on_json("POST", "/user-api/vault/secrets", {{"value", "s3cr3t"}, {"name", "db"}});
    auto c = client(3);
    nlohmann::json body = {{"name", "db"}, {"data", "plain"}};
    auto result = portal_request(c, "POST", "/user-api/vault/secrets", &body);
    ASSERT_TRUE(result.ok());
    auto text = trace_text();
    EXPECT_THAT(text, HasSubstr("> [Key Vault body not shown]\n"));
    EXPECT_THAT(text,
                HasSubstr("< [Key Vault body not shown] (" + std::to_string(result.value().size()) + " bytes)\n"));
    EXPECT_THAT(text, Not(HasSubstr("plain")));
    EXPECT_THAT(text, Not(HasSubstr("s3cr3t")));
}

TEST_F(PortalRequestTest, TracesHideTheServerUrlPassword) {
    portal_.on_json("GET", "/r", {});
    auto c = client(1, std::nullopt, "http://user:hunter2@127.0.0.1:" + std::to_string(portal_.port()));
    ASSERT_TRUE(portal_request(c, "GET", "/r", nullptr).ok());
    EXPECT_EQ(trace_.at(0), "> GET http://user:[REDACTED]@127.0.0.1:" + std::to_string(portal_.port()) + "/r\n");
    EXPECT_THAT(trace_text(), Not(HasSubstr("hunter2")));
}

TEST_F(PortalRequestTest, PlainHttpToThisMachineNeverUsesAProxy) {
    portal_.on_json("GET", "/r", {{"direct", true}});
    const std::string proxy = "http://127.0.0.1:" + std::to_string(testing::unused_local_port());
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.c_str(), 1);
    auto c = client();
    auto result = portal_get_json(c, "/r");
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value()["direct"], true);
}

TEST_F(PortalRequestTest, AnAnswerPastTheSizeLimitStopsAndIsNotRetried) {
    // An endless answer in big pieces, and one announced past the limit.
    CannedAnswer endless;
    endless.stream = [](std::size_t) { return std::string(std::size_t{8} << 20, ' '); };
    CannedAnswer announced = endless;
    announced.stream_length = kMaxAnswerBytes + 1;
    portal_.on("GET", "/endless", endless);
    portal_.on("GET", "/announced", announced);
    // Time enough for 128 MiB to arrive however busy the machine is (minutes,
    // under the sanitizers on a loaded machine): a time out would be retried
    // and hide what is checked here.
    auto built = client();
    HttpSettings patient = built.http_settings();
    patient.overall_timeout = std::chrono::minutes(30);
    PortalClient c(built.base_url(), built.request_id(), built.token(), 0, patient, nullptr);
    c.set_retry_base_delay(1ms);
    for (const std::string path : {"/endless", "/announced"}) {
        SCOPED_TRACE(path);
        portal_.clear_requests();
        auto result = portal_get_json(c, path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ApiErrorKind::Other);
        EXPECT_EQ(result.error().message, "the portal's answer is larger than 128 MiB");
        EXPECT_EQ(portal_.request_count(), 1u);
    }
}

TEST_F(PortalRequestTest, AnswersNestedTooDeeplyAreRefusedWhileParsing) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    portal_.on("GET", "/deep", CannedAnswer::text(nested(11000), 200, "application/json"));
    portal_.on("GET", "/ok", CannedAnswer::text(nested(kMaxJsonDepth), 200, "application/json"));
    portal_.on("GET", "/strings", CannedAnswer::text("[\"" + std::string(2000, '[') + "\"]", 200, "application/json"));
    auto c = client();
    auto deep = portal_get_json(c, "/deep");
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, "unexpected answer from GET /deep: the JSON text is nested deeper than 512 levels");
    EXPECT_TRUE(portal_get_json(c, "/ok").ok());
    EXPECT_TRUE(portal_get_json(c, "/strings").ok());  // brackets inside strings do not nest
}

TEST_F(PortalRequestTest, TheTokenNeverReachesTracesOrPrintedMessages) {
    const std::string token = "nvpat_testtoken";
    portal_.on_json("GET", "/r", {{"message", "token '" + token + "' is expired (Bearer%20" + token + ")"}}, 401);
    auto c = client(3, token);
    auto result = portal_request(c, "GET", "/r", nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "token '[REDACTED]' is expired (Bearer%20[REDACTED])");
    EXPECT_THAT(trace_text(), HasSubstr("[REDACTED]' is expired"));
    EXPECT_THAT(trace_text(), Not(HasSubstr("testtoken")));
}

TEST_F(PortalRequestTest, TheTokenInUseIsRedactedBeforeABodyIsCut) {
    const std::string token = "Opaque-Token-1234";
    // The 2048-character cut falls inside the token.
    const std::string body = std::string(2040, 'x') + " " + token + " and more";
    portal_.on("GET", "/r", CannedAnswer::text(body, 200, "text/plain"));
    auto c = client(3, token);
    ASSERT_TRUE(portal_request(c, "GET", "/r", nullptr).ok());
    EXPECT_THAT(trace_text(), HasSubstr("< " + std::string(2040, 'x') + " [REDACT\n"));
    EXPECT_THAT(trace_text(), Not(HasSubstr("Opaque")));
}

}  // namespace
}  // namespace pelox
