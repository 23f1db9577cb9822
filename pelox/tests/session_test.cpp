/*
 * Tests how a session is assembled. The configuration directory is found from PELOX_CONFIG_DIR,
 * XDG_CONFIG_HOME or HOME, config.yaml is loaded into a Session with context and server overrides,
 * and resolve_server picks a server URL from them. Configuration errors become CLI errors with
 * fixed exit codes. ScopedEnv and ConfigDirFixture give each test its own environment and
 * directory, and kNwoContexts is the shared config whose current context is prod.
 */
#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "platform/known_folders.hpp"
#include "session/config_error_convert.hpp"
#include "session/session.hpp"

using namespace pelox;
using namespace pelox::testing;

namespace {

// dev's server is plain http to a local port; resolve_server returns it exactly as written.
const char* kTwoContexts =
    "apiVersion: x\nkind: Config\ncurrent-context: prod\ncontexts:\n"
    "- {name: prod, server: 'https://prod.example'}\n"
    "- {name: dev, server: 'http://localhost:9'}\n";

}  // namespace

TEST(ConfigDir, PeloxConfigDirThenXdgThenHome) {
    TempDir home;
    ScopedEnv env;
    env.set("HOME", home.path()).unset("XDG_CONFIG_HOME").unset("XDG_DATA_HOME");

    // PELOX_CONFIG_DIR is used verbatim, so a relative path with padding is kept.
    env.set("PELOX_CONFIG_DIR", "  rel dir ");
    EXPECT_EQ(find_config_dir()->string(), "  rel dir ");

    // An empty PELOX_CONFIG_DIR counts as unset, which falls back to HOME/.config/pelox.
    env.set("PELOX_CONFIG_DIR", "");
    EXPECT_EQ(*find_config_dir(), std::filesystem::path(home.path()) / ".config" / "pelox");

    // A relative XDG_CONFIG_HOME is ignored. Only the absolute one below replaces HOME/.config,
    // giving /abs/xdg/pelox.
    env.set("XDG_CONFIG_HOME", "relative/xdg");
    EXPECT_EQ(*find_config_dir(), std::filesystem::path(home.path()) / ".config" / "pelox");

    env.set("XDG_CONFIG_HOME", "/abs/xdg");
    EXPECT_EQ(*find_config_dir(), std::filesystem::path("/abs/xdg/pelox"));

    // HOME becomes the profile folder and XDG_DATA_HOME becomes local_app_data.
    env.set("XDG_DATA_HOME", "/abs/data");
    auto folders = known_folders();
    ASSERT_TRUE(folders.ok());
    EXPECT_EQ(folders->profile, home.path());
    EXPECT_EQ(folders->local_app_data, std::filesystem::path("/abs/data"));

    // Without HOME there is no profile folder, even when XDG_CONFIG_HOME is set.
    for (bool empty : {false, true}) {
        // An unset HOME and an empty HOME both give NoConfigDir, even though XDG_CONFIG_HOME is
        // still /abs/xdg.
        if (empty)
            env.set("HOME", "");
        else
            env.unset("HOME");
        auto dir = find_config_dir();
        ASSERT_FALSE(dir.ok());
        EXPECT_EQ(dir.error().kind, ConfigErrorKind::NoConfigDir);
    }
}

TEST(LoadSession, NoConfigDirIsExitOne) {
    ScopedEnv env;
    env.unset("PELOX_CONFIG_DIR").unset("HOME");
    // With no PELOX_CONFIG_DIR and no HOME, NoConfigDir surfaces as Unexpected.
    auto session = load_session(std::nullopt, std::nullopt, 0);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().exit_code, ExitCode::Unexpected);
    EXPECT_EQ(session.error().message, "no configuration directory: set PELOX_CONFIG_DIR or HOME");
}

TEST(LoadSession, MissingOrBlankFileIsTheDefault) {
    ConfigDirFixture fx;
    // The nullptr pass writes nothing, so the file is missing. An empty file and a whitespace-only
    // file then give the same default config. The verbosity argument, 3 here, is passed through
    // unchanged.
    for (const char* text : {static_cast<const char*>(nullptr), "", "\n  \t\n"}) {
        if (text) write_file(fx.file("config.yaml"), text);
        auto session = load_session(std::nullopt, std::nullopt, 3);
        ASSERT_TRUE(session.ok());
        EXPECT_EQ(session->config, config_default());
        EXPECT_EQ(session->config_dir, fx.path());
        EXPECT_FALSE(session->context);
        EXPECT_FALSE(session->server);
        EXPECT_EQ(session->verbose, 3);
    }
}

