// The portal client through the built program (`auth whoami` and `auth
// status` are its first users): the base-URL policy, the standard headers,
// retries and back-off, the exit codes and hints of the portal's errors,
// traces with redaction, and the session's server and token messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "portal_e2e.hpp"

using namespace pelox::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class PortalClientE2e : public PortalE2e {
protected:
    PortalClientE2e() { env["PELOX_TOKEN"] = "nvpat_e2e"; }

    std::string me_url() const { return portal.url() + "/user-api/user/me"; }

    static int retry_delay_ms(const std::string& line, int attempt) {
        std::smatch m;
        std::regex re(R"(\* retrying in ([0-9]+) ms \(attempt )" + std::to_string(attempt) + R"( of 3\)\n)");
        if (!std::regex_match(line, m, re)) return -1;
        return std::stoi(m[1]);
    }
};

const char* kServerHint = "hint: check the server with `pelox config view` and try again later\n";

CannedAnswer with_header(CannedAnswer answer, std::string name, std::string value) {
    answer.headers.emplace_back(std::move(name), std::move(value));
    return answer;
}

// ---- Base URL ----

TEST_F(PortalClientE2e, BaseUrlPolicy) {
    env.erase("PELOX_TOKEN");  // `status` then stops after its report, before any request
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"https://portal.example", "https://portal.example/api/"},
        {"https://portal.example/", "https://portal.example/api/"},
        {"https://portal.example/api", "https://portal.example/api/"},
        {"HTTPS://Portal.EXAMPLE:443/tools///", "https://portal.example/tools/"},
        {"https://portal.example:8443", "https://portal.example:8443/api/"},
        {" https://portal.example ", "https://portal.example/api/"},
        {"http://localhost:8080", "http://localhost:8080/"},
        {"http://LOCALHOST:8080/", "http://localhost:8080/"},
        {"http://app.localhost", "http://app.localhost/"},
        {"http://127.1.2.3:9", "http://127.1.2.3:9/"},
        {"http://[::1]:8080", "http://[::1]:8080/"},
        {"http://0x7f.1:8080/base", "http://127.0.0.1:8080/base/"},
    };
    for (const auto& [server, api] : accepted) {
        SCOPED_TRACE(server);
        env["PELOX_SERVER"] = server;
        auto r = pelox({"auth", "status"});
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.out, "Context:  (none)\nServer:   " + server + "\nAPI:      " + api + "\nToken:    none\n");
    }

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"http://10.0.0.5",
         "refusing plain http:// to http://10.0.0.5: use https:// (http is only allowed for localhost)"},
        {"http://0.0.0.0:80",
         "refusing plain http:// to http://0.0.0.0:80: use https:// (http is only allowed for localhost)"},
        {"portal.example", "invalid server URL 'portal.example': relative URL without a base"},
        {" portal.example ", "invalid server URL ' portal.example ': relative URL without a base"},
        {"localhost:8080", "unsupported URL scheme 'localhost' in localhost:8080"},
        {"FTP://files.example", "unsupported URL scheme 'ftp' in FTP://files.example"},
        {"https://portal.example?", "the server URL must not have a query or fragment: https://portal.example?"},
        {"https://portal.example/#", "the server URL must not have a query or fragment: https://portal.example/#"},
        {"https://portal.example:99999", "invalid server URL 'https://portal.example:99999': invalid port number"},
        {"https://", "invalid server URL 'https://': empty host"},
        {"https://300.1.1.1", "invalid server URL 'https://300.1.1.1': invalid IPv4 address"},
        {"https://[::1", "invalid server URL 'https://[::1': invalid IPv6 address"},
        {"https://por tal.example", "invalid server URL 'https://por tal.example': invalid domain character"},
    };
    for (const auto& [server, message] : refused) {
        SCOPED_TRACE(server);
        env["PELOX_SERVER"] = server;
        auto status = pelox({"auth", "status"});
        EXPECT_EQ(status.exit_code, 2);
        EXPECT_EQ(status.out, "");
        EXPECT_EQ(status.err, "error: " + message + "\n");
    }

    // A portal command shows the refusal with the client's request id.
    env["PELOX_TOKEN"] = "nvpat_e2e";
    env["PELOX_SERVER"] = "http://10.0.0.5";
    auto whoami = pelox({"auth", "whoami"});
    EXPECT_EQ(whoami.exit_code, 2);
    EXPECT_THAT(whoami.err,
                ::testing::MatchesRegex("error: refusing plain http:// to http://10\\.0\\.0\\.5: use https:// \\(http "
                                        "is only allowed for localhost\\) \\(request id [0-9a-f-]{36}\\)\n"));
}

