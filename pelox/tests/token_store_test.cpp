// Token resolution with the credential store out of reach (no session bus);
// the tests that use a real Secret Service are in keyring_test.cpp.
#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "session/credential_store.hpp"
#include "session/credentials_file.hpp"
#include "session/token_store.hpp"

using namespace pelox;
using namespace pelox::testing;

namespace {

// Builds a session on the fixture's directory with the default config. A nullopt context means no
// context is selected.
Session session_for(const ConfigDirFixture& fx, std::optional<std::string> context) {
    Session session;
    session.config_dir = fx.path();
    session.config = config_default();
    session.context = std::move(context);
    return session;
}

// Writes tokens through write_credentials. A failed ASSERT here returns only from this helper: the
// test is marked failed, but the caller keeps running.
void store_in_file(const ConfigDirFixture& fx, std::map<std::string, std::string> tokens) {
    CredentialsFile file;
    file.tokens = std::move(tokens);
    ASSERT_TRUE(write_credentials(fx.path(), file).ok());
}

class NoBus : public ::testing::Test {
protected:
    // The skip depends only on PELOX_TEST_KEYRING being set.
    void SetUp() override {
        // The session bus connection is cached per process: with a real
        // keyring running, these tests would reach it.
        if (std::getenv("PELOX_TEST_KEYRING")) GTEST_SKIP() << "a session bus is up";
    }
};

}  // namespace

// An unset variable gives Auto. Values are trimmed before they are compared, and the comparison is
// case-sensitive, so "Keyring" and "FILE" are refused with the variable's name as the subject.
TEST(CredentialStoreMode, FromEnvironment) {
    ScopedEnv env;
    env.unset("PELOX_CREDENTIAL_STORE");
    EXPECT_EQ(*credential_store_mode_from_env(), CredentialStoreMode::Auto);
    struct Case {
        const char* value;
        std::optional<CredentialStoreMode> mode;
    };
    const Case cases[] = {
        {"", CredentialStoreMode::Auto},
        {"  ", CredentialStoreMode::Auto},
        {"auto", CredentialStoreMode::Auto},
        {"keyring", CredentialStoreMode::Keyring},
        {" file\t", CredentialStoreMode::File},
        {"\xc2\xa0"
         "file",
         CredentialStoreMode::File},
        {"Keyring", std::nullopt},
        {"FILE", std::nullopt},
        {"os", std::nullopt},
    };
    for (const Case& c : cases) {
        env.set("PELOX_CREDENTIAL_STORE", c.value);
        auto mode = credential_store_mode_from_env();
        if (c.mode) {
            ASSERT_TRUE(mode.ok()) << c.value;
            EXPECT_EQ(*mode, *c.mode) << c.value;
        } else {
            ASSERT_FALSE(mode.ok()) << c.value;
            EXPECT_EQ(mode.error().subject, "PELOX_CREDENTIAL_STORE");
        }
    }
    // The detail quotes the trimmed value: 'Keyring' without its spaces.
    env.set("PELOX_CREDENTIAL_STORE", " Keyring ");
    EXPECT_EQ(credential_store_mode_from_env().error().detail, "'Keyring' is not one of auto, keyring, file");
}

TEST(ResolveToken, EnvironmentTokenWinsAndIsTrimmed) {
    ConfigDirFixture fx;
    // A non-blank PELOX_TOKEN is trimmed and returned before the bogus store mode is ever read.
    fx.env.set("PELOX_TOKEN", "  nvpat_env \n").set("PELOX_CREDENTIAL_STORE", "bogus");
    auto token = resolve_token(session_for(fx, "dev"));
    ASSERT_TRUE(token.ok());
    ASSERT_TRUE(*token);
    EXPECT_EQ((*token)->token, "nvpat_env");
    EXPECT_EQ((*token)->source, TokenSource::Env);

    // Blank counts as unset; the invalid mode then matters.
    fx.env.set("PELOX_TOKEN", "   ");
    // Once the token is blank, the mode is parsed and its error surfaces as Usage.
    auto invalid = resolve_token(session_for(fx, "dev"));
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(invalid.error().message,
              "PELOX_CREDENTIAL_STORE is not valid: 'bogus' is not one of auto, keyring, file");
}

// With no context, resolve_token returns ok with no token. It never reads the bogus mode or the
// broken credentials file.
TEST(ResolveToken, WithoutContextNoStoreIsAsked) {
    ConfigDirFixture fx;
    fx.env.set("PELOX_CREDENTIAL_STORE", "bogus");
    write_file(fx.file("credentials"), "not: [yaml");
    auto token = resolve_token(session_for(fx, std::nullopt));
    ASSERT_TRUE(token.ok());
    EXPECT_FALSE(*token);
    // require_token turns that absent token into a Denied "not logged in" error.
    auto required = require_token(session_for(fx, std::nullopt));
    ASSERT_FALSE(required.ok());
    EXPECT_EQ(required.error().exit_code, ExitCode::Denied);
    EXPECT_EQ(required.error().message, "not logged in");
    EXPECT_EQ(required.error().hint,
              "run `pelox auth login --server <URL> --with-token`, or set PELOX_SERVER and PELOX_TOKEN");
}