// Each malformed file gives Usage, and the message starts with the file path and "is not valid: ".
// The syntax-error case has an empty detail_part, which find matches at 0, so only the prefix is
// checked.
TEST(LoadSession, BrokenFilesAreExitTwoNamingThePath) {
    ConfigDirFixture fx;
    struct Case {
        const char* text;
        const char* detail_part;
    };
    const Case cases[] = {
        {"# just a comment\n", "missing field `apiVersion`"},
        {"apiVersion: x\nkind: Settings\n", "kind is 'Settings', expected 'Config'"},
        {"apiVersion: x\nkind: Config\n---\napiVersion: x\nkind: Config\n", "more than one document"},
        {"apiVersion: [\n", ""},
    };
    for (const Case& c : cases) {
        write_file(fx.file("config.yaml"), c.text);
        auto session = load_session(std::nullopt, std::nullopt, 0);
        ASSERT_FALSE(session.ok()) << c.text;
        EXPECT_EQ(session.error().exit_code, ExitCode::Usage);
        EXPECT_EQ(session.error().message.rfind(fx.file("config.yaml") + " is not valid: ", 0), 0u)
            << session.error().message;
        EXPECT_NE(session.error().message.find(c.detail_part), std::string::npos) << session.error().message;
    }
    // This content fails at reading, not at validation, so it is reported as Unexpected with
    // "cannot read <path>: " instead of "is not valid".
    write_file(fx.file("config.yaml"), "kind: \xff\n");
    auto unreadable = load_session(std::nullopt, std::nullopt, 0);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().exit_code, ExitCode::Unexpected);
    EXPECT_EQ(unreadable.error().message.rfind("cannot read " + fx.file("config.yaml") + ": ", 0), 0u);
}

TEST(LoadSession, ContextAndServerOptions) {
    ConfigDirFixture fx;
    write_file(fx.file("config.yaml"), kTwoContexts);
    struct Case {
        std::optional<std::string> context, server;
        std::optional<std::string> want_context, want_server;
    };
    // An empty or blank override falls back to the current context prod with no server. Non-blank
    // overrides are kept with their padding intact.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "prod", std::nullopt},
        {"dev", std::nullopt, "dev", std::nullopt},
        {"   ", "  ", "prod", std::nullopt},
        {"", "", "prod", std::nullopt},
        {" prod ", " https://x ", " prod ", " https://x "},
    };
    for (const Case& c : cases) {
        auto session = load_session(c.context, c.server, 0);
        ASSERT_TRUE(session.ok());
        EXPECT_EQ(session->context, c.want_context);
        EXPECT_EQ(session->server, c.want_server);
    }
}

TEST(ResolveServer, OverrideContextAndErrors) {
    ConfigDirFixture fx;
    write_file(fx.file("config.yaml"), kTwoContexts);

    // Without an override, the server comes from the selected context.
    EXPECT_EQ(*resolve_server(*load_session(std::nullopt, std::nullopt, 0)), "https://prod.example");
    EXPECT_EQ(*resolve_server(*load_session("dev", std::nullopt, 0)), "http://localhost:9");
    // An override wins even over a context that does not exist.
    EXPECT_EQ(*resolve_server(*load_session("gone", "https://o", 0)), "https://o");

    // The padded name " prod " is looked up as given, so it is a missing context. That gives
    // Usage, with a hint to list the contexts.
    auto padded = resolve_server(*load_session(" prod ", std::nullopt, 0));
    ASSERT_FALSE(padded.ok());
    EXPECT_EQ(padded.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(padded.error().message, "context ' prod ' does not exist");
    EXPECT_EQ(padded.error().hint, "list them with `pelox config get-contexts`");

    // selected_context finds the context named in session.context and returns nullptr once that is
    // reset. resolve_server then has neither a context nor an override.
    Session session = *load_session(std::nullopt, std::nullopt, 0);
    EXPECT_EQ(selected_context(session)->name, "prod");
    session.context.reset();
    EXPECT_EQ(selected_context(session), nullptr);
    auto none = resolve_server(session);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(none.error().message, "no server configured");
    EXPECT_EQ(none.error().hint,
              "log in with `pelox auth login --server https://portal.nortavel.dev --with-token`, or set PELOX_SERVER");
}

// Only the invalid variant maps to exit 2; the read, write, no-directory and keyring variants map
// to 1. None of them carries a hint.
TEST(ConfigErrorToCliError, EveryVariant) {
    struct Case {
        ConfigError error;
        const char* message;
        int code;
    };
    const Case cases[] = {
        {config_error_read("/c/config.yaml", "Permission denied"), "cannot read /c/config.yaml: Permission denied", 1},
        {config_error_write("/c/credentials", "No space"), "cannot write /c/credentials: No space", 1},
        {config_error_invalid("PELOX_CREDENTIAL_STORE", "'x' is not one of auto, keyring, file"),
         "PELOX_CREDENTIAL_STORE is not valid: 'x' is not one of auto, keyring, file", 2},
        {config_error_no_config_dir(), "no configuration directory: set PELOX_CONFIG_DIR or HOME", 1},
        {config_error_keyring("boom"), "the keyring failed: boom", 1},
    };
    for (const Case& c : cases) {
        CliError error = config_error_to_cli_error(c.error);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(exit_status(error.exit_code), c.code);
        EXPECT_FALSE(error.hint);
    }
    // map_config_error passes a value through unchanged and converts an error the same way
    // config_error_to_cli_error does.
    auto mapped = map_config_error(ConfigResult<int>(Err{config_error_no_config_dir()}));
    ASSERT_FALSE(mapped.ok());
    EXPECT_EQ(mapped.error().exit_code, ExitCode::Unexpected);
    EXPECT_EQ(*map_config_error(ConfigResult<int>(7)), 7);
}
