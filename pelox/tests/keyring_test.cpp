// Tests against a real Secret Service. They run only inside
// scripts/with-keyring, which starts a private bus and an unlocked keyring
// and sets PELOX_TEST_KEYRING=1.
#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "platform/secret_store.hpp"
#include "session/credential_store.hpp"
#include "session/credentials_file.hpp"
#include "session/token_store.hpp"

#include <libsecret/secret.h>

using namespace pelox;
using namespace pelox::testing;

namespace {

// Fixture for tests that touch the real secret store. SetUp skips unless PELOX_TEST_KEYRING is
// exactly "1", and TearDown erases every context name handed out by name(), so entries left by a
// failed test do not reach the next one.
class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        // Any value other than "1", an empty one included, skips the test; a skip in SetUp also
        // keeps the test body from running.
        const char* flag = std::getenv("PELOX_TEST_KEYRING");
        if (flag == nullptr || std::string(flag) != "1")
            GTEST_SKIP() << "no test keyring (run under scripts/with-keyring)";
    }
    // Every test uses its own context names and removes them again.
    void TearDown() override {
        // The result is discarded. A name the test already erased makes this erase report NoEntry
        // (see StoreReadReplaceErase), and that must not disturb teardown.
        for (const std::string& name : used_) (void)platform_secret_erase(kCredentialService, name);
    }
    // Joins base and the current test's name, so name("prod") in StoreReadReplaceErase gives
    // "prod-StoreReadReplaceErase". Tests that share one keyring never collide, and the name is
    // recorded for TearDown.
    std::string name(const std::string& base) {
        used_.push_back(base + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        return used_.back();
    }

private:
    // Every name given out by name(), in order. A repeated name only costs an extra erase.
    std::vector<std::string> used_;
};

// Builds a Session on the fixture's config directory with the default config. require_token then
// resolves the token for `context` from the credentials file written there or from the keyring.
Session session_for(const ConfigDirFixture& fx, const std::string& context) {
    Session session;
    session.config_dir = fx.path();
    session.config = config_default();
    session.context = context;
    return session;
}

}  // namespace

// Covers one entry's whole life. It starts absent, is stored, is overwritten with a non-ASCII
// token, is read through both read_token and keyring_get_token, and is erased; a second erase
// reports NoEntry.
TEST_F(Keyring, StoreReadReplaceErase) {
    KeyringEntry entry = *keyring_entry_new(name("prod"));
    EXPECT_EQ(read_token(entry).error().kind, KeyringFailureKind::NoEntry);
    EXPECT_EQ(read_token(entry).error().text, "No matching entry found in secure storage");

    ASSERT_TRUE(store_token(entry, "nvpat_first").ok());
    EXPECT_EQ(*read_token(entry), "nvpat_first");
    ASSERT_TRUE(store_token(entry, "nvpat_sécond").ok());
    EXPECT_EQ(*read_token(entry), "nvpat_sécond");
    // keyring_get_token looks up by the entry's user alone and yields a nested value. The outer
    // level is the call's result, and the inner one tests false once nothing is stored, as the
    // last check shows.
    EXPECT_EQ(**keyring_get_token(entry.user), "nvpat_sécond");

    ASSERT_TRUE(erase_token(entry).ok());
    EXPECT_EQ(read_token(entry).error().kind, KeyringFailureKind::NoEntry);
    // Erasing an entry that is already gone is an error of kind NoEntry, not a silent success.
    EXPECT_EQ(erase_token(entry).error().kind, KeyringFailureKind::NoEntry);
    EXPECT_FALSE(*keyring_get_token(entry.user));
}

// name("a") and name("a ") give names that differ by one blank only, yet they must stay separate
// entries. An empty token is stored and read back as a real value rather than counting as absent.
TEST_F(Keyring, ContextsAreSeparateAndEmptyTokensCount) {
    KeyringEntry a = *keyring_entry_new(name("a"));
    KeyringEntry b = *keyring_entry_new(name("a "));
    ASSERT_TRUE(store_token(a, "").ok());
    ASSERT_TRUE(store_token(b, "tok-b").ok());
    EXPECT_EQ(*read_token(a), "");
    EXPECT_EQ(*read_token(b), "tok-b");
    ASSERT_TRUE(erase_token(a).ok());
    // Erasing a leaves b's token in place.
    EXPECT_EQ(*read_token(b), "tok-b");
}

// In the default mode the credentials file supplies the token until the keyring holds one for the
// same context. From then on the keyring wins, and PELOX_CREDENTIAL_STORE=file turns resolution
// back to the file.
TEST_F(Keyring, ResolutionPrefersTheKeyringInAutoMode) {
    ConfigDirFixture fx;
    std::string context = name("dev");
    CredentialsFile file;
    file.tokens[context] = "from-file";
    ASSERT_TRUE(write_credentials(fx.path(), file).ok());

    // No keyring entry exists yet, so the file is the source.
    auto before = require_token(session_for(fx, context));
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(before->source, TokenSource::File);

    ASSERT_TRUE(store_token(*keyring_entry_new(context), "from-keyring").ok());
    auto after = require_token(session_for(fx, context));
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->token, "from-keyring");
    EXPECT_EQ(after->source, TokenSource::Keyring);

    // The keyring entry still exists here, so this shows that file mode does not look at it.
    fx.env.set("PELOX_CREDENTIAL_STORE", "file");
    EXPECT_EQ(require_token(session_for(fx, context))->token, "from-file");
}

