// Hostile input against the built program: portal answers too deep or too
// large, local files that cannot be read or never end, stray files beside the
// manifests and the configuration, concurrent runs on one configuration
// directory, tokens in portal messages and traces, standard output that
// cannot be written, and names that are not UTF-8.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "portal_e2e.hpp"
#include "yaml_document.hpp"

namespace pelox::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The one document of a YAML file the program wrote, as JSON.
class RobustnessE2e : public PortalE2e {
protected:
    // Every test starts with a token in the environment, so commands reach the portal without a
    // login; tests that must read a stored token erase it again.
    void SetUp() override { env["PELOX_TOKEN"] = "nvpat_abc"; }

    // The program with its standard output (or input) sent where a shell redirection says.
    ProcessResult pelox_redirected(const std::vector<std::string>& args, const std::string& redirection) {
        // With sh -c, the word after the script becomes $0 and the rest become $@, so `exec "$0"
        // "$@"` replaces the shell with the program and the redirection applies to it; the exit
        // code and standard error seen are then the program's own, not the shell's.
        std::vector<std::string> shell_args = {"-c", "exec \"$0\" \"$@\" " + redirection, pelox_binary()};
        // The program's arguments follow the binary and so arrive as "$@".
        shell_args.insert(shell_args.end(), args.begin(), args.end());
        ProcessOptions opts;
        opts.env = env;
        return run_process("/bin/sh", shell_args, opts);
    }

    // Collects the names of the contexts in the written configuration; as a set, a name written
    // twice counts once and order does not matter in the comparison.
    std::set<std::string> context_names() {
        std::set<std::string> names;
        const nlohmann::json config = single_yaml_document(read_file(config_file()));
        for (const auto& context : config["contexts"]) names.insert(context["name"].get<std::string>());
        return names;
    }
};

TEST_F(RobustnessE2e, AnswersNestedTooDeeplyAreRefused) {
    // One extra pair around 11000 pairs gives a depth of 11001, far past the 512 levels the
    // message names.
    const std::string deep = "[" + std::string(11000, '[') + std::string(11000, ']') + "]";
    portal.on("GET", "/user-api/environments/", CannedAnswer::text(deep, 200, "application/json"));
    // The empty entry is the default table; every format must hit the same refusal, so the depth
    // check comes before any formatting.
    const std::vector<std::vector<std::string>> outputs = {
        {}, {"-o", "json"}, {"-o", "yaml"}, {"-o", "jsonpath={..*}"}};
    for (const auto& output : outputs) {
        std::vector<std::string> args = {"get", "environments"};
        args.insert(args.end(), output.begin(), output.end());
        auto r = pelox(args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        // Empty standard output shows that no part of a result was printed.
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr("the JSON text is nested deeper than 512 levels"));
    }
}

