#include <gtest/gtest.h>

#include <map>

#include "cli/cli.hpp"
#include "cli/cli_help.hpp"
#include "cli/cli_parser.hpp"
#include "cli/cli_tree.hpp"

using namespace pelox;

namespace {

using Env = std::map<std::string, std::string>;

Result<Cli, ParseExit> parse(const std::vector<std::string>& args, const Env& env = {}) {
    return parse_cli(args, [env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

std::string join_args(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

Cli with_command(Commands command, Globals globals = {}) { return Cli{std::move(globals), std::move(command)}; }

struct ParseCase {
    std::vector<std::string> args;
    Cli expected;
    Env env{};
};

}  // namespace

TEST(CliParse, CommandLinesBecomeRecords) {
    GetArgs get_two{.resource = "facets", .names = {"shop-api", "web"}};
    GetArgs get_facets{.resource = "facets"};
    GetArgs get_xml{.resource = "facets"};
    get_xml.output = "xml";

    DeployArgs deploy{.facet = "shop-api", .release = "1.4.0", .target = "staging"};
    BuildArgs build{.facet = "shop-api"};
    build.build_flags.branch = {"main", "worker=feature-x"};
    build.action_flags = {"name", true};

    RotateArgs rotate_bare{.resource = "secret", .name = "db"};
    rotate_bare.sources.generate = {"value"};
    rotate_bare.sources.from_stdin = "value";
    RotateArgs rotate_keys{.resource = "secret", .name = "db"};
    rotate_keys.sources.generate = {"password", "api_key"};
    rotate_keys.sources.from_stdin = "token";
    rotate_keys.restore_version = 3;
    rotate_keys.sources.length = 7;

    BindArgs bind{.resource = "secret", .name = "db"};
    bind.target = "shop-api/prod";
    bind.values = {"a=secretName", "b[]=envFrom"};

    ApplyArgs apply;
    apply.files = {"a.yaml", "dir", "-"};
    DeleteArgs del{.resource = "secret", .name = "db", .scope_flags = {"prod", "shop-api", false}};
    AuditArgs audit{.resource = "secret", .name = "db"};
    audit.since = "7d";
    WaitArgs wait{.reference = "build/1187"};
    wait.output = "yaml";
    wait.timeout = "30m";

    SetContext unprotected{.name = "prod"};
    unprotected.unprotected = true;
    SetContext protect{.name = "prod"};
    protect.protected_ = true;
    SetContext orders{.name = "prod"};
    orders.allow_orders = false;
    orders.environment = "staging";
    SetContext orders_true{.name = "prod"};
    orders_true.allow_orders = true;

    CreateBuildArgs create_build{.facet = "shop-api"};
    create_build.wait_flags.wait = true;
    CreateDeploymentArgs create_deploy{.facet = "shop-api", .release = "1.4.0", .target = "prod"};
    CreateSecretArgs k8s{.name = "db", .scope_flags = {std::nullopt, "shop-api", false}};
    k8s.sources.from_env = {"username=DB_USER"};
    k8s.sources.generate = {"password"};
    CreateSecretArgs password{.name = "pw", .scope_flags = {std::nullopt, std::nullopt, true}};
    password.policy_flags.reveal_policy = "ShowOnce";
    CreateRegistryArgs registry{.name = "ghcr", .scope_flags = {std::nullopt, std::nullopt, true}, .server = "ghcr.io"};
    registry.username = "bot";
    CreateWordPressFacetArgs wp{.name = "blog", .subdomain = "blog.example"};
    wp.wait = true;
    wp.facet_flags.order_flags.approve_order = true;
    CreateDockerFacetArgs docker{.name = "shop", .images = {"a=https://git/a.git", "b=https://git/b.git#sub"}};
    docker.facet_flags.platforms = {"linux/amd64"};

    const std::vector<ParseCase> cases = {
        {{"get", "facets", "shop-api", "web"}, with_command(get_two)},
        {{"get", "facets"}, with_command(get_facets)},
        {{"get", "facets", "-o", "xml"}, with_command(get_xml)},
        {{"get", "facets", "-oxml"}, with_command(get_xml)},
        {{"get", "facets", "-o=xml"}, with_command(get_xml)},
        {{"get", "facets", "--output=xml"}, with_command(get_xml)},
        {{"get", "--", "-x"}, with_command(GetArgs{.resource = "-x"})},
        {{"describe", "facet"}, with_command(DescribeArgs{.resource = "facet"})},
        {{"deploy", "shop-api", "--release", "1.4.0", "--to", "staging"}, with_command(deploy)},
        {{"build", "shop-api", "--branch", "main", "--branch", "worker=feature-x", "-y", "-o", "name"},
         with_command(build)},
        {{"rotate", "secret", "db", "--generate", "--from-stdin"}, with_command(rotate_bare)},
        {{"rotate", "secret", "db", "--generate", "password", "--generate", "api_key", "--from-stdin", "token",
          "--restore-version", "3", "--length", "007"},
         with_command(rotate_keys)},
        {{"bind", "secret", "db", "--to", "shop-api/prod", "--values", "a=secretName", "--values", "b[]=envFrom"},
         with_command(bind)},
        {{"apply", "-f", "a.yaml", "--filename", "dir", "-f", "-"}, with_command(apply)},
        {{"apply"}, with_command(ApplyArgs{})},
        {{"delete", "secret", "db", "-e", "prod", "--facet", "shop-api"}, with_command(del)},
        {{"audit", "secret", "db", "--since", "7d"}, with_command(audit)},
        {{"wait", "build/1187", "-o", "yaml", "--timeout", "30m"}, with_command(wait)},
        {{"api-resources"}, with_command(ApiResourcesArgs{})},
        {{"__reference"}, with_command(ReferenceArgs{})},
        {{"version"}, with_command(Version{})},
        {{"version", "-o", "json"}, with_command(Version{DataFormat::Json})},
        {{"version", "--output", "yaml"}, with_command(Version{DataFormat::Yaml})},
        {{"completion", "powershell"}, with_command(Completion{CompletionShell::PowerShell})},
        {{"completion", "zsh"}, with_command(Completion{CompletionShell::Zsh})},
        {{"config", "set-context", "prod", "--protected", "--unprotected"}, with_command(ConfigCommands{unprotected})},
        {{"config", "set-context", "prod", "--unprotected", "--protected"}, with_command(ConfigCommands{protect})},
        {{"config", "set-context", "prod", "--allow-orders=false", "--environment", "staging"},
         with_command(ConfigCommands{orders})},
        {{"config", "set-context", "prod", "--allow-orders", "true"}, with_command(ConfigCommands{orders_true})},
        {{"config", "get-contexts", "-o", "yaml"}, with_command(ConfigCommands{GetContexts{DataFormat::Yaml}})},
        {{"config", "current-context"}, with_command(ConfigCommands{ConfigCurrentContext{}})},
        {{"auth", "login", "--with-token"}, with_command(AuthCommands{Login{true}})},
        {{"auth", "token"}, with_command(AuthCommands{AuthToken{}})},
        {{"create", "builds", "--facet", "shop-api", "--wait"}, with_command(CreateCommands{create_build})},
        {{"create", "rel", "--facet", "f", "--build", "7"},
         with_command(CreateCommands{CreateReleaseArgs{.facet = "f", .build = "7"}})},
        {{"create", "deploys", "--facet", "shop-api", "--release", "1.4.0", "--to", "prod"},
         with_command(CreateCommands{create_deploy})},
        {{"create", "secrets", "generic", "db", "--facet", "shop-api", "--from-env", "username=DB_USER", "--generate",
          "password"},
         with_command(CreateCommands{CreateSecretCommands{CreateK8sSecret{k8s}}})},
        {{"create", "secret", "password", "pw", "--account", "--reveal-policy", "ShowOnce"},
         with_command(CreateCommands{CreateSecretCommands{CreatePasswordSecret{password}}})},
        {{"create", "secret", "docker-registry", "ghcr", "--account", "--server", "ghcr.io", "--username", "bot"},
         with_command(CreateCommands{CreateSecretCommands{registry}}, Globals{std::nullopt, "https://portal", 0}),
         {{"PELOX_SERVER", "https://portal"}}},
        {{"--server", "https://p", "create", "secret", "docker-registry", "ghcr", "--account", "--server", "ghcr.io",
          "--username", "bot"},
         with_command(CreateCommands{CreateSecretCommands{registry}}, Globals{std::nullopt, "https://p", 0, true})},
        {{"create", "facets", "wp", "blog", "--subdomain", "blog.example", "--wait", "--approve-order"},
         with_command(CreateCommands{CreateFacetCommands{wp}})},
        {{"create", "facet", "docker", "shop", "--image", "a=https://git/a.git", "--image", "b=https://git/b.git#sub",
          "--platform", "linux/amd64"},
         with_command(CreateCommands{CreateFacetCommands{docker}})},
        {{"create", "environment", "prod", "--yes"},
         with_command(CreateCommands{CreateOther{{"environment", "prod", "--yes"}}})},
        {{"create", "dep", "--facet", "x"}, with_command(CreateCommands{CreateOther{{"dep", "--facet", "x"}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join_args(c.args));
        auto cli = parse(c.args, c.env);
        ASSERT_TRUE(cli.ok()) << cli.error().err << cli.error().out;
        EXPECT_TRUE(*cli == c.expected);
    }
}

TEST(CliParse, GlobalsAtEveryLevelAndFromTheEnvironment) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        Globals expected;
    };
    const std::vector<Case> cases = {
        {{"get", "facets", "--context", "prod"}, {}, {"prod", std::nullopt, 0}},
        {{"--context", "prod", "get", "facets"}, {}, {"prod", std::nullopt, 0}},
        {{"get", "facets"}, {{"PELOX_CONTEXT", "staging"}}, {"staging", std::nullopt, 0}},
        {{"--context", "prod", "get", "facets"}, {{"PELOX_CONTEXT", "staging"}}, {"prod", std::nullopt, 0}},
        {{"get", "facets"}, {{"PELOX_CONTEXT", " \t"}, {"PELOX_SERVER", ""}}, {}},
        {{"get", "facets"},
         {{"PELOX_SERVER", " http://localhost:8080 "}},
         {std::nullopt, " http://localhost:8080 ", 0}},
        {{"config", "use-context", "x", "--server", "https://s"},
         {{"PELOX_SERVER", "https://e"}},
         {std::nullopt, "https://s", 0, true}},
        {{"config", "set-context", "x", "--server=https://s"}, {}, {std::nullopt, "https://s", 0, true}},
        {{"create", "--context", "c", "secret", "--server", "s", "k8s", "n", "-v"}, {}, {"c", "s", 1, true}},
        {{"-vvv", "version"}, {}, {std::nullopt, std::nullopt, 3}},
        {{"-v", "version", "-v"}, {}, {std::nullopt, std::nullopt, 2}},
        {{"--verbose", "version", "-vv"}, {}, {std::nullopt, std::nullopt, 3}},
        {{"version"}, {}, {}},
        {{"-" + std::string(300, 'v'), "version"}, {}, {std::nullopt, std::nullopt, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(join_args(c.args));
        auto cli = parse(c.args, c.env);
        ASSERT_TRUE(cli.ok()) << cli.error().err;
        EXPECT_TRUE(cli->globals == c.expected);
    }
}

TEST(CliParse, UsageErrorsExitTwoOnStderr) {
    const std::vector<std::vector<std::string>> cases = {
        {"bogus"},
        {"get"},
        {"get", "facets", "--bogus"},
        {"get", "facets", "-Z"},
        {"get", "facets", "-o", "json", "-o", "yaml"},
        {"get", "facets", "--account", "--account"},
        {"get", "facets", "--account=yes"},
        {"get", "facets", "-o"},
        {"release", "shop-api"},
        {"deploy", "shop-api", "--release", "1.4.0", "--target", "staging"},
        {"build", "shop-api", "--wait", "--wait"},
        {"build", "shop-api", "--wait=true"},
        {"unbind", "secret", "db", "--to", "shop-api/prod"},
        {"rotate", "secret", "db", "--restore-version", "-1"},
        {"rotate", "secret", "db", "--restore-version", "4294967296"},
        {"rotate", "secret", "db", "--restore-version", "0x10"},
        {"rotate", "secret", "db", "--restore-version", "+3"},
        {"rotate", "secret", "db", "--length", " 3"},
        {"rotate", "secret", "db", "--length", ""},
        {"version", "-o", "JSON"},
        {"version", "-o", "table"},
        {"completion", "PowerShell"},
        {"completion", "sh"},
        {"completion"},
        {"auth", "whoami", "-o", "wide"},
        {"auth", "login"},
        {"auth", "nope"},
        {"config", "set-context", "prod", "--allow-orders", "no"},
        {"config", "set-context", "prod", "--allow-orders"},
        {"config", "set-context", "prod", "-e", "staging"},
        {"config", "set-context", "prod", "--protected", "--protected"},
        {"config", "set-context"},
        {"config", "--context", "x"},
        {"--context", "x"},
        {"--context"},
        {"-v"},
        {"--context", "a", "get", "facets", "--context", "b"},
        {"create", "build", "shop-api"},
        {"create", "build", "--facet", "shop-api", "extra"},
        {"create", "facet", "docker", "shop"},
        {"create", "facet", "sveltekit", "shop"},
        {"create", "facet", "bogus"},
        {"create", "secret", "docker-registry", "r", "--account"},
        {"create", "secret", "--context", "x"},
        {"help", "nosuch"},
        {"version", "extra"},
        {"-o", "json", "version"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(join_args(args));
        auto cli = parse(args, {{"PELOX_SERVER", "https://portal"}});
        ASSERT_FALSE(cli.ok());
        EXPECT_EQ(cli.error().exit_code, ExitCode::Usage);
        EXPECT_TRUE(cli.error().out.empty());
        EXPECT_NE(cli.error().err.find("error: "), std::string::npos) << cli.error().err;
        EXPECT_NE(cli.error().err.find("Usage: pelox"), std::string::npos) << cli.error().err;
    }
}

TEST(CliParse, NamesThatAreNotUtf8AreUsageErrors) {
    const std::string bad = "\xff\xfe";
    const std::vector<std::pair<std::vector<std::string>, Env>> refused = {
        {{"config", "set-context", bad, "--server", "https://portal"}, {}},
        {{"config", "use-context", "a" + bad}, {}},
        {{"--context", bad, "get", "facets"}, {}},
        {{"get", "facet", bad}, {}},
        {{"get", "facets"}, {{"PELOX_CONTEXT", bad}}},
    };
    for (const auto& [args, env] : refused) {
        SCOPED_TRACE(join_args(args));
        auto cli = parse(args, env);
        ASSERT_FALSE(cli.ok());
        EXPECT_EQ(cli.error().exit_code, ExitCode::Usage);
        EXPECT_NE(cli.error().err.find("is not valid UTF-8"), std::string::npos) << cli.error().err;
        EXPECT_EQ(cli.error().err.find(bad), std::string::npos);
    }
    // A local file name may be any bytes.
    EXPECT_TRUE(parse({"diff", "-f", bad + ".yaml"}).ok());
}

TEST(CliParse, HelpWhenTheSubVerbIsMissing) {
    const CommandSpec root = cli_command();
    const std::vector<std::vector<std::string>> cases = {
        {}, {"config"}, {"auth"}, {"create"}, {"create", "secret"}, {"create", "secrets"}, {"create", "facet"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(join_args(args));
        auto cli = parse(args);
        ASSERT_FALSE(cli.ok());
        EXPECT_EQ(cli.error().exit_code, ExitCode::Usage);
        EXPECT_TRUE(cli.error().out.empty());
        EXPECT_EQ(cli.error().err.rfind("error:", 0), std::string::npos) << "help, not an error message";
        EXPECT_NE(cli.error().err.find("Commands:"), std::string::npos);
    }
    EXPECT_NE(parse({"create", "facet"}).error().err.find("  wordpress"), std::string::npos);
}

TEST(CliParse, HelpAndVersionExitZeroOnStdout) {
    auto out = [](const std::vector<std::string>& args) {
        auto cli = parse(args);
        EXPECT_FALSE(cli.ok());
        if (cli.ok()) return std::string();
        EXPECT_EQ(cli.error().exit_code, ExitCode::Success);
        EXPECT_TRUE(cli.error().err.empty());
        return cli.error().out;
    };
    EXPECT_EQ(out({"help", "get"}), out({"get", "--help"}));
    EXPECT_EQ(out({"help", "create", "secret", "k8s"}), out({"create", "secret", "k8s", "--help"}));
    EXPECT_EQ(out({"help"}), out({"--help"}));
    EXPECT_EQ(out({"get", "--version"}), "pelox 0.1.0\n");
    EXPECT_EQ(out({"-V"}), "pelox 0.1.0\n");
    EXPECT_EQ(out({"config", "view", "-V"}), "pelox 0.1.0\n");
    // Help wins over missing required arguments.
    EXPECT_NE(out({"release", "-h"}).find("Usage: pelox release"), std::string::npos);

    const std::string root = out({"--help"});
    EXPECT_EQ(root.find("__reference"), std::string::npos);
    EXPECT_NE(root.find("Manage Nortavel environments"), std::string::npos);
    EXPECT_NE(root.find("--context <CONTEXT>"), std::string::npos);

    const std::string get_long = out({"get", "--help"});
    const std::string get_short = out({"get", "-h"});
    EXPECT_NE(get_long.find("Examples: pelox get facets"), std::string::npos);
    EXPECT_EQ(get_short.find("Examples:"), std::string::npos);
    EXPECT_NE(get_short.find("List objects, or fetch them by name"), std::string::npos);

    const std::string set_context = out({"config", "set-context", "--help"});
    EXPECT_EQ(set_context.find("unprotected"), std::string::npos);
    EXPECT_NE(set_context.find("[possible values: true, false]"), std::string::npos);

    const std::string create = out({"create", "--help"});
    EXPECT_EQ(create.find("deploys"), std::string::npos) << "aliases are hidden";
    EXPECT_NE(create.find("  deployment"), std::string::npos);
}

TEST(CliTree, DeclaresTwentyVerbsInOrder) {
    const CommandSpec root = cli_command();
    std::vector<std::string> names;
    for (const auto& sub : root.subcommands) names.push_back(sub.name);
    const std::vector<std::string> expected = {
        "get",           "describe",   "build",       "release", "deploy", "create", "rotate",
        "delete",        "bind",       "unbind",      "audit",   "apply",  "diff",   "wait",
        "api-resources", "completion", "__reference", "version", "config", "auth",   "help"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(root.find_subcommand("__reference")->hidden);
}

// The parser gets a tree in which only the verbs that the command line
// names are whole: it must answer every command line exactly as the whole
// tree does, and the heads of the other verbs must be theirs.
TEST(CliTree, TreeForACommandLineParsesLikeTheWholeTree) {
    const CommandSpec whole = cli_command();
    const CommandSpec heads = cli_command_for({});
    ASSERT_EQ(heads.subcommands.size(), whole.subcommands.size());
    for (std::size_t i = 0; i < whole.subcommands.size(); ++i) {
        const CommandSpec& head = heads.subcommands[i];
        const CommandSpec& verb = whole.subcommands[i];
        SCOPED_TRACE(verb.name);
        EXPECT_EQ(head.name, verb.name);
        EXPECT_EQ(head.aliases, verb.aliases);
        EXPECT_EQ(head.about, verb.about);
        EXPECT_EQ(head.long_about, verb.long_about);
        EXPECT_EQ(head.hidden, verb.hidden);
    }

    const Env env = {{"PELOX_SERVER", "https://portal.example"}};
    const EnvLookup lookup = [&env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"--help"},
        {"-V"},
        {"help"},
        {"help", "get"},
        {"help", "create", "secret", "k8s"},
        {"help", "nope"},
        {"version"},
        {"version", "-o", "json"},
        {"version", "-o", "toml"},
        {"-v", "version", "--context", "ci"},
        {"api-resources"},
        {"api-resources", "extra"},
        {"versoin"},
        {"bogus", "--help"},
        {"--server"},
        {"--context", "prod", "-vv", "get", "targets", "-A", "-o", "wide"},
        {"--context", "get", "version"},
        {"get"},
        {"get", "facets", "--bogus"},
        {"config"},
        {"config", "set-context", "ci", "--server", "https://x", "--protected", "--allow-orders", "true"},
        {"create", "secret", "k8s", "--help"},
        {"create", "build", "--facet", "shop-api"},
        {"create", "whatever", "else"},
        {"rotate", "secret", "shop-db", "--facet", "shop-api", "--generate", "password"},
        {"diff", "-f", "m.yaml"},
        {"completion", "bash"},
        {"completion", "tcsh"},
        {"__reference"},
        {"auth", "--bogus"},
    };
    for (const auto& args : lines) {
        SCOPED_TRACE(join_args(args));
        auto expected = parse_command_line(whole, args, lookup);
        auto got = parse_cli(args, lookup);
        ASSERT_EQ(got.ok(), expected.ok());
        if (!expected) {
            EXPECT_EQ(got.error().exit_code, expected.error().exit_code);
            EXPECT_EQ(got.error().out, expected.error().out);
            EXPECT_EQ(got.error().err, expected.error().err);
            continue;
        }
        EXPECT_TRUE(*got == with_command(std::any_cast<Commands>(std::move(expected->command)),
                                         std::any_cast<Globals>(std::move(expected->globals))));
    }
}

TEST(CliTree, CompletedFormForGeneratorsAndReference) {
    const CommandSpec root = cli_command();
    // Every command has help and version; sub-commands carry global copies.
    const CommandSpec* k8s = root.find_subcommand("create")->find_subcommand("secret")->find_subcommand("k8s");
    ASSERT_NE(k8s, nullptr);
    ASSERT_NE(k8s->find_arg("help"), nullptr);
    ASSERT_NE(k8s->find_arg("version"), nullptr);
    ASSERT_NE(k8s->find_long("context"), nullptr);
    EXPECT_TRUE(k8s->find_long("context")->global);
    EXPECT_EQ(k8s->find_long("context")->env, "PELOX_CONTEXT");
    EXPECT_EQ(k8s->long_about.value_or("").find("Named keys, like a Kubernetes Secret: each from a file, a variable "
                                                "or stdin, or generated.\n\nExample: pelox create secret k8s"),
              0u);

    // The registry's --server is its own argument, never the global one.
    const CommandSpec* registry =
        root.find_subcommand("create")->find_subcommand("secret")->find_subcommand("docker-registry");
    const ArgSpec* server = registry->find_long("server");
    ASSERT_NE(server, nullptr);
    EXPECT_FALSE(server->global);
    EXPECT_FALSE(server->env.has_value());
    EXPECT_TRUE(server->required);

    // Argument groups name the records.
    const CommandSpec* build = root.find_subcommand("build");
    std::vector<std::string> groups;
    for (const auto& g : build->groups) groups.push_back(g.id);
    EXPECT_EQ(groups, (std::vector<std::string>{"BuildArgs", "BuildFlags", "WaitFlags", "ActionFlags"}));

    EXPECT_EQ(render_usage({&root, build}), "pelox build [OPTIONS] <FACET>");
    EXPECT_EQ(render_usage({&root, root.find_subcommand("release")}),
              "pelox release [OPTIONS] --build <BUILD> <FACET>");
    EXPECT_EQ(render_usage({&root}), "pelox [OPTIONS] <COMMAND>");
    EXPECT_EQ(render_usage({&root, root.find_subcommand("get")}), "pelox get [OPTIONS] <RESOURCE> [NAMES]...");
}
