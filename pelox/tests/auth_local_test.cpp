#include <gtest/gtest.h>

#include "commands/auth/auth_local.hpp"
#include "config_test_support.hpp"
#include "portal_client.hpp"
#include "session/credentials_file.hpp"

using namespace pelox;
using namespace pelox::testing;

namespace {

Context context_named(std::string name, std::string server) {
    Context c;
    c.name = std::move(name);
    c.server = std::move(server);
    return c;
}

}  // namespace

TEST(LoginContextForServer, OptionThenExactServerThenHostAndPort) {
    Config config = config_default();
    config.contexts = {context_named("a", "https://a.example"), context_named("b", "https://shared.example"),
                       context_named("c", "https://shared.example")};
    struct Case {
        std::optional<std::string> option;
        std::string server;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"work", "https://a.example", "work"},
        {" work ", "https://x.example", " work "},
        {"  ", "https://a.example", "a"},
        {std::nullopt, "https://shared.example", "b"},
        {std::nullopt, "https://a.example/", "a.example"},
        {std::nullopt, " https://a.example", "a.example"},
        {std::nullopt, "https://Portal.Example.com:8443/api", "portal.example.com-8443"},
        {std::nullopt, "https://portal.example.com:443", "portal.example.com"},
        {std::nullopt, "http://LOCALHOST:80", "localhost"},
        {std::nullopt, "http://127.0.0.1:8080", "127.0.0.1-8080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        auto url = normalize_server_url(c.server);
        ASSERT_TRUE(url.ok()) << url.error();
        EXPECT_EQ(login_context_for_server(config, c.option, c.server, *url), c.expected);
    }
}

TEST(LoginContextRecord, KeepsTheContextsOwnSettings) {
    Context old = context_named("dev", "https://old.example");
    old.user = "bob";
    old.environment = "staging";
    old.is_protected = true;
    old.allow_orders = false;
    Context updated = login_context_record(&old, "dev", "https://new.example", "ann");
    EXPECT_EQ(updated.server, "https://new.example");
    EXPECT_EQ(updated.user, "ann");
    EXPECT_EQ(updated.environment, "staging");
    EXPECT_TRUE(updated.is_protected);
    EXPECT_EQ(updated.allow_orders, false);

    Context fresh = login_context_record(nullptr, "new", "https://n.example", "ann");
    EXPECT_EQ(fresh, (Context{"new", "https://n.example", "ann", std::nullopt, false, std::nullopt}));
}

TEST(CheckLoginToken, TrimsAndTellsThePersonalPrefix) {
    auto personal = check_login_token("\t nvpat_abc \r\n");
    ASSERT_TRUE(personal.ok());
    EXPECT_EQ(personal->token, "nvpat_abc");
    EXPECT_TRUE(personal->has_personal_prefix);

    auto other = check_login_token("NVPAT_abc");
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->has_personal_prefix);

    for (const char* refused : {"", "\u2003", "a\u2028b", "nvk_x", "na_x"}) {
        SCOPED_TRACE(refused);
        auto r = check_login_token(refused);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().exit_code, ExitCode::Usage);
    }
}

TEST(StoreLoginToken, FileAndAutoWithoutAKeyringUseTheFile) {
    if (std::getenv("PELOX_TEST_KEYRING")) GTEST_SKIP() << "needs an unreachable credential store";
    ConfigDirFixture fx;
    for (CredentialStoreMode mode : {CredentialStoreMode::File, CredentialStoreMode::Auto}) {
        auto stored = store_login_token(TokenStore{fx.path(), mode}, "dev", "nvpat_d");
        ASSERT_TRUE(stored.ok()) << stored.error().message;
        EXPECT_EQ(*stored, TokenSource::File);
    }
    EXPECT_EQ(file_mode(fx.file("credentials")), 0600u);

    auto refused = store_login_token(TokenStore{fx.path(), CredentialStoreMode::Keyring}, "dev", "nvpat_other");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().exit_code, ExitCode::Unexpected);
    EXPECT_EQ(refused.error().message.rfind("the keyring failed: ", 0), 0u) << refused.error().message;
    auto file = load_credentials(fx.path());
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->tokens, (std::map<std::string, std::string>{{"dev", "nvpat_d"}}));
}

TEST(AuthTexts, StatusAndWhoami) {
    EXPECT_EQ(status_report(std::nullopt, "s", "https://s/api/", std::nullopt),
              "Context:  (none)\nServer:   s\nAPI:      https://s/api/\nToken:    none\n");
    EXPECT_EQ(status_report("dev", "s", "a", TokenSource::Keyring),
              "Context:  dev\nServer:   s\nAPI:      a\nToken:    OS keyring\n");
    EXPECT_EQ(status_failure_line(ExitCode::Denied), "Status:   rejected\n");
    EXPECT_EQ(status_failure_line(ExitCode::Unavailable), "Status:   not checked, the portal could not be reached\n");
    EXPECT_EQ(status_failure_line(ExitCode::Unexpected), "Status:   not checked, the portal returned an error\n");
    EXPECT_EQ(status_failure_line(ExitCode::NotFound), "Status:   not checked, the portal returned an error\n");

    Me me{"ann", "", "", " Lee", {{"a"}, {"b"}}};
    EXPECT_EQ(whoami_text(me, std::nullopt, "s"),
              "User:     ann\nName:     Lee\nEmail:    \nRoles:    a, b\nContext:  (none)\nServer:   s\n");
    EXPECT_EQ(
        whoami_record(me, std::nullopt, "s").dump(),
        R"({"userName":"ann","email":"","firstName":"","lastName":" Lee","roles":["a","b"],"context":null,"server":"s"})");
}