TEST_F(PortalClientE2e, RequestPathsFollowTheBaseUrl) {
    portal.on_json("GET", "/user-api/user/me", full_user());
    portal.on_json("GET", "/portal/api/user-api/user/me", full_user());
    for (const std::string& server :
         {portal.url(), portal.url() + "//", portal.url() + "/portal/api", portal.url() + "/portal/api/"}) {
        SCOPED_TRACE(server);
        env["PELOX_SERVER"] = server;
        auto r = pelox({"auth", "whoami"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/user-api/user/me");
    EXPECT_EQ(requests[1].target, "/user-api/user/me");
    EXPECT_EQ(requests[2].target, "/portal/api/user-api/user/me");
    EXPECT_EQ(requests[3].target, "/portal/api/user-api/user/me");
}

// ---- Headers ----

TEST_F(PortalClientE2e, StandardHeadersAndBearerToken) {
    serve_me(full_user());
    env["PELOX_TOKEN"] = " \tnvpat_e2e ";
    ASSERT_EQ(pelox({"auth", "whoami"}).exit_code, 0);
    ASSERT_EQ(pelox({"auth", "whoami"}).exit_code, 0);
    auto requests = me_requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/user-api/user/me");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("Authorization"), "Bearer nvpat_e2e");
    EXPECT_EQ(r.header("User-Agent"), "pelox/0.1.0 (linux; x86_64)");
    EXPECT_FALSE(r.has_header("Content-Type"));
    EXPECT_EQ(r.body, "");
    const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    ASSERT_TRUE(r.header("X-Request-Id"));
    EXPECT_TRUE(std::regex_match(*r.header("X-Request-Id"), uuid_v4)) << *r.header("X-Request-Id");
    EXPECT_NE(requests[1].header("X-Request-Id"), r.header("X-Request-Id"));
}

TEST_F(PortalClientE2e, ATokenThatWouldInjectAHeaderIsNeverSent) {
    serve_me(full_user());
    env["PELOX_TOKEN"] = "nvpat_a\r\nX-Injected: 1";
    auto r = pelox({"-vv", "auth", "whoami"});
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(portal.request_count(), 0u);
    EXPECT_THAT(r.err, Not(HasSubstr("X-Injected")));
    EXPECT_THAT(r.err, Not(HasSubstr("nvpat_a")));
    EXPECT_THAT(r.err, HasSubstr(kServerHint));
}

// ---- Retries ----

TEST_F(PortalClientE2e, BusyAnswersAreRetriedThreeTimes) {
    for (int status : {429, 502, 503, 504}) {
        SCOPED_TRACE(status);
        portal.reset();
        serve_me(with_header(CannedAnswer::empty(status), "Retry-After", "0"));
        auto r = pelox({"-v", "auth", "whoami"});
        EXPECT_EQ(r.exit_code, 9);
        EXPECT_EQ(me_requests().size(), 3u);
        auto retries = lines_starting(r.err, "* ");
        EXPECT_EQ(retries, (std::vector<std::string>{"* retrying in 0 ms (attempt 2 of 3)\n",
                                                     "* retrying in 0 ms (attempt 3 of 3)\n"}));
        EXPECT_EQ(text_lines(r.err).back(), kServerHint);
    }
}

TEST_F(PortalClientE2e, ARetriedGetThatRecoversSucceeds) {
    CannedAnswer dropped = CannedAnswer::json(full_user());
    dropped.drop_connection = true;
    serve_me({with_header(CannedAnswer::empty(503), "Retry-After", "0"), dropped, CannedAnswer::json(full_user())});
    auto r = pelox({"-v", "auth", "whoami"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(me_requests().size(), 3u);
    EXPECT_THAT(r.out, HasSubstr("User:     ann\n"));
    auto retries = lines_starting(r.err, "* ");
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(retries[0], "* retrying in 0 ms (attempt 2 of 3)\n");
    // The cut-short body is a transport failure: back-off after attempt 2.
    int delay = retry_delay_ms(retries[1], 3);
    EXPECT_GE(delay, 1000);
    EXPECT_LE(delay, 1499);
}

TEST_F(PortalClientE2e, ServerErrorsOtherThanBusyAreNotRetried) {
    for (int status : {500, 501}) {
        SCOPED_TRACE(status);
        portal.reset();
        serve_me(CannedAnswer::empty(status));
        auto r = pelox({"-v", "auth", "whoami"});
        EXPECT_EQ(r.exit_code, 9);
        EXPECT_EQ(me_requests().size(), 1u);
        EXPECT_TRUE(lines_starting(r.err, "* ").empty());
        EXPECT_THAT(r.err, HasSubstr("error: the portal failed with HTTP " + std::to_string(status) + " (request id "));
    }
}

TEST_F(PortalClientE2e, BackOffDoublesWithJitter) {
    serve_me({CannedAnswer::empty(503), CannedAnswer::empty(503), CannedAnswer::json(full_user())});
    auto r = pelox({"-v", "auth", "whoami"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto retries = lines_starting(r.err, "* ");
    ASSERT_EQ(retries.size(), 2u);
    int first = retry_delay_ms(retries[0], 2);
    int second = retry_delay_ms(retries[1], 3);
    EXPECT_GE(first, 500);
    EXPECT_LE(first, 749);
    EXPECT_GE(second, 1000);
    EXPECT_LE(second, 1499);
}

TEST_F(PortalClientE2e, RetryAfterSecondsAreWaited) {
    serve_me({with_header(CannedAnswer::empty(429), "Retry-After", " 1 "), CannedAnswer::json(full_user())});
    auto r = pelox({"-v", "auth", "whoami"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines_starting(r.err, "* "), std::vector<std::string>{"* retrying in 1000 ms (attempt 2 of 3)\n"});
}

TEST_F(PortalClientE2e, RefusedConnectionsAreRetriedThenReported) {
    const std::string server = "http://127.0.0.1:" + std::to_string(unused_local_port());
    env["PELOX_SERVER"] = server;
    auto r = pelox({"-v", "auth", "whoami"});
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(lines_starting(r.err, "> GET " + server + "/user-api/user/me\n").size(), 3u);
    auto retries = lines_starting(r.err, "* ");
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_GE(retry_delay_ms(retries[0], 2), 500);
    EXPECT_GE(retry_delay_ms(retries[1], 3), 1000);
    auto error = lines_starting(r.err, "error: ");
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].rfind("error: could not connect: " + server + ": ", 0), 0u) << error[0];
    EXPECT_THAT(error[0], Not(HasSubstr("user-api")));
    EXPECT_THAT(error[0], ::testing::MatchesRegex(".* \\(request id [0-9a-f-]{36}\\)\n"));
    EXPECT_EQ(text_lines(r.err).back(), kServerHint);
}

// ---- Errors, exit codes and hints ----

TEST_F(PortalClientE2e, PortalErrorsBecomeExitCodesAndHints) {
    const std::string login_hint =
        "hint: log in again with `pelox auth login --with-token`; tokens come from IAM \u2192 Access tokens\n";
    const std::string scope_hint =
        "hint: the token's scope or your role does not allow this; a read token needs api:write for changes\n";
    struct Case {
        CannedAnswer answer;
        int exit_code;
        std::string message;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {CannedAnswer::empty(401), 5, "not authenticated", login_hint},
        {CannedAnswer::json({{"message", "  token revoked  "}}, 401), 5, "token revoked", login_hint},
        {CannedAnswer::empty(403), 5, "not allowed", scope_hint},
        {CannedAnswer::empty(404), 3, "not found", ""},
        {CannedAnswer::json({{"error", "busy"}}, 409), 4, "busy", ""},
        {CannedAnswer::empty(412), 4, "unexpected HTTP 412", ""},
        {CannedAnswer::empty(400), 8, "unexpected HTTP 400", ""},
        {CannedAnswer::json({{"message", "bad"}, {"status", "409"}}, 422), 4, "bad", ""},
        {CannedAnswer::json({{"message", "invalid"}}, 422), 8, "invalid", ""},
        {CannedAnswer::empty(402), 1, "unexpected HTTP 402", ""},
        {CannedAnswer::text("<html>down</html>", 500, "text/html"), 9, "the portal failed with HTTP 500", kServerHint},
        {CannedAnswer::empty(204), 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        portal.reset();
        serve_me(c.answer);
        auto r = pelox({"auth", "whoami"});
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(me_requests().size(), 1u);
        const std::string id = *me_requests()[0].header("X-Request-Id");
        if (c.message.empty()) {
            EXPECT_EQ(r.err.rfind("error: unexpected answer from GET /user-api/user/me: ", 0), 0u) << r.err;
            EXPECT_THAT(r.err, HasSubstr(" (request id " + id + ")\n"));
        } else {
            EXPECT_EQ(r.err, "error: " + c.message + " (request id " + id + ")\n" + c.hint);
        }
    }
}

// ---- Traces ----

TEST_F(PortalClientE2e, TracesAtVerbosityOne) {
    serve_me(full_user());
    auto quiet = pelox({"auth", "whoami"});
    EXPECT_EQ(quiet.err, "");
    auto r = pelox({"-v", "auth", "whoami"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string id = *me_requests().back().header("X-Request-Id");
    auto trace = text_lines(r.err);
    ASSERT_EQ(trace.size(), 2u) << r.err;
    EXPECT_EQ(trace[0], "> GET " + me_url() + "\n");
    EXPECT_THAT(trace[1], ::testing::MatchesRegex("< 200 OK in [0-9]+ ms \\(request id " + id + "\\)\n"));
    EXPECT_THAT(r.out, HasSubstr("User:     ann\n"));
}

TEST_F(PortalClientE2e, HeaderTracesAtVerbosityTwoAreRedacted) {
    CannedAnswer answer = CannedAnswer::json(full_user());
    answer.headers = {{"Set-Cookie", "session=zq-cookie"}, {"X-Trace", "t-1"}, {"Proxy-Authorization", "Basic Zm9v"}};
    serve_me(answer);
    auto r = pelox({"-vv", "auth", "whoami"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string id = *me_requests().back().header("X-Request-Id");
    auto sent = lines_starting(r.err, "> ");
    EXPECT_EQ(sent, (std::vector<std::string>{"> GET " + me_url() + "\n", "> accept: application/json\n",
                                              "> x-request-id: " + id + "\n", "> authorization: Bearer [REDACTED]\n"}));
    EXPECT_THAT(r.err, HasSubstr("< set-cookie: [REDACTED]\n"));
    EXPECT_THAT(r.err, HasSubstr("< proxy-authorization: Basic [REDACTED]\n"));
    EXPECT_THAT(r.err, HasSubstr("< x-trace: t-1\n"));
    EXPECT_THAT(r.err, HasSubstr("< content-type: application/json\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("nvpat_e2e")));
    EXPECT_THAT(r.err, Not(HasSubstr("zq-cookie")));
    EXPECT_THAT(r.err, Not(HasSubstr("ann@example.com")));  // bodies only from verbosity 3
}

TEST_F(PortalClientE2e, BodyTracesAtVerbosityThreeAreRedacted) {
    nlohmann::json user = {{"userName", "ann"},
                           {"accessToken", "nvpat_zzz"},
                           {"profile", {{"apiKey", {{"id", 1}}}, {"clientSecret", nullptr}, {"team", "web"}}},
                           {"note", "rotated nvk_abc and na_def  today"}};
    serve_me(user);
    auto r = pelox({"-vvv", "auth", "whoami"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("\n< {\"accessToken\":\"[REDACTED]\",\"note\":\"rotated [REDACTED] and [REDACTED]  "
                                 "today\",\"profile\":{\"apiKey\":\"[REDACTED]\",\"clientSecret\":null,\"team\":"
                                 "\"web\"},\"userName\":\"ann\"}\n"));
    for (const char* secret : {"nvpat_", "nvk_abc", "na_def"}) EXPECT_THAT(r.err, Not(HasSubstr(secret)));

    // A body that is not JSON is cut to its first 2048 characters.
    serve_me(CannedAnswer::text(std::string(5000, 'x'), 401, "text/html"));
    auto html = pelox({"-vvv", "auth", "whoami"});
    EXPECT_EQ(html.exit_code, 5);
    EXPECT_EQ(lines_starting(html.err, "< x"), std::vector<std::string>{"< " + std::string(2048, 'x') + "\n"});
}

TEST_F(PortalClientE2e, KeyVaultBodiesAreNeverTraced) {
    env["PELOX_SERVER"] = portal.url() + "/vault";
    portal.on_json("GET", "/vault/user-api/user/me", {{"userName", "ann"}, {"notes", "plain words"}});
    auto r = pelox({"-vvv", "auth", "whoami"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string body = R"({"notes":"plain words","userName":"ann"})";
    EXPECT_THAT(r.err, HasSubstr("\n< [Key Vault body not shown] (" + std::to_string(body.size()) + " bytes)\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("plain words")));
}

TEST_F(PortalClientE2e, TracesNeverShowTheServerUrlPassword) {
    serve_me(full_user());
    env["PELOX_SERVER"] = "http://deploy:hunter2@127.0.0.1:" + std::to_string(portal.port());
    auto r = pelox({"-vvv", "auth", "whoami"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(text_lines(r.err).at(0),
              "> GET http://deploy:[REDACTED]@127.0.0.1:" + std::to_string(portal.port()) + "/user-api/user/me\n");
    EXPECT_THAT(r.err, Not(HasSubstr("hunter2")));
}

// ---- Session: server and token ----

TEST_F(PortalClientE2e, SessionServerAndTokenMessages) {
    serve_me(full_user());
    env.erase("PELOX_SERVER");
    auto none = pelox({"auth", "whoami"});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_EQ(none.err,
              "error: no server configured\nhint: log in with `pelox auth login --server "
              "https://portal.nortavel.dev --with-token`, or set PELOX_SERVER\n");

    write_file(config_file(),
               "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: gone\n"
               "contexts:\n- name: prod\n  server: " +
                   portal.url() + "\n");
    const std::string list_hint = "hint: list them with `pelox config get-contexts`\n";
    EXPECT_EQ(pelox({"auth", "whoami"}).err, "error: context 'gone' does not exist\n" + list_hint);
    env["PELOX_CONTEXT"] = "nope";
    EXPECT_EQ(pelox({"auth", "whoami"}).err, "error: context 'nope' does not exist\n" + list_hint);
    EXPECT_EQ(pelox({"--context", " prod ", "auth", "whoami"}).err,
              "error: context ' prod ' does not exist\n" + list_hint);
    EXPECT_EQ(portal.request_count(), 0u);

    // A server from the flag or the variable is used even so.
    auto by_flag = pelox({"--server", portal.url(), "auth", "whoami"});
    EXPECT_EQ(by_flag.exit_code, 0) << by_flag.err;
    EXPECT_THAT(by_flag.out, HasSubstr("Context:  nope\nServer:   " + portal.url() + "\n"));
    env["PELOX_SERVER"] = portal.url();
    EXPECT_EQ(pelox({"auth", "whoami"}).exit_code, 0);

    // The named context works; without a token it is "not logged in".
    env.erase("PELOX_SERVER");
    env.erase("PELOX_TOKEN");
    env["PELOX_CONTEXT"] = "prod";
    auto no_token = pelox({"auth", "whoami"});
    EXPECT_EQ(no_token.exit_code, 5);
    EXPECT_EQ(no_token.err,
              "error: not logged in\nhint: run `pelox auth login --with-token` for context 'prod', or "
              "set PELOX_TOKEN\n");
    env["PELOX_TOKEN"] = "  ";
    env["PELOX_CONTEXT"] = " ";
    env["PELOX_SERVER"] = portal.url();
    write_file(config_file(), "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\n");
    auto no_context = pelox({"auth", "whoami"});
    EXPECT_EQ(no_context.exit_code, 5);
    EXPECT_EQ(no_context.err,
              "error: not logged in\nhint: run `pelox auth login --server <URL> --with-token`, or "
              "set PELOX_SERVER and PELOX_TOKEN\n");
    EXPECT_EQ(me_requests().size(), 2u);
}

}  // namespace