TEST(ResolveToken, FileModeReadsTheCredentialsFile) {
    ConfigDirFixture fx;
    fx.env.set("PELOX_CREDENTIAL_STORE", "file");
    // Context names are used as exact keys. "dev" holds an empty token that still counts as found,
    // and " prod" matches only with its leading space.
    store_in_file(fx, {{"dev", ""}, {" prod", "tok"}});
    auto empty = require_token(session_for(fx, "dev"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->token, "");
    EXPECT_EQ(empty->source, TokenSource::File);
    EXPECT_EQ(require_token(session_for(fx, " prod"))->token, "tok");

    // Plain "prod" has no entry, so the result is Denied with a hint that names the context.
    auto missing = require_token(session_for(fx, "prod"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().exit_code, ExitCode::Denied);
    EXPECT_EQ(missing.error().hint, "run `pelox auth login --with-token` for context 'prod', or set PELOX_TOKEN");

    // A credentials file that does not parse gives Usage.
    write_file(fx.file("credentials"), "tokens: [");
    auto broken = resolve_token(session_for(fx, "dev"));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().exit_code, ExitCode::Usage);
}

TEST_F(NoBus, AutoFallsThroughToTheFile) {
    ConfigDirFixture fx;
    // No keyring is reachable in auto mode, so the token is read from the file and reported with
    // source File.
    store_in_file(fx, {{"dev", "nvpat_file"}});
    auto token = require_token(session_for(fx, "dev"));
    ASSERT_TRUE(token.ok()) << token.error().message;
    EXPECT_EQ(token->token, "nvpat_file");
    EXPECT_EQ(token->source, TokenSource::File);

    // A broken file fails the command even though only the store failed.
    write_file(fx.file("credentials"), "tokens: [");
    EXPECT_EQ(resolve_token(session_for(fx, "dev")).error().exit_code, ExitCode::Usage);
}

TEST_F(NoBus, UnsetBusAddressFailsQuicklyToo) {
    ConfigDirFixture fx;
    // The bus address and DISPLAY are removed, and XDG_RUNTIME_DIR points at the fixture's own
    // directory.
    fx.env.unset("DBUS_SESSION_BUS_ADDRESS").unset("DISPLAY").set("XDG_RUNTIME_DIR", fx.path().string());
    auto token = keyring_get_token("dev");
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().detail.rfind("Couldn't access platform secure storage: ", 0), 0u) << token.error().detail;
}

TEST_F(NoBus, KeyringModeReportsTheUnreachableStore) {
    ConfigDirFixture fx;
    fx.env.set("PELOX_CREDENTIAL_STORE", "keyring");
    store_in_file(fx, {{"dev", "nvpat_file"}});
    // Keyring mode never falls back to the file, even though it holds the token. The failure is
    // Unexpected.
    auto token = resolve_token(session_for(fx, "dev"));
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().exit_code, ExitCode::Unexpected);
    EXPECT_EQ(token.error().message.rfind("the keyring failed: Couldn't access platform secure storage: ", 0), 0u)
        << token.error().message;

    // Forgetting in keyring mode fails before the file is touched.
    TokenStore store{fx.path(), CredentialStoreMode::Keyring};
    auto forgotten = forget_stored_token(store, "dev");
    ASSERT_FALSE(forgotten.ok());
    EXPECT_EQ(forgotten.error().kind, ConfigErrorKind::Keyring);
    EXPECT_TRUE(exists(fx.file("credentials")));
}

TEST_F(NoBus, ForgetInAutoModeCleansTheFile) {
    ConfigDirFixture fx;
    store_in_file(fx, {{"dev", "a"}});
    TokenStore store{fx.path(), CredentialStoreMode::Auto};
    // In auto mode, removing the only token deletes the credentials file. A second call then
    // reports removed as false. keyring_unreachable carries the text that ends the warning.
    const auto forgotten = forget_stored_token(store, "dev");
    ASSERT_TRUE(forgotten.ok());
    EXPECT_TRUE(forgotten->removed);
    // The unreachable keyring is told, not dropped: a token there may remain.
    ASSERT_TRUE(forgotten->keyring_unreachable.has_value());
    EXPECT_EQ(keyring_unreachable_warning(*forgotten),
              "warning: the OS keyring could not be reached; a token stored there may remain: " +
                  *forgotten->keyring_unreachable + "\n");
    EXPECT_FALSE(exists(fx.file("credentials")));
    EXPECT_FALSE(forget_stored_token(store, "dev")->removed);
}

TEST(KeyringEntry, ContextNameLimit) {
    // Context names of up to 513 characters are accepted; 514 is refused with the Keyring kind.
    // The entry label is the context name followed by ".pelox".
    EXPECT_TRUE(keyring_entry_new(std::string(513, 'a')).ok());
    auto entry = keyring_entry_new(std::string(514, 'a'));
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().kind, ConfigErrorKind::Keyring);
    EXPECT_EQ(entry.error().detail, "Attribute 'user' is longer than platform limit of 513 chars");
    EXPECT_EQ(keyring_entry_new("prod")->label, "prod.pelox");
}

TEST(KeyringEntry, LongNameFallsThroughInAutoMode) {
    ConfigDirFixture fx;
    std::string name(514, 'n');
    store_in_file(fx, {{name, "tok"}});
    // In auto mode, a name too long for a keyring entry falls through to the file.
    auto token = require_token(session_for(fx, name));
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token->source, TokenSource::File);

    fx.env.set("PELOX_CREDENTIAL_STORE", "keyring");
    // Keyring mode reports the same length detail behind "the keyring failed: ".
    auto refused = resolve_token(session_for(fx, name));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "the keyring failed: Attribute 'user' is longer than platform limit of 513 chars");
}

TEST(KeyringEntry, TokenLimitIsCheckedBeforeTheStore) {
    KeyringEntry entry = *keyring_entry_new("dev");
    // 1281 UTF-16 code units: 640 characters outside the BMP and one more.
    std::string token;
    for (int i = 0; i < 640; ++i) token += "\xf0\x9f\x98\x80";
    token += "x";
    // 640 characters of two UTF-16 units each make 1280, and the x makes 1281, one over the limit.
    // This error's message is read from text, not detail.
    auto stored = store_token(entry, token);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().text,
              "Attribute 'password encoded as UTF-16' is longer than platform limit of 1280 chars");
}