// In keyring mode a token held only in the file is not used, and resolution fails with
// ExitCode::Denied.
TEST_F(Keyring, KeyringModeIgnoresTheFile) {
    ConfigDirFixture fx;
    fx.env.set("PELOX_CREDENTIAL_STORE", "keyring");
    std::string context = name("only-file");
    CredentialsFile file;
    file.tokens[context] = "from-file";
    ASSERT_TRUE(write_credentials(fx.path(), file).ok());
    auto token = require_token(session_for(fx, context));
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().exit_code, ExitCode::Denied);
}

// forget_stored_token reports removed when either store held the token and false when neither did.
// The credentials file is deleted once its last token goes.
TEST_F(Keyring, ForgetRemovesFromBothStores) {
    ConfigDirFixture fx;
    std::string only_keyring = name("k"), only_file = name("f"), neither = name("n");
    ASSERT_TRUE(store_token(*keyring_entry_new(only_keyring), "t").ok());
    CredentialsFile file;
    file.tokens[only_file] = "t";
    ASSERT_TRUE(write_credentials(fx.path(), file).ok());

    TokenStore store{fx.path(), CredentialStoreMode::Auto};
    EXPECT_TRUE(forget_stored_token(store, only_keyring)->removed);
    EXPECT_FALSE(*keyring_get_token(only_keyring));
    EXPECT_TRUE(forget_stored_token(store, only_file)->removed);
    // Removing the file's only token removes the credentials file itself rather than leaving it
    // empty.
    EXPECT_FALSE(exists(fx.file("credentials")));
    EXPECT_FALSE(forget_stored_token(store, neither)->removed);

    // File mode leaves the credential store alone.
    ASSERT_TRUE(store_token(*keyring_entry_new(only_keyring), "t").ok());
    // File mode does not touch the keyring. removed is false although a keyring entry exists, and
    // that entry survives.
    TokenStore file_only{fx.path(), CredentialStoreMode::File};
    EXPECT_FALSE(forget_stored_token(file_only, only_keyring)->removed);
    EXPECT_TRUE(*keyring_get_token(only_keyring));
}

// A locked keyring must never bring up an unlock prompt: the store counts as
// out of reach. Runs in its own keyring session (it leaves the keyring
// locked), when PELOX_TEST_KEYRING_LOCK=1 as well.
TEST(KeyringLocked, CountsAsNoStorageAccess) {
    // Any set value of the two variables is enough here, unlike the fixture's exact "1".
    if (!std::getenv("PELOX_TEST_KEYRING") || !std::getenv("PELOX_TEST_KEYRING_LOCK"))
        GTEST_SKIP() << "needs its own test keyring (PELOX_TEST_KEYRING_LOCK=1)";
    ConfigDirFixture fx;
    // A fixed name that nothing erases, because this test is not part of the Keyring fixture.
    KeyringEntry entry = *keyring_entry_new("locked-ctx");
    ASSERT_TRUE(store_token(entry, "before-lock").ok());

    GError* error = nullptr;
    // Locks every collection of the service directly through libsecret, so the code under test
    // meets a locked store. The locked count must be positive, or the checks below would test an
    // unlocked keyring.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr);
    GList* collections = secret_service_get_collections(service);
    gint locked_count = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    ASSERT_GT(locked_count, 0);

    // All three operations must fail alike, with NoStorageAccess and a text that starts with the
    // fixed prefix; rfind(prefix, 0) == 0 is a starts-with check.
    for (auto failure : {read_token(entry).error(), erase_token(entry).error(), store_token(entry, "x").error()}) {
        EXPECT_EQ(failure.kind, KeyringFailureKind::NoStorageAccess) << failure.text;
        EXPECT_EQ(failure.text.rfind("Couldn't access platform secure storage: ", 0), 0u) << failure.text;
    }

    CredentialsFile file;
    file.tokens["locked-ctx"] = "from-file";
    ASSERT_TRUE(write_credentials(fx.path(), file).ok());
    Session session = session_for(fx, "locked-ctx");
    // In the default mode a keyring that cannot be reached falls back to the file's token. In
    // keyring mode the same state fails with ExitCode::Unexpected, unlike the Denied seen when the
    // keyring is reachable but has no entry.
    EXPECT_EQ(require_token(session)->token, "from-file");
    fx.env.set("PELOX_CREDENTIAL_STORE", "keyring");
    EXPECT_EQ(require_token(session).error().exit_code, ExitCode::Unexpected);
}
