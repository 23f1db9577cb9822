// A portal whose connections die after reading a request, or whose answers
// stop short, through the built program: a request reaches the portal only
// as often as the retry plan sends it, each sending is traced, and a cut
// answer is a transport failure, never a success.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "get_fixture.hpp"

using namespace pelox::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr const char* kTransportHint = "hint: check the server with `pelox config view` and try again later\n";

class WireFaultsE2e : public WorldE2e {
protected:
    WireFaultsE2e() { serve(); }

    ProcessResult run(const std::vector<std::string>& args) {
        ProcessOptions options = run_options({{"NEW_PW", "n3w"}});
        options.cwd = home.path();  // never the source checkout
        return run_pelox(args, options);
    }

    // A run that ended on a transport failure: exit code 9, the failure
    // naming the server, the server hint and nothing on standard output.
    void expect_transport_failure(const ProcessResult& result) const {
        EXPECT_EQ(result.exit_code, 9) << result.err;
        EXPECT_THAT(result.err, HasSubstr("error: request failed: " + portal.url() + ": "));
        EXPECT_EQ(lines_starting(result.err, "hint: "), std::vector<std::string>{kTransportHint});
        EXPECT_EQ(result.out, "");
    }

    // Whether the request to METHOD PATH came after another one, and so
    // would have gone on a connection kept from that one.
    bool came_after_another(const std::string& method, const std::string& path) const {
        const auto all = portal.requests();
        return !all.empty() && !(all.front().method == method && all.front().path == path);
    }
};

// ---- a connection that dies after the request was read ----

TEST_F(WireFaultsE2e, APostWhoseConnectionDiesReachesThePortalOnce) {
    const std::string rotate = "/user-api/vault/secrets/73/rotate";
    portal.on("POST", rotate,
              std::vector<CannedAnswer>{CannedAnswer::closed_after(),
                                        CannedAnswer::json({{"id", 73}, {"currentVersion", 5}, {"rotated", true}})});
    const auto result = run({"-v", "rotate", "secret", "config", "--account", "--from-env", "user=NEW_PW"});
    expect_transport_failure(result);
    EXPECT_EQ(portal.requests_to("POST", rotate).size(), 1u);
    EXPECT_TRUE(came_after_another("POST", rotate));
    EXPECT_EQ(lines_starting(result.err, "> POST ").size(), 1u);
    EXPECT_TRUE(lines_starting(result.err, "* retrying").empty());
    EXPECT_THAT(result.err, Not(HasSubstr("rotated")));
}

TEST_F(WireFaultsE2e, ADeleteWhoseConnectionDiesIsSentAgainAndItsNotFoundMeansDone) {
    const std::string secret = "/user-api/vault/secrets/71";
    portal.on("DELETE", secret,
              std::vector<CannedAnswer>{CannedAnswer::closed_after(),
                                        CannedAnswer::json({{"message", "secret 71 does not exist"}}, 404)});
    const auto result = run({"-v", "delete", "secret", "api-token", "--account"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(portal.requests_to("DELETE", secret).size(), 2u);
    EXPECT_TRUE(came_after_another("DELETE", secret));
    const std::string sending = "> DELETE " + portal.url() + secret + "\n";
    EXPECT_EQ(lines_starting(result.err, "> DELETE "), (std::vector<std::string>{sending, sending}));
    EXPECT_EQ(lines_starting(result.err, "* retrying").size(), 1u);
    EXPECT_THAT(result.err, HasSubstr("* 404 after a lost answer: the delete went through\n"));
    EXPECT_THAT(result.err, HasSubstr("secret/api-token deleted from account (the portal keeps its audit log)\n"));
}

// ---- an answer whose header block never ends ----

TEST_F(WireFaultsE2e, AGetWhoseHeadersAreCutShortIsRetriedThenATransportFailure) {
    portal.on("GET", "/user-api/environments/", CannedAnswer::closed_after("HTTP/1.1 200 OK\r\n"));
    const auto result = run({"-v", "get", "environments"});
    expect_transport_failure(result);
    EXPECT_EQ(portal.requests_to("GET", "/user-api/environments/").size(), 3u);
    EXPECT_EQ(lines_starting(result.err, "* retrying").size(), 2u);
    EXPECT_TRUE(lines_starting(result.err, "< ").empty());
    EXPECT_THAT(result.err, Not(HasSubstr("unexpected answer")));
}

TEST_F(WireFaultsE2e, APostWhoseHeadersAreCutShortCreatesNothing) {
    portal.on("POST", "/user-api/vault/secrets", CannedAnswer::closed_after("HTTP/1.1 200 OK\r\n"));
    const auto result = run({"create", "secret", "token", "api-token", "--account", "--from-env", "value=NEW_PW"});
    expect_transport_failure(result);
    EXPECT_EQ(portal.requests_to("POST", "/user-api/vault/secrets").size(), 1u);
    EXPECT_THAT(result.err, Not(HasSubstr("created")));
}

}  // namespace