// Announced past the limit, so that it is refused before 128 MiB have to
// cross the connection; the limit on what has arrived is checked in the
// client's own tests.
TEST_F(RobustnessE2e, AnAnswerPastTheSizeLimitStopsAndIsNotRetried) {
    CannedAnswer huge;
    // The first chunk opens an array and every later chunk is 1 MiB of spaces, so the body never
    // becomes valid JSON even if it were read.
    huge.stream = [](std::size_t sent) { return sent == 0 ? std::string("[") : std::string(1 << 20, ' '); };
    // (128 << 20) + 1 = 134217729 bytes, one byte past 128 MiB, so the announced length alone is
    // enough to refuse.
    huge.stream_length = (std::size_t{128} << 20) + 1;
    portal.on("GET", "/user-api/environments/", huge);
    auto r = pelox({"get", "environments"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, StartsWith("error: the portal's answer is larger than 128 MiB"));
    // Exactly one request: a size refusal is final and is not tried again.
    EXPECT_EQ(portal.requests_to("GET", "/user-api/environments/").size(), 1u);
}

TEST_F(RobustnessE2e, LocalFilesThatCannotBeReadOrNeverEndFailCleanly) {
    write_file(dir.file("app.yaml"), "apiVersion: vault.nortavel.dev/v1alpha1\nkind: Secret\nmetadata: {name: db}\n");
    struct Case {
        std::string path;
        std::string error;
    };
    // Reading /proc/self/mem from its start fails with an I/O error, whose system text is carried
    // into the message; /dev/zero reads forever, so only the 32 MiB cap stops it.
    const std::vector<Case> cases = {
        {"/proc/self/mem", "error: cannot read /proc/self/mem: Input/output error\n"},
        {"/dev/zero", "error: cannot read /dev/zero: it is larger than 32 MiB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = pelox({"diff", "-f", c.path});
        // Both failures exit 2, not the exit code of a portal error.
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.error);
    }
    // A pipe is still a manifest input.
    auto piped = pelox({"diff", "-f", "/dev/stdin"}, "apiVersion: nope\n");
    // The manifest text is not valid, so the run may fail, but only on what it says, never on
    // reading the pipe.
    EXPECT_THAT(piped.err, Not(HasSubstr("cannot read")));

    // Standard input is /dev/zero, set through the shell; the token's cap of 1 MiB is far below
    // the manifests' 32 MiB.
    auto token = pelox_redirected({"auth", "login", "--with-token"}, "< /dev/zero");
    EXPECT_EQ(token.exit_code, 2);
    EXPECT_EQ(token.err, "error: cannot read the token from standard input: it is larger than 1 MiB\n");
}

TEST_F(RobustnessE2e, NonRegularFilesInAManifestDirectoryAreSkippedWithAWarning) {
    // The portal already has dev, so the diff of a.yaml finds no changes.
    portal.on_json("GET", "/user-api/environments/", nlohmann::json::parse(R"([{"name": "dev", "slug": "dev"}])"));
    const std::string manifests = dir.file("m");
    std::filesystem::create_directory(manifests);
    write_file(manifests + "/a.yaml",
               "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: dev}\n");
    // A FIFO that no one writes would hold the run forever; so would a
    // device that never ends, only later.
    ASSERT_EQ(::mkfifo((manifests + "/b.yaml").c_str(), 0600), 0);
    // The link leads to a character device; what the name resolves to decides the skip, so it is
    // skipped like the FIFO.
    std::filesystem::create_symlink("/dev/zero", manifests + "/c.yml");
    // Both verbs must skip the same two entries and still exit 0.
    for (const std::string verb : {"diff", "apply"}) {
        SCOPED_TRACE(verb);
        auto r = pelox({verb, "-f", manifests});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        if (verb == "diff") {
            // Only a.yaml is read, so a single unchanged Environment is reported.
            EXPECT_EQ(r.out, "Environment/dev\n  = no changes\n");
        }
        // Each skipped entry gets one warning line, b.yaml's before c.yml's, and nothing else
        // reaches standard error.
        EXPECT_EQ(r.err, "warning: skipping " + manifests + "/b.yaml: it is not a regular file\nwarning: skipping " +
                             manifests + "/c.yml: it is not a regular file\n");
    }
    // A subdirectory with a manifest's name is still an error.
    std::filesystem::create_directory(manifests + "/d.yaml");
    // A directory is not skipped: the read fails with the system's "Is a directory" text and the
    // run exits 2.
    auto subdirectory = pelox({"diff", "-f", manifests});
    EXPECT_EQ(subdirectory.exit_code, 2);
    EXPECT_THAT(subdirectory.err, HasSubstr("error: cannot read " + manifests + "/d.yaml: Is a directory\n"));
}

TEST_F(RobustnessE2e, ConfigurationFilesMustBeRegularFiles) {
    env.erase("PELOX_TOKEN");  // the stored token is read
    // The file store makes the program read its token from the credentials file.
    env["PELOX_CREDENTIAL_STORE"] = "file";
    // The configuration path itself is a link to an endless device.
    std::filesystem::create_symlink("/dev/zero", config_file());
    auto config = pelox({"auth", "token"});
    EXPECT_EQ(config.exit_code, 1);
    // Unlike the manifest case, a configuration file that is not regular exits 1.
    EXPECT_EQ(config.err, "error: cannot read " + config_file() + ": it is not a regular file\n");

    // A symbolic link to a regular file is read as before.
    std::filesystem::remove(config_file());
    write_file(dir.file("real.yaml"),
               "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\n"
               "current-context: work\ncontexts: [{name: work, server: 'https://p'}]\n");
    // A link whose target is regular is followed and read as the configuration.
    std::filesystem::create_symlink(dir.file("real.yaml"), config_file());
    EXPECT_EQ(pelox({"config", "current-context"}).out, "work\n");

    // The configuration is now valid, so this failure can only come from the credentials file.
    std::filesystem::create_symlink("/dev/zero", credentials_file());
    auto credentials = pelox({"auth", "token"});
    EXPECT_EQ(credentials.exit_code, 1);
    EXPECT_EQ(credentials.err, "error: cannot read " + credentials_file() + ": it is not a regular file\n");
}

TEST_F(RobustnessE2e, TemporaryFilesAKilledWriterLeftGoWithTheNextWrite) {
    serve_me(full_user());
    env.erase("PELOX_TOKEN");
    env["PELOX_CREDENTIAL_STORE"] = "file";
    // Leftovers are named after the real file with a leading dot, ".tmp-" and 16 hex digits.
    const std::string credentials_left = dir.file(".credentials.tmp-0123456789abcdef");
    const std::string config_left = dir.file(".config.yaml.tmp-0123456789abcdef");
    // Each leftover holds a token and is made owner-only, like the real files.
    auto leave = [](const std::string& path) {
        write_file(path, "tokens: {dev: nvpat_left}\n");
        ::chmod(path.c_str(), 0600);
    };
    auto exists = [](const std::string& path) { return std::filesystem::exists(path); };

    leave(credentials_left);
    // The login rewrites the credentials file, and that write clears the file's own leftover.
    auto login = pelox({"--context", "dev", "auth", "login", "--with-token"}, "nvpat_new");
    EXPECT_EQ(login.exit_code, 0) << login.err;
    EXPECT_FALSE(exists(credentials_left));

    // Logging out of the last token deletes the file and what was left beside
    // it; the configuration's leftovers are not the credentials file's.
    leave(credentials_left);
    leave(config_left);
    auto logout = pelox({"--context", "dev", "auth", "logout"});
    EXPECT_EQ(logout.exit_code, 0) << logout.err;
    EXPECT_FALSE(exists(credentials_file()));
    EXPECT_FALSE(exists(credentials_left));
    EXPECT_TRUE(exists(config_left));

    // Writing the configuration clears the leftover that the logout left in place.
    auto set = pelox({"config", "set-context", "other", "--server", portal.url()});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_FALSE(exists(config_left));
}

TEST_F(RobustnessE2e, ConcurrentWritersKeepEveryUpdate) {
    serve_me(full_user());
    env["PELOX_CREDENTIAL_STORE"] = "file";
    // 20 context writes and 20 logins, 40 processes at once on one configuration directory.
    constexpr int kRuns = 20;
    // Context writes fill slots 0 to 19 and logins slots 20 to 39, so no two threads write the
    // same element, and the vector is sized before any thread starts.
    std::vector<ProcessResult> results(kRuns * 2);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back([&, i] {
            results[i] = pelox({"config", "set-context", "ctx" + std::to_string(i), "--server", portal.url()});
        });
        threads.emplace_back([&, i] {
            // A login with --context loginN adds that context as well as its token, so both kinds
            // of run write the configuration.
            results[kRuns + i] = pelox({"--context", "login" + std::to_string(i), "auth", "login", "--with-token"},
                                       "nvpat_t" + std::to_string(i));
        });
    }
    // Every thread is joined before any result is read.
    for (auto& thread : threads) thread.join();
    for (const auto& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;

    // Expected: 40 context names (ctx0 to ctx19, login0 to login19) and 20 token keys; an update
    // lost to a concurrent write shows up as a missing name.
    std::set<std::string> expected_contexts;
    std::set<std::string> expected_tokens;
    for (int i = 0; i < kRuns; ++i) {
        expected_contexts.insert("ctx" + std::to_string(i));
        expected_contexts.insert("login" + std::to_string(i));
        expected_tokens.insert("login" + std::to_string(i));
    }
    EXPECT_EQ(context_names(), expected_contexts);
    std::set<std::string> tokens;
    const nlohmann::json credentials = single_yaml_document(read_file(credentials_file()));
    // Tokens are keyed by context name.
    for (const auto& entry : credentials["tokens"].items()) tokens.insert(entry.key());
    EXPECT_EQ(tokens, expected_tokens);
}

TEST_F(RobustnessE2e, AMalformedCredentialsFileIsNeverQuoted) {
    env.erase("PELOX_TOKEN");  // the stored token is read
    env["PELOX_CREDENTIAL_STORE"] = "file";
    write_file(config_file(),
               "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: work\n"
               "contexts: [{name: work, server: '" +
                   portal.url() + "'}]\n");
    // A bare scalar, a scalar under tokens, a list where a token belongs, and a nested map under a
    // key: each is malformed in a different way.
    for (const std::string text : {"nvpat_SECRETSECRET\n", "tokens: nvpat_SECRETSECRET\n",
                                   "tokens: {work: [Opaque-Secret-Words]}\n", "tokens: {\"na_k\": {a: 1}}\n"}) {
        SCOPED_TRACE(text);
        write_file(credentials_file(), text);
        auto r = pelox({"auth", "token"});
        // A malformed store exits 2, and the message gives only a position, never the text found
        // there.
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_THAT(r.err, HasSubstr(" at line 1 column "));
        EXPECT_THAT(r.err, Not(HasSubstr("SECRET")));
        EXPECT_THAT(r.err, Not(HasSubstr("Opaque")));
        EXPECT_THAT(r.err, Not(HasSubstr("na_k")));
    }
}

TEST_F(RobustnessE2e, TheTokenNeverReachesTracesOrPortalMessages) {
    env["PELOX_TOKEN"] = "nvpat_testtoken";
    // The portal's message repeats the token twice, once in quotes and once after an equals sign.
    portal.on("GET", "/user-api/environments/",
              CannedAnswer::json({{"message", "token 'nvpat_testtoken' is expired; sent token=nvpat_testtoken"}}, 401));
    // -vvv traces requests and answers, where the token would otherwise show.
    auto r = pelox({"-vvv", "get", "environments"});
    // A 401 ends with exit 5.
    EXPECT_EQ(r.exit_code, 5);
    // Both occurrences are replaced, and the request id is kept.
    EXPECT_THAT(r.err, HasSubstr("error: token '[REDACTED]' is expired; sent token=[REDACTED] (request id "));
    EXPECT_THAT(r.err, Not(HasSubstr("testtoken")));
}

TEST_F(RobustnessE2e, OutputThatCannotBeWrittenFailsTheCommand) {
    env["PELOX_TOKEN"] = "nvpat_abc";
    const std::vector<std::vector<std::string>> commands = {
        {"auth", "token"}, {"version"}, {"api-resources"}, {"config", "view"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front());
        // Writes to /dev/full fail with ENOSPC, whose system text ends the message.
        auto r = pelox_redirected(args, "> /dev/full");
        // Each of these commands prints to standard output, so each must notice the failed write
        // and exit 1.
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "error: cannot write to standard output: No space left on device\n");
    }
    // A reader that went away is not an error of ours.
    ProcessOptions opts;
    opts.env = env;
    // The harness closes its end of the pipe early, so the program's write meets a reader that is
    // gone.
    opts.close_stdout_early = true;
    auto closed = run_pelox({"auth", "token"}, opts);
    // Exit 0 and a silent standard error: a closed pipe is not reported.
    EXPECT_EQ(closed.exit_code, 0);
    EXPECT_EQ(closed.err, "");
}

TEST_F(RobustnessE2e, NamesThatAreNotUtf8AreRefused) {
    // Neither 0xff nor 0xfe can occur in UTF-8, so the context name is refused.
    auto r = pelox({"config", "set-context", "\xff\xfe", "--server", portal.url()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_THAT(r.err, HasSubstr("is not valid UTF-8"));
    // The refusal comes before any write: no configuration file is created.
    EXPECT_FALSE(std::filesystem::exists(config_file()));
}

}  // namespace
}  // namespace pelox::testing
