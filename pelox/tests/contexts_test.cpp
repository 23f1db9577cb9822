/*
 * Tests the config verbs against a temporary directory that ConfigDirFixture points
 * PELOX_CONFIG_DIR at. Each verb gets a fresh Session from load_session and saves config.yaml; the
 * tests then load another Session or read the file to see what was saved. The server check is
 * passed in, so refusals of a server come from the local check function.
 */
#include <gtest/gtest.h>

#include "commands/config/contexts.hpp"
#include "config_test_support.hpp"
#include "session/credentials_file.hpp"

using namespace pelox;
using namespace pelox::testing;

namespace {

// Refuses plain http to anything but localhost, like the client's check.
std::optional<std::string> check(const std::string& server) {
    if (server.rfind("http://", 0) == 0 && server.find("localhost") == std::string::npos)
        return std::string("refused: ") + server;
    return std::nullopt;
}

class ConfigVerbs : public ::testing::Test {
protected:
    // Built per test, so each test starts with an empty directory and the token variables cleared.
    ConfigDirFixture fx;

    // A failed load is recorded and yields an empty Session, so later checks fail instead of using
    // a failed result.
    Session session() {
        auto s = load_session(std::nullopt, std::nullopt, 0);
        EXPECT_TRUE(s.ok());
        return s.ok() ? std::move(s).value() : Session{};
    }
    // Each call reloads the session, so a request sees what earlier calls saved.
    CliResult<VerbOutput> set(SetContextRequest request) {
        Session s = session();
        return config_set_context(s, request, check);
    }
    std::string file() { return read_file(fx.file("config.yaml")); }
};

// Builds a request with only the name and the optional server set; every other flag keeps its
// default.
SetContextRequest named(std::string name, std::optional<std::string> server = std::nullopt) {
    SetContextRequest request;
    request.name = std::move(name);
    request.server = std::move(server);
    return request;
}

}  // namespace

// A new name without a server is a usage error and leaves no file behind, and the reports go to
// err, not out. The first context created becomes current, a later one only with use_it, which
// also works on an existing context without a server.
TEST_F(ConfigVerbs, SetContextCreatesAndModifies) {
    auto refused = set(named("prod"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(refused.error().message, "context 'prod' is new: pass --server");
    EXPECT_FALSE(exists(fx.file("config.yaml")));

    auto created = set(named("prod", "https://p"));
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created->err, "Context \"prod\" created.\n");
    EXPECT_EQ(created->out, "");
    EXPECT_EQ(session().config.current_context, "prod");

    // A second context does not become current without --use.
    ASSERT_TRUE(set(named("dev", "http://localhost:8080")).ok());
    EXPECT_EQ(session().config.current_context, "prod");

    SetContextRequest use = named("dev");
    use.use_it = true;
    auto modified = set(use);
    ASSERT_TRUE(modified.ok());
    EXPECT_EQ(modified->err, "Context \"dev\" modified.\n");
    Session after = session();
    EXPECT_EQ(after.config.current_context, "dev");
    ASSERT_EQ(after.config.contexts.size(), 2u);
    EXPECT_EQ(after.config.contexts[1].server, "http://localhost:8080");
}

// The user stays only while the server text is the same byte for byte. An environment of blanks
// removes the environment, while one with text is kept untrimmed. Setting allow_orders to true
// stores no value at all, so the key disappears from the file.
TEST_F(ConfigVerbs, SetContextMembers) {
    write_file(fx.file("config.yaml"),
               "apiVersion: x\nkind: Config\ncontexts:\n"
               "- {name: a, server: 'https://s', user: ann, environment: env1}\n");
    // The same server text keeps the user; a trailing slash is another server.
    ASSERT_TRUE(set(named("a", "https://s")).ok());
    EXPECT_EQ(session().config.contexts[0].user, "ann");
    ASSERT_TRUE(set(named("a", "https://s/")).ok());
    EXPECT_FALSE(session().config.contexts[0].user);

    SetContextRequest flags = named("a");
    flags.environment = "  ";
    flags.make_protected = true;
    flags.allow_orders = false;
    ASSERT_TRUE(set(flags).ok());
    Context a = session().config.contexts[0];
    EXPECT_FALSE(a.environment);
    EXPECT_TRUE(a.is_protected);
    EXPECT_EQ(a.allow_orders, false);

    flags = named("a");
    flags.environment = " staging ";
    flags.make_unprotected = true;
    flags.allow_orders = true;
    ASSERT_TRUE(set(flags).ok());
    a = session().config.contexts[0];
    EXPECT_EQ(a.environment, " staging ");
    EXPECT_FALSE(a.is_protected);
    EXPECT_FALSE(a.allow_orders);
    EXPECT_EQ(file().find("allow_orders"), std::string::npos);
}

// A name of blanks and a tab counts as empty. A server refused by the check passes its message
// through unchanged with a usage exit and no hint, and neither refusal changes the file.
TEST_F(ConfigVerbs, SetContextRefusals) {
    ASSERT_TRUE(set(named("a", "https://s")).ok());
    const std::string before = file();
    auto blank = set(named(" \t", "https://s"));
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error().message, "the context name must not be empty");
    EXPECT_EQ(blank.error().exit_code, ExitCode::Usage);

    auto bad_server = set(named("a", "http://example.com"));
    ASSERT_FALSE(bad_server.ok());
    EXPECT_EQ(bad_server.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(bad_server.error().message, "refused: http://example.com");
    EXPECT_FALSE(bad_server.error().hint);
    EXPECT_EQ(file(), before);
}

// Without a current context, current-context fails with the Unexpected exit and a hint;
// get-contexts still prints the header, and its JSON form an empty list. The table marks the
// current context with * and leaves the cells of absent members blank.
TEST_F(ConfigVerbs, UseCurrentAndGetContexts) {
    Session empty = session();
    auto none = config_current_context(empty);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().exit_code, ExitCode::Unexpected);
    EXPECT_EQ(none.error().hint, "set one with `pelox config use-context <name>`");
    EXPECT_EQ(config_get_contexts(empty, ConfigOutputFormat::Default)->out,
              "CURRENT   NAME   SERVER   USER   ENVIRONMENT\n");
    EXPECT_EQ(config_get_contexts(empty, ConfigOutputFormat::Json)->out, "[]\n");

    write_file(fx.file("config.yaml"),
               "apiVersion: x\nkind: Config\ncurrent-context: a\ncontexts:\n"
               "- {name: a, server: 'https://s', user: ann}\n- {name: b, server: 'https://t', environment: e}\n");
    Session s = session();
    EXPECT_EQ(config_get_contexts(s, ConfigOutputFormat::Default)->out,
              "CURRENT   NAME   SERVER      USER   ENVIRONMENT\n"
              "*         a      https://s   ann\n"
              "          b      https://t          e\n");

    // An unknown name is a usage error with a hint to list the contexts; a known one is saved as
    // current and read back by a fresh session.
    auto missing = config_use_context(s, "c");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(missing.error().message, "context 'c' does not exist");
    EXPECT_EQ(missing.error().hint, "list them with `pelox config get-contexts`");

    auto switched = config_use_context(s, "b");
    ASSERT_TRUE(switched.ok());
    EXPECT_EQ(switched->err, "Switched to context \"b\".\n");
    EXPECT_EQ(config_current_context(session())->out, "b\n");
}

