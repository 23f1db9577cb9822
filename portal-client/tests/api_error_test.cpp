// The ApiError of an answer and of a transport failure.
#include <gtest/gtest.h>

#include "api_error.hpp"
#include "url.hpp"

namespace pelox {
namespace {

struct ResponseCase {
    std::uint16_t status;
    const char* body;
    const char* message;
    std::uint16_t effective;
    ApiErrorKind kind;
};

TEST(ApiErrorFromResponse, StatusMessageAndKind) {
    using K = ApiErrorKind;
    const ResponseCase cases[] = {
        {404, "", "not found", 404, K::NotFound},
        {401, "", "not authenticated", 401, K::Unauthenticated},
        {403, "<html>", "not allowed", 403, K::Forbidden},
        {409, "{}", "conflict", 409, K::Conflict},
        {429, "", "too many requests", 429, K::Unavailable},
        {503, "", "the portal failed with HTTP 503", 503, K::Unavailable},
        {412, "", "unexpected HTTP 412", 412, K::Conflict},
        {400, "", "unexpected HTTP 400", 400, K::Rejected},
        {402, "", "unexpected HTTP 402", 402, K::Other},
        {304, "", "unexpected HTTP 304", 304, K::Other},
        {101, "", "unexpected HTTP 101", 101, K::Other},
        // the portal's message, trimmed; "error" only when "message" is absent
        {400, R"({"message": "  name is required  "})", "name is required", 400, K::Rejected},
        {500, R"({"message": "  ", "error": "boom"})", "the portal failed with HTTP 500", 500, K::Unavailable},
        {500, R"({"error": "  boom  "})", "boom", 500, K::Unavailable},
        {500, R"({"message": 42, "error": "boom"})", "the portal failed with HTTP 500", 500, K::Unavailable},
        {404, R"(["message"])", "not found", 404, K::NotFound},
        {404, R"("message")", "not found", 404, K::NotFound},
        {404, R"({"message": "gone"} trailing)", "not found", 404, K::NotFound},
        // 422 may carry the real status
        {422, R"({"status": 503, "message": " down "})", "down", 503, K::Unavailable},
        {400, R"({"status": 503, "message": "down"})", "down", 400, K::Rejected},
        {422, R"({"status": "409"})", "conflict", 409, K::Conflict},
        {422, R"({"status": " +404 "})", "not found", 404, K::NotFound},
        {422, R"({"status": 399})", "unexpected HTTP 422", 422, K::Rejected},
        {422, R"({"status": 600})", "unexpected HTTP 422", 422, K::Rejected},
        {422, R"({"status": -404})", "unexpected HTTP 422", 422, K::Rejected},
        {422, R"({"status": 404.0})", "unexpected HTTP 422", 422, K::Rejected},
        {422, R"({"status": "40x"})", "unexpected HTTP 422", 422, K::Rejected},
        {422, R"({"status": ""})", "unexpected HTTP 422", 422, K::Rejected},
        {422, R"({"status": "+"})", "unexpected HTTP 422", 422, K::Rejected},
        {422, R"({"status": "65936"})", "unexpected HTTP 422", 422, K::Rejected},
        {422, R"({"status": 66036})", "the portal failed with HTTP 500", 500, K::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        ApiError error = api_error_from_response(c.status, c.body, "rid");
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.status, c.effective);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.request_id, "rid");
    }
}

TEST(TransportErrorMessage, ClassOriginAndRootCause) {
    auto https = parse_url("https://portal.example:443/api/user-api/secret-path?q=1").value();
    auto local = parse_url("http://localhost:8080/user-api/x").value();

    TransportFailure timed_out{true, true, {"outer", "operation timed out after 30000 ms"}};
    EXPECT_EQ(transport_error_message(timed_out, https),
              "timed out: https://portal.example: operation timed out after 30000 ms");

    TransportFailure refused{false, true, {"Couldn't connect to server", "Connection refused"}};
    EXPECT_EQ(transport_error_message(refused, local), "could not connect: http://localhost:8080: Connection refused");

    TransportFailure other{false, false, {"outer", ""}};
    EXPECT_EQ(transport_error_message(other, local), "request failed: http://localhost:8080");

    TransportFailure none{};
    EXPECT_EQ(transport_error_message(none, https), "request failed: https://portal.example");
}

TEST(ApiErrorDisplay, ContextKeepsRequestIdKindAndStatus) {
    ApiError error = api_error_from_response(404, "", "abc");
    ApiError with = api_error_with_context("facet 'web'", error);
    EXPECT_EQ(with.message, "facet 'web': not found");
    EXPECT_EQ(api_error_display(with), "facet 'web': not found (request id abc)");
    EXPECT_EQ(with.kind, ApiErrorKind::NotFound);
    EXPECT_EQ(with.status, 404);
}

}  // namespace
}  // namespace pelox
