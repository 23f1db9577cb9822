// The `config` verbs and the configuration and credentials files, through the
// built program with PELOX_CONFIG_DIR in a temporary directory. No session
// bus is given to the program, so the credential store is out of reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "process.hpp"
#include "yaml_texts.hpp"

using namespace pelox::testing;

namespace {

class ConfigE2e : public ::testing::Test {
protected:
    TempDir home;
    TempDir dir;
    std::map<std::string, std::string> env = [this] {
        auto e = base_env(home.path());
        e["PELOX_CONFIG_DIR"] = dir.path();
        return e;
    }();

    ProcessResult pelox(const std::vector<std::string>& args) {
        ProcessOptions opts;
        opts.env = env;
        return run_pelox(args, opts);
    }
    std::string config_file() { return dir.file("config.yaml"); }
    std::string credentials_file() { return dir.file("credentials"); }
    void write_config(const std::string& text) { write_file(config_file(), text); }
};

const char* kTwoContexts =
    "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: prod\ncontexts:\n"
    "- name: prod\n  server: https://prod.example\n  user: ann\n  protected: true\n"
    "- name: dev\n  server: http://localhost:8080\n  environment: staging\n";

unsigned mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(ConfigE2e, MissingAndBlankFilesAreTheDefault) {
    for (const char* text : {static_cast<const char*>(nullptr), "", "\n   \n"}) {
        if (text) write_config(text);
        auto r = pelox({"config", "view", "-o", "json"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out,
                  "{\n  \"apiVersion\": \"config.nortavel.dev/v1alpha1\",\n  \"kind\": \"Config\",\n"
                  "  \"contexts\": []\n}\n");
        auto table = pelox({"config", "get-contexts"});
        EXPECT_EQ(table.exit_code, 0);
        EXPECT_EQ(table.out, "CURRENT   NAME   SERVER   USER   ENVIRONMENT\n");
        EXPECT_EQ(pelox({"config", "get-contexts", "-o", "json"}).out, "[]\n");
    }
}

TEST_F(ConfigE2e, BrokenFilesStopEveryVerb) {
    struct Case {
        const char* text;
        const char* detail;
    };
    const Case cases[] = {
        {"apiVersion: [unclosed\n", ""},
        {"# only a comment\n", "missing field `apiVersion`"},
        {"apiVersion: x\nkind: Config\n---\napiVersion: x\nkind: Config\n", "more than one document"},
        {"apiVersion: x\nkind: Settings\n", "kind is 'Settings', expected 'Config'"},
        {"apiVersion: x\nkind: Config\ncontexts:\n- {name: a, server: s, protected: yes}\n", "boolean"},
        {"apiVersion: x\nkind: Config\nkind: Config\n", "duplicate field `kind`"},
    };
    for (const Case& c : cases) {
        write_config(c.text);
        for (auto args : std::vector<std::vector<std::string>>{
                 {"config", "view"}, {"config", "set-context", "x", "--server", "https://x"}}) {
            auto r = pelox(args);
            EXPECT_EQ(r.exit_code, 2) << c.text;
            EXPECT_EQ(r.err.rfind("error: " + config_file() + " is not valid: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.detail), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(read_file(config_file()), c.text);
    }
    write_config("kind: \xff\n");
    auto unreadable = pelox({"config", "view"});
    EXPECT_EQ(unreadable.exit_code, 1);
    EXPECT_EQ(unreadable.err.rfind("error: cannot read " + config_file() + ": ", 0), 0u) << unreadable.err;
}

// YAML allows no NUL byte: a file holding one is refused whole, by every
// verb, and never read up to the NUL and then written back without the rest.
TEST_F(ConfigE2e, NulByteStopsEveryVerbAndTheFileStays) {
    const std::string two_contexts = kTwoContexts;
    const std::string before_dev = "- name: dev\n";
    const std::string texts[] = {
        std::string(two_contexts).insert(two_contexts.find(before_dev), 1, '\0'),
        std::string(two_contexts).insert(two_contexts.find(".example"), 1, '\0'),
        std::string(1, '\0') + two_contexts,
        two_contexts + std::string(1, '\0'),
    };
    const std::vector<std::vector<std::string>> verbs = {
        {"config", "get-contexts"},       {"config", "view"},
        {"config", "current-context"},    {"config", "set-context", "x", "--server", "https://x"},
        {"config", "use-context", "dev"}, {"config", "delete-context", "prod"}};
    for (const std::string& text : texts) {
        write_config(text);
        for (const auto& args : verbs) {
            SCOPED_TRACE(args[1]);
            auto r = pelox(args);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "error: cannot read " + config_file() + ": the file holds a NUL byte\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(read_file(config_file()), text);
        }
    }
}

// A config.yaml that makes the YAML library hold back every token it reads
// (nodes on line after line with nothing between them, nested lists, or one
// long line of them) is refused, once the library would hold more than a
// config.yaml may take or at the long line, and stays as it is; so is one
// with more %TAG directives before a document than the library compares
// quickly (here on one line but for NEL, which ends lines under YAML 1.1).
TEST_F(ConfigE2e, FileThatTheYamlLibraryWouldHoldWholeIsRefused) {
    std::string nodes;
    for (int i = 0; i < 60'000; ++i) nodes += "\"a\"\n";
    std::string nested;
    for (int i = 0; i < 3; ++i) nested += "  " + std::string(60'000, '[') + "\n";
    std::string tags = "%YAML 01.1\n";
    for (int i = 0; i < 3'000; ++i) tags += "%TAG !t" + std::to_string(i) + "! x:y\u0085";
    const struct {
        std::string text;
        std::string fault;
    } rows[] = {
        {nodes, "missing document start at line 2 column 2"},
        {"kind: Config\ncontexts:\n" + nested,
         "reading on from here takes the YAML library more than 32 MiB of memory; write long or deeply nested flow "
         "collections as block collections at line 3 column 3"},
        // A comment before the lists is no node: the refusal is placed at the lists.
        {"kind: Config\ncontexts: # c\n" + nested,
         "reading on from here takes the YAML library more than 32 MiB of memory; write long or deeply nested flow "
         "collections as block collections at line 3 column 3"},
        {"kind: Config\n" + std::string(70'000, '[') + "\n",
         "the line is longer than 65536 bytes; break it across lines at line 2 column 1"},
        {tags + "\n--- {kind: Config}\n", "more than 100 %TAG directives before a document at line 102 column 1"},
    };
    for (const auto& row : rows) {
        write_config(row.text);
        auto r = pelox({"config", "get-contexts"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "error: " + config_file() + " is not valid: " + row.fault + "\n");
        EXPECT_EQ(read_file(config_file()), row.text);
    }
}

// A config.yaml or credentials file that uses a large node again and again
// through an alias is refused, naming the file and the bound, before the
// copies are made, and stays as it is.
TEST_F(ConfigE2e, AliasesPastTheReadersBoundsAreRefusedAndTheFilesStay) {
    const std::string server = yaml_block_lines(480'000, 4);
    const std::string config =
        std::string(kTwoContexts) + "- &c\n  name: big\n  server: |\n" + server + repeated("- *c\n", 300);
    std::string credentials = "tokens:\n  prod: &t |\n" + server;
    for (int i = 0; i < 300; ++i) credentials += fmt::format("  c{}: *t\n", i);
    const std::string text_bound =
        " is not valid: the documents hold more than 4194304 bytes of text (an alias counts each time it is used)\n";

    const struct {
        std::string file;
        std::string text;
        std::vector<std::string> args;
    } rows[] = {
        {config_file(), config, {"config", "get-contexts"}},
        {config_file(), config, {"config", "set-context", "x", "--server", "https://x"}},
        {credentials_file(), credentials, {"--context", "prod", "auth", "token"}},
        {credentials_file(), credentials, {"--context", "prod", "auth", "logout"}},
        {credentials_file(), credentials, {"config", "delete-context", "dev"}},
    };
    env["PELOX_CREDENTIAL_STORE"] = "file";
    for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(row.args, " ")));
        write_config(kTwoContexts);
        std::filesystem::remove(credentials_file());
        write_file(row.file, row.text);
        auto r = pelox(row.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "error: " + row.file + text_bound);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(row.file), row.text);
        if (row.file != config_file()) {
            EXPECT_EQ(read_file(config_file()), kTwoContexts);
        }
    }
}

TEST_F(ConfigE2e, NoConfigurationDirectory) {
    env.erase("PELOX_CONFIG_DIR");
    env.erase("HOME");
    auto r = pelox({"config", "view"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: no configuration directory: set PELOX_CONFIG_DIR or HOME\n");

    // HOME alone gives $HOME/.config/pelox, created on the first write.
    env["HOME"] = home.path();
    auto created = pelox({"config", "set-context", "a", "--server", "https://a"});
    EXPECT_EQ(created.exit_code, 0) << created.err;
    EXPECT_TRUE(std::filesystem::exists(home.file(".config/pelox/config.yaml")));
    EXPECT_EQ(mode_of(home.file(".config/pelox")), 0700u);

    // An empty PELOX_CONFIG_DIR counts as unset; an absolute XDG_CONFIG_HOME is used.
    env["PELOX_CONFIG_DIR"] = "";
    env["XDG_CONFIG_HOME"] = dir.file("xdg");
    EXPECT_EQ(pelox({"config", "set-context", "b", "--server", "https://b"}).exit_code, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("xdg/pelox/config.yaml")));
}

TEST_F(ConfigE2e, SetContextTakesTheServerOnlyFromTheFlag) {
    env["PELOX_SERVER"] = "https://from-env";
    auto from_env = pelox({"config", "set-context", "prod"});
    EXPECT_EQ(from_env.exit_code, 2);
    EXPECT_EQ(from_env.err, "error: context 'prod' is new: pass --server\n");
    EXPECT_FALSE(std::filesystem::exists(config_file()));

    auto created = pelox({"config", "set-context", "prod", "--server", "https://p.example"});
    EXPECT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(created.err, "Context \"prod\" created.\n");
    EXPECT_EQ(created.out, "");
    EXPECT_EQ(mode_of(config_file()), 0600u);

    auto second = pelox({"--server=https://d.example", "config", "set-context", "dev", "--environment", "stage"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(pelox({"config", "current-context"}).out, "prod\n");

    auto modified = pelox({"config", "set-context", "dev", "--use", "--allow-orders", "false", "--protected"});
    EXPECT_EQ(modified.err, "Context \"dev\" modified.\n");
    auto json = pelox({"config", "get-contexts", "-o", "json"});
    EXPECT_EQ(json.out,
              "[\n  {\n    \"name\": \"prod\",\n    \"server\": \"https://p.example\"\n  },\n"
              "  {\n    \"name\": \"dev\",\n    \"server\": \"https://d.example\",\n    \"environment\": \"stage\",\n"
              "    \"protected\": true,\n    \"allow_orders\": false\n  }\n]\n");
    EXPECT_EQ(pelox({"config", "current-context"}).out, "dev\n");

    // The server is checked with the client's URL policy but stored as given.
    const std::string before = read_file(config_file());
    auto insecure = pelox({"config", "set-context", "prod", "--server", "http://portal.example"});
    EXPECT_EQ(insecure.exit_code, 2);
    EXPECT_EQ(insecure.err.rfind("error: ", 0), 0u);
    EXPECT_EQ(insecure.err.find("hint:"), std::string::npos);
    EXPECT_EQ(read_file(config_file()), before);
    EXPECT_EQ(pelox({"config", "set-context", "prod", "--server", "HTTPS://P.example"}).exit_code, 0);
    EXPECT_NE(read_file(config_file()).find("HTTPS://P.example"), std::string::npos);

    auto blank = pelox({"config", "set-context", "  ", "--server", "https://x"});
    EXPECT_EQ(blank.exit_code, 2);
    EXPECT_EQ(blank.err, "error: the context name must not be empty\n");
}

TEST_F(ConfigE2e, UseGetCurrentAndView) {
    write_config(kTwoContexts);
    auto table = pelox({"config", "get-contexts"});
    EXPECT_EQ(table.out,
              "CURRENT   NAME   SERVER                  USER   ENVIRONMENT\n"
              "*         prod   https://prod.example    ann\n"
              "          dev    http://localhost:8080          staging\n");

    auto missing = pelox({"config", "use-context", " dev "});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "error: context ' dev ' does not exist\nhint: list them with `pelox config get-contexts`\n");

    auto switched = pelox({"config", "use-context", "dev"});
    EXPECT_EQ(switched.exit_code, 0);
    EXPECT_EQ(switched.err, "Switched to context \"dev\".\n");
    // --context does not change what current-context prints.
    EXPECT_EQ(pelox({"--context", "prod", "config", "current-context"}).out, "dev\n");

    auto view = pelox({"config", "view", "-o", "json"});
    EXPECT_EQ(view.out,
              "{\n  \"apiVersion\": \"config.nortavel.dev/v1alpha1\",\n  \"kind\": \"Config\",\n"
              "  \"current-context\": \"dev\",\n  \"contexts\": [\n"
              "    {\n      \"name\": \"prod\",\n      \"server\": \"https://prod.example\",\n"
              "      \"user\": \"ann\",\n      \"protected\": true\n    },\n"
              "    {\n      \"name\": \"dev\",\n      \"server\": \"http://localhost:8080\",\n"
              "      \"environment\": \"staging\"\n    }\n  ]\n}\n");
    // The YAML view is exactly what the file now holds.
    auto yaml = pelox({"config", "view"});
    EXPECT_EQ(yaml.exit_code, 0);
    EXPECT_EQ(yaml.out, read_file(config_file()));
    auto yaml_list = pelox({"config", "get-contexts", "-o", "yaml"});
    EXPECT_EQ(yaml_list.exit_code, 0);
    EXPECT_NE(yaml_list.out.find("localhost:8080"), std::string::npos);
}

// An empty block scalar in a context ends before the next key of the
// context, which stays its own: the context stays protected.
// Block scalars that the YAML library reads wrong by itself: an empty one
// keeps the keys after it, and one whose text stands left of its indicator
// keeps its text.
TEST_F(ConfigE2e, BlockScalarsReadAsWrittenAndKeepTheKeysAfterThem) {
    const struct {
        const char* name;
        const char* environment;  // the lines that write it
        const char* shown;        // as JSON
    } rows[] = {
        {"empty", "  environment: |\n", "\"\""},
        {"text_left_of_the_indicator", "  environment:\n      &e |\n    # staging\n", "\"# staging\\n\""},
    };
    for (const auto& row : rows) {
        write_config(std::string("apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: prod\n"
                                 "contexts:\n- name: prod\n  server: https://prod.example\n") +
                     row.environment + "  protected: true\n");
        auto view = pelox({"config", "view", "-o", "json"});
        EXPECT_EQ(view.exit_code, 0) << row.name << ": " << view.err;
        EXPECT_EQ(view.out, std::string("{\n  \"apiVersion\": \"config.nortavel.dev/v1alpha1\",\n  \"kind\": "
                                        "\"Config\",\n  \"current-context\": \"prod\",\n  \"contexts\": [\n    {\n"
                                        "      \"name\": \"prod\",\n      \"server\": \"https://prod.example\",\n"
                                        "      \"environment\": ") +
                                row.shown + ",\n      \"protected\": true\n    }\n  ]\n}\n")
            << row.name;
    }
}

TEST_F(ConfigE2e, DeleteContextAndItsTokenInEveryStoreMode) {
    const std::string tokens = "tokens:\n  prod: nvpat_p\n  dev: nvpat_d\n";
    write_config(kTwoContexts);
    write_file(credentials_file(), tokens);

    // An invalid mode fails after the configuration was saved.
    env["PELOX_CREDENTIAL_STORE"] = "Keyring";
    auto bad_mode = pelox({"config", "delete-context", "prod"});
    EXPECT_EQ(bad_mode.exit_code, 2);
    EXPECT_EQ(bad_mode.err,
              "error: PELOX_CREDENTIAL_STORE is not valid: 'Keyring' is not one of auto, keyring, file\n");
    EXPECT_EQ(pelox({"config", "current-context"}).exit_code, 1);
    EXPECT_EQ(read_file(credentials_file()), tokens);

    // Keyring mode without a reachable store fails and leaves the file alone.
    write_config(kTwoContexts);
    env["PELOX_CREDENTIAL_STORE"] = " keyring ";
    auto keyring = pelox({"config", "delete-context", "prod"});
    EXPECT_EQ(keyring.exit_code, 1);
    EXPECT_EQ(keyring.err.rfind("error: the keyring failed: Couldn't access platform secure storage: ", 0), 0u)
        << keyring.err;
    EXPECT_EQ(read_file(credentials_file()), tokens);

    // Auto mode falls through to the file, and says that the keyring could
    // not be asked.
    write_config(kTwoContexts);
    env.erase("PELOX_CREDENTIAL_STORE");
    auto automatic = pelox({"config", "delete-context", "prod"});
    EXPECT_EQ(automatic.exit_code, 0) << automatic.err;
    EXPECT_EQ(automatic.err.rfind("warning: the OS keyring could not be reached; a token stored there may remain: "
                                  "Couldn't access platform secure storage: ",
                                  0),
              0u)
        << automatic.err;
    EXPECT_TRUE(automatic.err.ends_with("\nDeleted context \"prod\" and its stored token.\n")) << automatic.err;
    EXPECT_EQ(std::count(automatic.err.begin(), automatic.err.end(), '\n'), 2) << automatic.err;
    EXPECT_EQ(mode_of(credentials_file()), 0600u);
    EXPECT_EQ(read_file(credentials_file()).find("prod"), std::string::npos);

    // File mode: the last token goes, and the file with it.
    env["PELOX_CREDENTIAL_STORE"] = "file";
    auto file = pelox({"config", "delete-context", "dev"});
    EXPECT_EQ(file.exit_code, 0) << file.err;
    EXPECT_FALSE(std::filesystem::exists(credentials_file()));
    EXPECT_EQ(pelox({"config", "get-contexts", "-o", "json"}).out, "[]\n");

    auto gone = pelox({"config", "delete-context", "dev"});
    EXPECT_EQ(gone.exit_code, 2);
    EXPECT_EQ(gone.err, "error: context 'dev' does not exist\n");
}

TEST_F(ConfigE2e, NoSessionBusNeverHangs) {
    write_config(kTwoContexts);
    write_file(credentials_file(), "tokens:\n  prod: nvpat_p\n");
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir.file("no-such-bus");
    auto r = pelox({"config", "delete-context", "prod"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(credentials_file()));
}

TEST_F(ConfigE2e, FailedWriteLeavesTheOldFile) {
    write_config(kTwoContexts);
    const std::string before = read_file(config_file());
    // No file may grow: every write of the program fails.
    ProcessOptions opts;
    opts.env = env;
    auto r = run_process(
        "/bin/sh",
        {"-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"", pelox_binary(), "config", "use-context", "dev"}, opts);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("error: cannot write " + config_file() + ": ", 0), 0u) << r.err;
    EXPECT_EQ(read_file(config_file()), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.yaml"});
}

// Inside scripts/with-keyring the program reaches a real Secret Service.
TEST_F(ConfigE2e, KeyringModeWithARealKeyring) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!std::getenv("PELOX_TEST_KEYRING") || bus == nullptr) GTEST_SKIP() << "no test keyring";
    env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    env["PELOX_CREDENTIAL_STORE"] = "keyring";
    write_config(kTwoContexts);
    write_file(credentials_file(), "tokens:\n  prod: nvpat_p\n");
    // No keyring entry: the verb succeeds, and the file copy goes too.
    auto r = pelox({"config", "delete-context", "prod"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "Deleted context \"prod\" and its stored token.\n");
    EXPECT_FALSE(std::filesystem::exists(credentials_file()));
}