// The JSON view keeps the declared key order, and the YAML view reads back to config_default.
TEST_F(ConfigVerbs, ViewJsonKeepsDeclaredOrder) {
    Session empty = session();
    EXPECT_EQ(
        config_view(empty, ConfigOutputFormat::Json)->out,
        "{\n  \"apiVersion\": \"config.nortavel.dev/v1alpha1\",\n  \"kind\": \"Config\",\n  \"contexts\": []\n}\n");
    auto yaml = config_view(empty, ConfigOutputFormat::Default);
    ASSERT_TRUE(yaml.ok());
    EXPECT_EQ(*parse_config_yaml(yaml->out), config_default());
}

// Deleting a name removes both contexts called a, clears current-context because it named a, and
// removes only a's token from the credentials file.
TEST_F(ConfigVerbs, DeleteContextRemovesEveryCopyAndTheToken) {
    write_file(fx.file("config.yaml"),
               "apiVersion: x\nkind: Config\ncurrent-context: a\ncontexts:\n"
               "- {name: a, server: 'https://s', protected: true}\n- {name: b, server: 'https://t'}\n"
               "- {name: a, server: 'https://u'}\n");
    CredentialsFile tokens;
    tokens.tokens = {{"a", "tok-a"}, {"b", "tok-b"}};
    ASSERT_TRUE(write_credentials(fx.path(), tokens).ok());

    Session s = session();
    auto deleted = config_delete_context(s, "a");
    ASSERT_TRUE(deleted.ok()) << deleted.error().message;
    // Ends with the report, after the keyring warning when no session bus is up.
    EXPECT_TRUE(deleted->err.ends_with("Deleted context \"a\" and its stored token.\n")) << deleted->err;
    Session after = session();
    ASSERT_EQ(after.config.contexts.size(), 1u);
    EXPECT_EQ(after.config.contexts[0].name, "b");
    EXPECT_FALSE(after.config.current_context);
    EXPECT_EQ(load_credentials(fx.path())->tokens, (std::map<std::string, std::string>{{"b", "tok-b"}}));

    // after holds only b, so deleting a again is a usage error, this time without a hint.
    auto again = config_delete_context(after, "a");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(again.error().message, "context 'a' does not exist");
    EXPECT_FALSE(again.error().hint);

    // An invalid store mode fails after the configuration was saved.
    fx.env.set("PELOX_CREDENTIAL_STORE", "bogus");
    // The configuration change is saved before the invalid store mode is reported, so b is gone
    // although the call fails.
    auto bad_mode = config_delete_context(after, "b");
    ASSERT_FALSE(bad_mode.ok());
    EXPECT_EQ(bad_mode.error().exit_code, ExitCode::Usage);
    EXPECT_TRUE(session().config.contexts.empty());
}
