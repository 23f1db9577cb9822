// The command line end to end: help, usage errors, version, globals and the
// way a failed command ends.
#include <gtest/gtest.h>

#include "process.hpp"
#include "yaml_to_json.hpp"
#include "yaml_tree.hpp"

using namespace pelox::testing;

namespace {

// A fresh temporary home and config directory for each instance. Calling it runs the built program
// with these options, which tests may change before a call.
struct Pelox {
    TempDir home;
    ProcessOptions options;
    Pelox() {
        options.env = base_env(home.path());
        options.env["PELOX_CONFIG_DIR"] = home.file("config");
    }
    ProcessResult operator()(const std::vector<std::string>& args) const { return run_pelox(args, options); }
};

// Joins the arguments with single spaces for trace output, so {"help", "get"} gives "help get".
std::string join_args(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

}  // namespace

TEST(CliE2E, HelpAndVersionPrintOnStdoutAndExitZero) {
    Pelox pelox;
    // Help and version flags work at the root, after a verb and after a nested subcommand.
    const std::vector<std::vector<std::string>> cases = {{"--help"},
                                                         {"-h"},
                                                         {"help"},
                                                         {"help", "get"},
                                                         {"get", "--help"},
                                                         {"create", "secret", "k8s", "-h"},
                                                         {"-V"},
                                                         {"--version"},
                                                         {"get", "--version"},
                                                         {"config", "set-context", "--help"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(join_args(args));
        auto r = pelox(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_FALSE(r.out.empty());
        // Help and version go to stdout only.
        EXPECT_EQ(r.err, "");
    }
    // "help get" and "get --help" give the same text, and --version after a verb prints the root
    // version.
    EXPECT_EQ(pelox({"help", "get"}).out, pelox({"get", "--help"}).out);
    EXPECT_EQ(pelox({"get", "--version"}).out, pelox({"--version"}).out);
    EXPECT_EQ(pelox({"-V"}).out, "pelox 0.1.0\n");
    auto root = pelox({"--help"});
    // The root help does not list the "__reference" command.
    EXPECT_EQ(root.out.find("__reference"), std::string::npos);
}

TEST(CliE2E, MissingVerbOrSubVerbShowsHelpOnStderrWithExitTwo) {
    Pelox pelox;
    // A missing verb, or a group given without its subcommand, prints help to stderr instead of
    // running anything.
    const std::vector<std::vector<std::string>> cases = {{},         {"config"},           {"auth"},
                                                         {"create"}, {"create", "secret"}, {"create", "facet"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(join_args(args));
        auto r = pelox(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: pelox"), std::string::npos);
        EXPECT_NE(r.err.find("Commands:"), std::string::npos);
    }
    // The root help includes the program description, and config's help lists its subcommands.
    EXPECT_NE(pelox({}).err.find("Manage Nortavel environments"), std::string::npos);
    EXPECT_NE(pelox({"config"}).err.find("set-context"), std::string::npos);
}

TEST(CliE2E, UsageErrorsExitTwoWithMessageAndUsage) {
    Pelox pelox;
    // The cases are an unknown verb, an unknown flag, missing arguments, an unsupported output
    // format, an unknown shell, a flag value that is not a boolean, an invalid version number, a
    // repeated flag, a global given twice, and a flag with no value.
    const std::vector<std::vector<std::string>> cases = {
        {"bogus"},
        {"get", "facets", "--bogus"},
        {"get"},
        {"release", "shop-api"},
        {"version", "-o", "table"},
        {"completion", "sh"},
        {"config", "set-context", "prod", "--allow-orders", "yes"},
        {"rotate", "secret", "db", "--restore-version", "010x"},
        {"build", "shop-api", "--wait", "--wait"},
        {"--context", "a", "version", "--context", "b"},
        {"--context"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(join_args(args));
        auto r = pelox(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        // The error line comes first, and the usage text follows it.
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nUsage: pelox"), std::string::npos) << r.err;
    }
}

TEST(CliE2E, VersionRecords) {
    Pelox pelox;
    auto plain = pelox({"version"});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.out, "Client Version: 0.1.0\nGit Commit:     unknown\nPlatform:       x86_64-unknown-linux-gnu\n");

    auto json = pelox({"version", "-o", "json"});
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(json.out,
              "{\n"
              "  \"clientVersion\": {\n"
              "    \"version\": \"0.1.0\",\n"
              "    \"gitCommit\": \"unknown\",\n"
              "    \"platform\": \"x86_64-unknown-linux-gnu\"\n"
              "  }\n"
              "}\n");

    auto yaml = pelox({"version", "-o", "yaml"});
    EXPECT_EQ(yaml.exit_code, 0);
    // The version is quoted in YAML so that it reads back as text, not as a number.
    EXPECT_EQ(yaml.out,
              "clientVersion:\n"
              "  version: '0.1.0'\n"
              "  gitCommit: unknown\n"
              "  platform: x86_64-unknown-linux-gnu\n");
    // Parses the YAML output twice: as JSON values, and as a tree that keeps each scalar's tag.
    auto stream = pelox::parse_yaml_stream(yaml.out);
    ASSERT_TRUE(stream.ok()) << stream.error().message();
    const auto documents = pelox::yaml_stream_to_json(yaml.out);
    ASSERT_TRUE(documents.ok());
    EXPECT_EQ(documents->at(0)["clientVersion"]["version"], "0.1.0");
    // The first member of the first document is clientVersion, and its first member is version.
    const pelox::YamlNode* client = stream->documents.at(0)->members.at(0).second;
    // The "!" tag marks a quoted scalar, which a YAML reader resolves as a string.
    EXPECT_EQ(client->members.at(0).second->tag, "!") << "a version is text, never a number";
    EXPECT_EQ(documents->at(0)["clientVersion"]["platform"], "x86_64-unknown-linux-gnu");
}

TEST(CliE2E, ClosedStdoutStillSucceeds) {
    Pelox pelox;
    // stdout is closed before the program writes, and the commands must still exit 0.
    pelox.options.close_stdout_early = true;
    EXPECT_EQ(pelox({"version"}).exit_code, 0);
    EXPECT_EQ(pelox({"--help"}).exit_code, 0);
}

TEST(CliE2E, GlobalsAreAcceptedAtEveryLevel) {
    // A parsed command line gets as far as the session: no token, exit 5,
    // for the context that the given --context selected.
    Pelox pelox;
    // PELOX_CONTEXT supplies the context whenever --context is absent.
    pelox.options.env["PELOX_CONTEXT"] = "staging";
    pelox.options.env["PELOX_SERVER"] = "http://127.0.0.1:9";
    // Global options may come before the verb, between verbs or after arguments, and -v may
    // repeat. Each case names the context expected in the error.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"get", "facets", "--context", "prod"}, "prod"},
        {{"--context", "prod", "get", "facets"}, "prod"},
        {{"-vvv", "get", "facets"}, "staging"},
        {{"get", "-v", "facets", "-v", "--server", "http://127.0.0.1:1"}, "staging"},
        {{"create", "--context", "x", "secret", "-v", "k8s", "db", "--account", "--generate", "password", "--server",
          "http://127.0.0.1:1"},
         "x"},
    };
    for (const auto& [args, context] : cases) {
        SCOPED_TRACE(join_args(args));
        auto r = pelox(args);
        // Exit 5 shows that parsing succeeded and the run only failed for lack of a token.
        EXPECT_EQ(r.exit_code, 5) << r.err;
        EXPECT_EQ(r.err, "error: not logged in\nhint: run `pelox auth login --with-token` for context '" + context +
                             "', or set PELOX_TOKEN\n");
    }
}

TEST(CliE2E, RegistryServerIsNeverTakenFromPortalServer) {
    Pelox pelox;
    pelox.options.env["PELOX_SERVER"] = "https://portal.example";
    // The --server before "create" is the global portal server, so the docker-registry command
    // still lacks its own required --server and exits 2.
    auto r = pelox({"--server", "https://portal.example", "create", "secret", "docker-registry", "ghcr", "--account"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--server <SERVER>"), std::string::npos) << r.err;
}

TEST(CliE2E, FailedCommandPrintsErrorLine) {
    Pelox pelox;
    // With no server in the environment or config, the command fails with exit 2 before any
    // request.
    auto r = pelox({"get", "facets"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "error: no server configured\nhint: log in with `pelox auth login --server https://portal.nortavel.dev "
              "--with-token`, or set PELOX_SERVER\n");
}

TEST(CliE2E, ErrorAndHintLinesAndSilentFailure) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // The probe takes an exit code, an error text and an optional hint. An empty error text prints
    // nothing at all, hint included, and the code is passed through unchanged, 130 among them.
    const std::vector<Case> cases = {
        {{"3", "facet 'x' not found"}, 3, "error: facet 'x' not found\n"},
        {{"5", "not logged in", "run `pelox auth login --with-token`"},
         5,
         "error: not logged in\nhint: run `pelox auth login --with-token`\n"},
        {{"1", "", "a hint that is never shown"}, 1, ""},
        {{"130", "stopped waiting; build/7 keeps running", "resume with `pelox wait build/7`"},
         130,
         "error: stopped waiting; build/7 keeps running\nhint: resume with `pelox wait build/7`\n"},
        {{"2", "{} is not a template"}, 2, "error: {} is not a template\n"},
    };
    TempDir home;
    ProcessOptions options;
    options.env = base_env(home.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(join_args(c.args));
        // The probe is its own program, run with the same base environment.
        auto r = run_process(PELOX_EXIT_PROBE, c.args, options);
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CliE2E, ApiResourcesPrintsTheKindsTable) {
    Pelox pelox;
    auto r = pelox({"api-resources"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // Each column is as wide as its widest entry plus three spaces: NAME is 15 wide because
    // "environments" has 12 characters, and the 25-character "account,environment,facet" puts
    // VERBS at column 28.
    const std::string expected =
        "NAME           SHORTNAMES         APIVERSION                    KIND                SCOPE                     "
        "  VERBS\n"
        "environments   env,envs           iam.nortavel.dev/v1alpha1     Environment         account                   "
        "  get,describe\n"
        "contracts      ct                 infra.nortavel.dev/v1alpha1   Contract            environment               "
        "  get,describe\n"
        "vms                               infra.nortavel.dev/v1alpha1   Contract (VM)       environment               "
        "  get,describe\n"
        "k8s            cluster,clusters   infra.nortavel.dev/v1alpha1   Contract (K8S)      environment               "
        "  get,describe\n"
        "vpns                              infra.nortavel.dev/v1alpha1   Contract (VPN)      environment               "
        "  get,describe\n"
        "pvs            volume,volumes     infra.nortavel.dev/v1alpha1   Contract (PV)       environment               "
        "  get,describe\n"
        "smarthosts     sh                 infra.nortavel.dev/v1alpha1   Contract (SMART)    environment               "
        "  get,describe\n"
        "facets                            apps.nortavel.dev/v1alpha1    Facet               account                   "
        "  get,describe\n"
        "docker         dockers            apps.nortavel.dev/v1alpha1    Facet (DOCKER)      account                   "
        "  get,describe\n"
        "wp             wordpress          apps.nortavel.dev/v1alpha1    Facet (WP)          account                   "
        "  get,describe\n"
        "sveltekit                         apps.nortavel.dev/v1alpha1    Facet (SVELTEKIT)   account                   "
        "  get,describe\n"
        "targets        tgt                apps.nortavel.dev/v1alpha1    Target              facet                     "
        "  get,describe\n"
        "builds                            apps.nortavel.dev/v1alpha1    Build               facet                     "
        "  get,describe,create,wait\n"
        "releases       rel                apps.nortavel.dev/v1alpha1    Release             facet                     "
        "  get,describe,create\n"
        "deployments    deploy,deploys     apps.nortavel.dev/v1alpha1    Deployment          facet                     "
        "  get,describe,create,wait\n"
        "secrets                           vault.nortavel.dev/v1alpha1   Secret              account,environment,facet "
        "  get,describe,create,rotate,delete,audit,apply\n";
    EXPECT_EQ(r.out, expected);
}
