/*
 * Builds the command tree that both the parser and the generated Markdown reference read. The root
 * has three global arguments and twenty verbs, each built by a function that returns either the
 * verb's head (name, aliases, about, hidden) or the whole declaration. Verbs add their arguments
 * in named groups, either directly or through the *_augment functions shared by several verbs. The
 * ids declared here are the ids that cli_convert.cpp reads back. cli_command declares every verb
 * in full, while cli_command_for does so only for the verbs named among the words; both finish
 * with complete_command_tree.
 */
#include "cli_tree.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "product.hpp"

namespace pelox {

namespace {

// Example hosts of the help texts.
constexpr const char* kRegistryHostExample = "ghcr.io";
constexpr const char* kGitHostExample = "github.com";
constexpr const char* kSiteHostExample = "blog.sites.nortavel.dev";
constexpr const char* kPortalHostExample = "portal.nortavel.dev";

// about is copied, not moved, because it is needed again for long_about. With an about of "Wait
// for a build or deployment to finish" and an example, long_about becomes that text, a period, a
// blank line, then the example. Without an example, long_about stays unset.
CommandSpec command(std::string name, std::string about, std::optional<std::string> example = std::nullopt) {
    CommandSpec c;
    c.name = std::move(name);
    c.about = about;
    if (example) c.long_about = about + ".\n\n" + *example;
    return c;
}

// A parent command whose sub-verb must be given; alone it shows its help.
CommandSpec parent_command(std::string name, std::string about, std::optional<std::string> example = std::nullopt) {
    // Marks the sub-verb as required and asks for help when none is given, so `pelox config` alone
    // shows config's help instead of an error.
    auto c = command(std::move(name), std::move(about), std::move(example));
    c.subcommand_required = true;
    c.help_when_empty = true;
    return c;
}

// Every output argument has the id output, the long flag --output and the short -o. The
// per-command help replaces the help only when one is given.
ArgSpec output_arg(std::optional<std::string> help) {
    auto a = arg_value("output", "output", "OUTPUT").with_short('o');
    if (help) a.help = std::move(help);
    return a;
}

// Limits the value to json or yaml, which LevelReader::data_format maps to DataFormat.
ArgSpec data_format_arg() { return output_arg(std::nullopt).with_choices({"json", "yaml"}); }

ArgSpec yes_arg(std::string help) { return arg_switch("yes", "yes").with_short('y').with_help(std::move(help)); }

// A required RESOURCE positional that rotate, delete, bind, unbind and audit put before the
// secret's name.
ArgSpec secret_resource_arg() { return arg_positional("resource", "RESOURCE", true).with_help("secret"); }

// Shared by the name positional of rotate, delete and audit. bind and unbind write their own help
// text.
const char* const kSecretNameHelp =
    "The secret: its name (with a scope flag when the name is in several scopes) or its id";

// How much of a verb to declare: its head alone (name, aliases, about,
// hidden: all that the root's help and the parser's lookup of a verb word
// read) or the whole verb.
enum class VerbDepth { Head, Whole };

// ---- verbs ----

CommandSpec get_command(VerbDepth depth) {
    // The Head depth returns before any add_group, so a head carries only what command() set. The
    // examples are joined with " · " into the one long_about.
    auto c = command("get", "List objects, or fetch them by name",
                     "Examples: pelox get facets · pelox get vm -e prod -o wide · pelox get build shop-api@latest · "
                     "pelox get targets --facet shop-api · pelox get all");
    if (depth == VerbDepth::Head) return c;
    // These ids are exactly the ones case 0 of Converter::verb reads. names accepts any number of
    // words after the resource.
    c.add_group(
        "GetArgs",
        {
            arg_positional("resource", "RESOURCE", true)
                .with_help("Resource type (see `pelox api-resources`), a category (all, infra, apps), or type/name"),
            arg_positional("names", "NAMES", false, true)
                .with_help("Names: slug (vm-17), id (1187), name (shop-api), facet/name, facet@version or facet@latest"),
            output_arg("Output: table, wide, json, yaml, name, jsonpath=<expr>"),
            arg_value("environment", "environment", "ENVIRONMENT")
                .with_short('e')
                .with_help("IAM environment (slug) for contracts, where it defaults to the context's environment, "
                           "and the environment scope of secrets"),
            arg_switch("all_environments", "all-environments")
                .with_short('A')
                .with_help("All environments, ignoring the context's default"),
            arg_value("facet", "facet", "FACET")
                .with_help("The facet of targets, builds, releases and deployments (without it, every facet), and "
                           "the facet scope of secrets"),
            arg_switch("account", "account").with_help("Secrets in the account scope only"),
            arg_switch("reveal", "reveal")
                .with_help("Also print the value of one secret (needs api:vault:reveal; recorded in the secret's "
                           "audit log)"),
        });
    return c;
}

CommandSpec describe_command(VerbDepth depth) {
    // name is optional because the resource can already be given as type/name.
    auto c = command("describe", "Show an object in detail, with its related objects");
    if (depth == VerbDepth::Head) return c;
    c.add_group("DescribeArgs",
                {
                    arg_positional("resource", "RESOURCE", true).with_help("Resource type, or type/name"),
                    arg_positional("name", "NAME", false),
                    arg_value("facet", "facet", "FACET")
                        .with_help("The facet of a target, build, release or deployment, or of a secret"),
                    arg_value("environment", "environment", "ENVIRONMENT")
                        .with_short('e')
                        .with_help("The IAM environment of a secret"),
                    arg_switch("account", "account").with_help("A secret in the account scope"),
                });
    return c;
}

CommandSpec build_command(VerbDepth depth) {
    auto c = command("build", "Start a build of a facet (shortcut for `create build`)",
                     "Examples: pelox build shop-api --branch main --wait -o name · one branch per image: pelox build "
                     "shop-api --branch main --branch worker=feature-x");
    if (depth == VerbDepth::Head) return c;
    // The facet is a positional here, while `create build` takes it as --facet. Both land in the
    // id facet, which the conversion reads with text().
    c.add_group("BuildArgs", {arg_positional("facet", "FACET", true).with_help("The facet: name, slug or id")});
    build_flags_augment(c);
    wait_flags_augment(c);
    action_flags_augment(c);
    return c;
}

// Shared by deploy and create deployment, so both describe --release the same way.
const char* const kReleaseHelp =
    "The release tag; latest; or current, the release the target runs (its last succeeded deployment), which rolls "
    "out the current secret versions";

CommandSpec release_command(VerbDepth depth) {
    auto c = command("release",
                     "Release a succeeded build: its version becomes the release tag (shortcut for `create release`)",
                     "Example: pelox release shop-api --build build/1187 -o jsonpath='{.spec.tag}'");
    if (depth == VerbDepth::Head) return c;
    // --build is required, so the parser rejects a missing build before conversion; Converter's
    // text("build") is a second check on the same id.
    c.add_group("ReleaseArgs",
                {
                    arg_positional("facet", "FACET", true),
                    arg_value("build", "build", "BUILD")
                        .with_required()
                        .with_help("The succeeded build to release: 1187, build/1187, <facet>@latest or "
                                   "<facet>@last-success"),
                });
    action_flags_augment(c);
    return c;
}

CommandSpec deploy_command(VerbDepth depth) {
    auto c = command("deploy", "Deploy a release to a target (shortcut for `create deployment`)",
                     "Example: pelox deploy shop-api --release 1.4.0-rc.3 --to staging --wait");
    if (depth == VerbDepth::Head) return c;
    // The flag is spelled --to but its id is target, which is the id the conversion reads. For
    // example, --to staging fills DeployArgs::target.
    c.add_group("DeployArgs",
                {
                    arg_positional("facet", "FACET", true),
                    arg_value("release", "release", "RELEASE").with_required().with_help(kReleaseHelp),
                    arg_value("target", "to", "TARGET")
                        .with_required()
                        .with_help("The target (the portal's facet environment)"),
                });
    wait_flags_augment(c);
    action_flags_augment(c);
    return c;
}

// ---- create ----

CommandSpec create_build_command() {
    // The aliases let `create builds` name the same sub-command.
    auto c = command("build", "Start a build of a facet (same as `pelox build`)");
    c.aliases = {"builds"};
    c.add_group("CreateBuildArgs", {arg_value("facet", "facet", "FACET").with_required()});
    build_flags_augment(c);
    wait_flags_augment(c);
    action_flags_augment(c);
    return c;
}

CommandSpec create_release_command() {
    auto c = command("release", "Release a succeeded build (same as `pelox release`)");
    c.aliases = {"releases", "rel"};
    c.add_group("CreateReleaseArgs",
                {
                    arg_value("facet", "facet", "FACET").with_required(),
                    arg_value("build", "build", "BUILD").with_required().with_help("The build to release"),
                });
    action_flags_augment(c);
    return c;
}

CommandSpec create_deployment_command() {
    auto c = command("deployment", "Deploy a release to a target (same as `pelox deploy`)");
    // One alias is deploy, the name of a top-level verb. At this level it only selects create
    // deployment, and select() then sees the canonical name.
    c.aliases = {"deployments", "deploy", "deploys"};
    c.add_group("CreateDeploymentArgs",
                {
                    arg_value("facet", "facet", "FACET").with_required(),
                    arg_value("release", "release", "RELEASE").with_required().with_help(kReleaseHelp),
                    arg_value("target", "to", "TARGET").with_required().with_help("The target"),
                });
    wait_flags_augment(c);
    action_flags_augment(c);
    return c;
}

// Declared for the three create_secret_form forms and for docker-registry, all under the id name.
ArgSpec secret_name_arg() {
    return arg_positional("name", "NAME", true).with_help("The secret's name, unique in its scope");
}

// Each form gets the same groups in the same order, and create_secret_args reads them: name,
// scope, sources, policy, action.
CommandSpec create_secret_form(std::string name, std::string about, std::optional<std::string> example) {
    auto c = command(std::move(name), std::move(about), std::move(example));
    c.add_group("CreateSecretArgs", {secret_name_arg()});
    secret_scope_flags_augment(c);
    secret_sources_augment(c);
    secret_policy_flags_augment(c);
    action_flags_augment(c);
    return c;
}

// The group name CreateRegistryArgs is used twice, around the scope flags. The ids name, server,
// username, password_from_env and password_from_stdin match the default case of
// Converter::create_secret.
CommandSpec create_registry_command() {
    auto c = command("docker-registry", "Container registry credentials (deploys turn them into an image pull secret)",
                     std::string("Example: pelox create secret docker-registry ghcr --account --server ") +
                         kRegistryHostExample + " --username bot --password-from-env GHCR_TOKEN");
    c.add_group("CreateRegistryArgs", {secret_name_arg()});
    secret_scope_flags_augment(c);
    c.add_group("CreateRegistryArgs",
                {
                    arg_value("server", "server", "SERVER")
                        .with_required()
                        .with_help(std::string("The registry host, such as ") + kRegistryHostExample),
                    arg_value("username", "username", "USERNAME"),
                    arg_value("password_from_env", "password-from-env", "VAR")
                        .with_help("The password or token, from this environment variable"),
                    arg_switch("password_from_stdin", "password-from-stdin")
                        .with_help("The password or token, from standard input"),
                });
    secret_policy_flags_augment(c);
    action_flags_augment(c);
    return c;
}

CommandSpec create_secret_command() {
    // The sub-commands are pushed in the order k8s, password, token, docker-registry, which is the
    // list create_secret selects from.
    auto c = parent_command("secret", "Create a Key Vault secret: k8s, password, token or docker-registry");
    c.aliases = {"secrets"};
    auto k8s = create_secret_form(
        "k8s", "Named keys, like a Kubernetes Secret: each from a file, a variable or stdin, or generated",
        "Example: pelox create secret k8s shop-db --facet shop-api --from-env username=DB_USER --generate password");
    k8s.aliases = {"generic"};
    c.subcommands.push_back(std::move(k8s));
    c.subcommands.push_back(create_secret_form(
        "password", "One password: generated by the portal, or from a variable, a file, stdin or a prompt",
        std::nullopt));
    c.subcommands.push_back(create_secret_form("token", "One token, such as a third-party API key", std::nullopt));
    c.subcommands.push_back(create_registry_command());
    return c;
}

// --image is appended once per use and required at least once, so CreateDockerFacetArgs::images is
// never empty after a successful parse.
CommandSpec create_docker_facet_command() {
    auto c = command("docker", "A Docker facet: images built from Dockerfiles in git",
                     std::string("Example: pelox create facet docker shop-api --image shop-api=https://") +
                         kGitHostExample + "/acme/shop-api.git --approve-order");
    c.add_group(
        "CreateDockerFacetArgs",
        {
            arg_positional("name", "NAME", true)
                .with_help("The facet's name: lowercase letters, digits and '-', unique per account among Docker "
                           "facets"),
            arg_append("images", "image", "NAME=REPO[#PATH]")
                .with_required()
                .with_help("NAME=REPOSITORY[#PATH]: an image built from that git repository and folder (repeatable)"),
            arg_append("dockerfiles", "dockerfile", "NAME=FILE")
                .with_help("NAME=FILE: an image's Dockerfile within its folder (repeatable; Dockerfile without it)"),
        });
    create_facet_flags_augment(c);
    return c;
}

// exposed names one of the --app entries. The help states the first app is used without it, which
// is not applied here.
CommandSpec create_sveltekit_facet_command() {
    auto c = command("sveltekit", "A SvelteKit facet: apps built from git, without a Dockerfile",
                     std::string("Example: pelox create facet sveltekit shop-web --app web=https://") +
                         kGitHostExample + "/acme/shop-web.git#apps/web --approve-order");
    c.add_group(
        "CreateSvelteKitFacetArgs",
        {
            arg_positional("name", "NAME", true)
                .with_help("The facet's name: lowercase letters, digits and '-', unique per account among SvelteKit "
                           "facets"),
            arg_append("apps", "app", "NAME=REPO[#PATH]")
                .with_required()
                .with_help("NAME=REPOSITORY[#PATH]: an app built from that git repository and folder (repeatable)"),
            arg_value("exposed", "exposed", "APP")
                .with_help("The app that runs as the main container; the first --app without it"),
            arg_append("adapters", "adapter", "NAME=ADAPTER")
                .with_help("NAME=ADAPTER: an app's adapter, NODE (the default) or STATIC (repeatable)"),
        });
    create_facet_flags_augment(c);
    return c;
}

// It declares its own wait and timeout instead of wait_flags_augment, so the help can give the
// provisioning default of 20m. The ids are still wait and timeout.
CommandSpec create_wordpress_facet_command() {
    auto c = command("wordpress", "A WordPress facet: a site the portal provisions, with its account and database",
                     std::string("Example: pelox create facet wordpress blog --subdomain ") + kSiteHostExample +
                         " --approve-order --wait");
    c.aliases = {"wp"};
    c.add_group(
        "CreateWordPressFacetArgs",
        {
            arg_positional("name", "NAME", true)
                .with_help("The facet's name: lowercase letters, digits and '-', unique per account among WordPress "
                           "facets"),
            arg_value("subdomain", "subdomain", "SUBDOMAIN")
                .with_required()
                .with_help(std::string("The site's host under the platform's zone, such as ") + kSiteHostExample),
            arg_switch("wait", "wait")
                .with_help("Wait until the site is provisioned: exit 0 when it runs, 7 when it failed, 6 on timeout"),
            arg_value("timeout", "timeout", "DURATION")
                .with_help("How long --wait waits (20m by default); provisioning keeps running after"),
        });
    create_facet_flags_augment(c);
    return c;
}

// Pushed in the order docker, sveltekit, wordpress, matching the names that
// Converter::create_facet selects from.
CommandSpec create_facet_command() {
    auto c = parent_command("facet",
                            "Order a facet: docker or sveltekit. It is billable: the portal quotes it, and nothing is "
                            "ordered without an explicit yes (--approve-order without a terminal)");
    c.aliases = {"facets"};
    c.subcommands.push_back(create_docker_facet_command());
    c.subcommands.push_back(create_sveltekit_facet_command());
    c.subcommands.push_back(create_wordpress_facet_command());
    return c;
}

// The head returns before external_subcommands is set, so only the whole declaration lets an
// unknown word after create through. That word reaches the conversion as parent.external and
// becomes CreateOther.
CommandSpec create_command(VerbDepth depth) {
    auto c = parent_command(
        "create",
        "Create a record (build, release or deployment: the shortcuts above, spelled out) or a Key Vault secret",
        "Example: pelox create secret k8s shop-db --facet shop-api --from-env username=DB_USER --generate password");
    if (depth == VerbDepth::Head) return c;
    c.external_subcommands = true;
    // The push order build, release, deployment, secret, facet is the index order that
    // Converter::create relies on.
    c.subcommands.push_back(create_build_command());
    c.subcommands.push_back(create_release_command());
    c.subcommands.push_back(create_deployment_command());
    c.subcommands.push_back(create_secret_command());
    c.subcommands.push_back(create_facet_command());
    return c;
}

// ---- secret and manifest verbs ----

CommandSpec rotate_command(VerbDepth depth) {
    auto c = command("rotate",
                     "Write a new version of a Key Vault secret; only the keys named change, and no value comes back",
                     "Examples: pelox rotate secret shop-db --facet shop-api --generate password · pelox rotate secret "
                     "stripe -e prod --from-env STRIPE_API_KEY --if-changed");
    if (depth == VerbDepth::Head) return c;
    // The groups are added in the order resource and name, scope, sources, then the rotate-only
    // flags, wait and action. The ids match case 6 of Converter::verb.
    c.add_group("RotateArgs",
                {secret_resource_arg(), arg_positional("name", "NAME", true).with_help(kSecretNameHelp)});
    secret_scope_flags_augment(c);
    secret_sources_augment(c);
    // restore_version is declared as U32, so LevelReader::u32 can convert it with stoull after the
    // parser has checked it.
    c.add_group(
        "RotateArgs",
        {
            arg_append("remove_key", "remove-key", "KEY").with_help("Remove a key of a k8s secret (repeatable)"),
            arg_value("restore_version", "restore-version", "N")
                .with_type(ValueType::U32)
                .with_help("Write a copy of an older version as the new one, after a bad write; nothing is revealed"),
            arg_switch("if_changed", "if-changed").with_help("Write nothing when the new value equals the current one"),
            arg_switch("dry_run", "dry-run").with_help("Only report which keys would change; nothing is written"),
            arg_switch("redeploy", "redeploy")
                .with_help("Then deploy each bound target's current release, so it gets the new version (asks once; "
                           "needs api:write). Without it, the targets that still run an older version are listed"),
        });
    wait_flags_augment(c);
    action_flags_augment(c);
    return c;
}

CommandSpec delete_command(VerbDepth depth) {
    auto c = command("delete", "Delete a Key Vault secret (the portal disables it and keeps its audit log)");
    if (depth == VerbDepth::Head) return c;
    // delete declares no wait or action flags, only unbind and yes, which case 7 reads.
    c.add_group("DeleteArgs",
                {secret_resource_arg(), arg_positional("name", "NAME", true).with_help(kSecretNameHelp)});
    secret_scope_flags_augment(c);
    c.add_group("DeleteArgs",
                {
                    arg_switch("unbind", "unbind")
                        .with_help("Unbind the secret from every target first; without it, a bound secret is not "
                                   "deleted"),
                    yes_arg("Do not ask before deleting in a protected context"),
                });
    return c;
}

CommandSpec bind_command(VerbDepth depth) {
    auto c = command("bind",
                     "Bind a secret to a target: the next deploy writes it into the target's namespace as a Kubernetes "
                     "Secret, and the chart gets it through the binding's references (--env, --mount, --values)",
                     "Examples: pelox bind secret shop-db-prod --to shop-api/prod --name shop-db · pelox bind secret "
                     "stripe -e prod --to shop-api/prod --env STRIPE_API_KEY=value");
    if (depth == VerbDepth::Head) return c;
    // name here is the secret's positional. The Kubernetes name below is the separate id k8s_name,
    // spelled --name: in `bind secret db --name x`, db fills name and x fills k8s_name.
    c.add_group("BindArgs",
                {
                    secret_resource_arg(),
                    arg_positional("name", "NAME", true)
                        .with_help("The secret's name (looked up in the target's facet, its cluster's environments and "
                                   "the account, unless a scope flag says where) or id"),
                });
    secret_scope_flags_augment(c);
    // --values is appended per use, so BindArgs::values keeps each PATH=REF in the order given.
    c.add_group(
        "BindArgs",
        {
            arg_value("target", "to", "FACET/TARGET").with_required().with_help("The target: <facet>/<target>"),
            arg_value("k8s_name", "name", "NAME")
                .with_help("The Kubernetes Secret's name in the namespace; the secret's own name by default"),
            arg_value("env", "env", "WIRING")
                .with_help("all (every key as a variable), none, or VAR=key[,VAR=key…]. The portal stores it as a "
                           "reference to the standard values envFrom[] or extraEnv[]. A k8s secret bound without --env "
                           "or --values gets all on the platform chart, and nothing on a facet's own chart"),
            arg_value("mount", "mount", "PATH")
                .with_help("Also mount the keys as read-only files here, through the standard values extraVolumes[] "
                           "and extraVolumeMounts[]"),
            arg_append("values", "values", "PATH=REF")
                .with_help("PATH=REF: put the Kubernetes Secret's name (secretName) or a key's name (key:<key>) at a "
                           "values path of the target's chart, for any chart. At a list path ending in '[]', REF can "
                           "also build an object: envFrom, env:VAR=key[,VAR=key…], volume, mount:/path (with volume) "
                           "or pullSecret (repeatable; '\\.' for a dot inside a key)"),
            arg_switch("plaintext_in_helm", "plaintext-in-helm")
                .with_help("Allow --values PATH=value:<key>, which puts the key's value into the chart's Helm values "
                           "in plaintext, where every release revision keeps it: only for a chart that cannot "
                           "reference a Secret"),
        });
    action_flags_augment(c);
    return c;
}

CommandSpec unbind_command(VerbDepth depth) {
    auto c = command("unbind",
                     "Remove a secret's binding from a target; the next deploy deletes the Kubernetes Secret");
    if (depth == VerbDepth::Head) return c;
    // The target flag is spelled --from here and --to in bind, but both use the id target.
    c.add_group("UnbindArgs",
                {secret_resource_arg(), arg_positional("name", "NAME", true).with_help("The secret's name or id")});
    secret_scope_flags_augment(c);
    c.add_group("UnbindArgs",
                {
                    arg_value("target", "from", "FACET/TARGET")
                        .with_required()
                        .with_help("The target: <facet>/<target>"),
                    arg_value("k8s_name", "name", "NAME").with_help("Only the binding with this Kubernetes Secret name"),
                    yes_arg("Do not ask before changing a protected context"),
                });
    return c;
}

CommandSpec audit_command(VerbDepth depth) {
    auto c = command("audit", "Show who created, read, rotated or revealed a Key Vault secret, newest first");
    if (depth == VerbDepth::Head) return c;
    c.add_group("AuditArgs",
                {secret_resource_arg(), arg_positional("name", "NAME", true).with_help(kSecretNameHelp)});
    secret_scope_flags_augment(c);
    // output_arg here gets a help limited to table, json or yaml; the value itself is not
    // restricted to these choices.
    c.add_group("AuditArgs",
                {
                    arg_value("since", "since", "DURATION")
                        .with_help("Only entries newer than this, such as 7d or 12h"),
                    output_arg("Output: table, json or yaml"),
                });
    return c;
}

// Shared by apply and diff: the id files, the long flag --filename and the short -f, repeatable.
// The value hint marks it as a file path.
ArgSpec files_arg() {
    return arg_append("files", "filename", "FILE")
        .with_short('f')
        .with_value_hint(ValueHint::FilePath)
        .with_help("Manifest file, directory or - for stdin (repeatable)");
}

CommandSpec apply_command(VerbDepth depth) {
    auto c = command("apply",
                     "Create or update environments, Docker facets and targets to match manifests; never deletes",
                     "Example: pelox apply -f nortavel.yaml (without -f: ./nortavel.yaml or ./.nortavel/)");
    if (depth == VerbDepth::Head) return c;
    // apply's yes comes from yes_arg directly, with its own help, next to the order flags that
    // case 11 reads.
    c.add_group("ApplyArgs",
                {files_arg(), yes_arg("Do not ask before applying in a protected context. It never approves an order")});
    order_flags_augment(c);
    return c;
}

CommandSpec diff_command(VerbDepth depth) {
    auto c = command("diff", "Show what apply would change; -v adds the portal calls. Exit 0: no changes, 1: changes");
    if (depth == VerbDepth::Head) return c;
    c.add_group("DiffArgs", {files_arg()});
    return c;
}

CommandSpec wait_command(VerbDepth depth) {
    auto c = command("wait", "Wait for a build or deployment to finish", "Example: pelox wait build/1187 --timeout 30m");
    if (depth == VerbDepth::Head) return c;
    // The condition is spelled --for with the id condition. timeout is declared here without help,
    // apart from wait_flags_augment.
    c.add_group("WaitArgs",
                {
                    arg_positional("reference", "REFERENCE", true).with_help("build/<id> or deployment/<id>"),
                    arg_value("condition", "for", "CONDITION")
                        .with_help("The condition: phase=<Phase>, by default phase=Succeeded"),
                    arg_value("timeout", "timeout", "DURATION"),
                    arg_value("facet", "facet", "FACET")
                        .with_help("The facet of the build, to show it and the image of each branch (a build by id "
                                   "carries neither)"),
                    output_arg(std::nullopt),
                });
    return c;
}

// ---- utility verbs ----

CommandSpec completion_command(VerbDepth depth) {
    auto c = command("completion", "Print a shell completion script: bash, zsh, fish, powershell or elvish",
                     "Example: pelox completion bash > /etc/bash_completion.d/pelox");
    if (depth == VerbDepth::Head) return c;
    // The five choices must stay the words that completion_shell_word gives for the five
    // CompletionShell values. Converter matches the shell by that word.
    c.add_group("Completion", {arg_positional("shell", "SHELL", true).with_choices(
                                  {"bash", "elvish", "fish", "powershell", "zsh"})});
    return c;
}

CommandSpec reference_command(VerbDepth depth) {
    // hidden keeps it out of the reference's sub-command sections, since
    // reference_lists_subcommand skips hidden commands. It declares no arguments at either depth.
    auto c = command("__reference", "Print the command reference as Markdown (docs/reference.md)");
    c.hidden = true;
    if (depth == VerbDepth::Head) return c;
    return c;
}

CommandSpec version_command(VerbDepth depth) {
    auto c = command("version", "Print the client version, commit and platform");
    if (depth == VerbDepth::Head) return c;
    // Converter reads this one output argument as a data format for Version.
    c.add_group("Version", {data_format_arg()});
    return c;
}

CommandSpec config_command(VerbDepth depth) {
    auto c = parent_command("config", "Contexts: which portal and account each command talks to");
    if (depth == VerbDepth::Head) return c;

    auto set = command("set-context",
                       "Create or change a context; the global --server sets its server (required for a new one)");
    // protected and unprotected override each other, so the later one on the line wins.
    // unprotected is hidden from help. allow_orders is typed Bool so that LevelReader::boolean
    // reads a checked value.
    set.add_group("SetContext",
                  {
                      arg_positional("name", "NAME", true),
                      arg_value("environment", "environment", "ENVIRONMENT").with_help("Default IAM environment for -e"),
                      arg_switch("protected", "protected")
                          .with_help("Ask before every change made through this context (scripts must pass --yes)")
                          .with_overrides("unprotected"),
                      arg_switch("unprotected", "unprotected").with_hidden().with_overrides("protected"),
                      arg_value("allow_orders", "allow-orders", "BOOL")
                          .with_type(ValueType::Bool)
                          .with_help("false: nothing can be ordered through this context, even with --approve-order"),
                      arg_switch("use_it", "use").with_help("Also make it the current context"),
                  });
    // The push order set-context, use-context, get-contexts, current-context, view, delete-context
    // is the order Converter::config selects by.
    c.subcommands.push_back(std::move(set));

    auto use = command("use-context", "Make a context the current one");
    use.add_group("UseContext", {arg_positional("name", "NAME", true)});
    c.subcommands.push_back(std::move(use));

    auto get = command("get-contexts", "List the contexts");
    get.add_group("GetContexts", {data_format_arg()});
    c.subcommands.push_back(std::move(get));

    c.subcommands.push_back(command("current-context", "Print the current context's name"));

    auto view = command("view", "Print the configuration file (it never holds tokens)");
    view.add_group("View", {data_format_arg()});
    c.subcommands.push_back(std::move(view));

    auto del = command("delete-context", "Delete a context and its stored token");
    del.add_group("DeleteContext", {arg_positional("name", "NAME", true)});
    c.subcommands.push_back(std::move(del));
    return c;
}

CommandSpec auth_command(VerbDepth depth) {
    auto c = parent_command("auth", "Log in with an access token, and check who you are");
    if (depth == VerbDepth::Head) return c;

    auto login = command("login", "Store an access token for a context, after checking it with the portal",
                         std::string("Create the token in the portal under IAM → Access tokens (\"CLI and API "
                                     "access\"), then: pelox auth login --server https://") +
                             kPortalHostExample + " --with-token < token.txt");
    // A required switch: login always reads the token from standard input, and Converter reads it
    // as the flag with_token.
    login.add_group("Login", {arg_switch("with_token", "with-token")
                                  .with_required()
                                  .with_help("Read the token from standard input")});
    // The auth sub-commands are pushed in the order login, logout, whoami, status, token, which
    // Converter::auth relies on for its indices.
    c.subcommands.push_back(std::move(login));

    c.subcommands.push_back(command("logout", "Remove the stored token of the context"));

    auto whoami = command("whoami", "Show the user the token acts as");
    whoami.add_group("Whoami", {data_format_arg()});
    c.subcommands.push_back(std::move(whoami));

    c.subcommands.push_back(
        command("status", "Show the context, server and token source, and whether the token works"));
    c.subcommands.push_back(command(
        "token",
        "Print the token, for scripts (for example `curl -H \"Authorization: Bearer $(pelox auth token)\"`)"));
    return c;
}

}  // namespace

// ---- flag groups ----

void action_flags_augment(CommandSpec& cmd) {
    // Declares output and yes under the group ActionFlags, the two ids that
    // action_flags_from_matches reads.
    cmd.add_group("ActionFlags",
                  {
                      output_arg("Output of the created (or, with --wait, finished) record: table, wide, json, yaml, "
                                 "name, jsonpath=<expr>"),
                      yes_arg("Do not ask before acting in a protected context"),
                  });
}

// wait and timeout, read by wait_flags_from_matches. build, deploy, rotate, create build and
// create deployment add this group.
void wait_flags_augment(CommandSpec& cmd) {
    cmd.add_group(
        "WaitFlags",
        {
            arg_switch("wait", "wait")
                .with_help("Wait until the job finishes: exit 0 when it succeeded, 7 when it failed, 6 on timeout"),
            arg_value("timeout", "timeout", "DURATION")
                .with_help("How long --wait waits (30m for builds, 15m for deployments); the job keeps running after"),
        });
}

// branch and platform are appended per use. allow_unpushed is spelled --allow-unpushed, and
// build_flags_from_matches reads all three.
void build_flags_augment(CommandSpec& cmd) {
    cmd.add_group("BuildFlags",
                  {
                      arg_append("branch", "branch", "BRANCH")
                          .with_help("Branch for every image, or <image>=<branch> for one (repeatable: one default, "
                                     "any number of <image>=<branch>); defaults to the current git branch"),
                      arg_append("platform", "platform", "OS/ARCH")
                          .with_help("Target platform (repeatable); defaults to the facet's default platforms"),
                      arg_switch("allow_unpushed", "allow-unpushed")
                          .with_help("Build even if the current branch has commits that are not pushed"),
                  });
}

// Gives -e to the scope's environment. get and describe declare their own -e environment instead,
// with a different help.
void secret_scope_flags_augment(CommandSpec& cmd) {
    cmd.add_group("SecretScopeFlags",
                  {
                      arg_value("environment", "environment", "ENVIRONMENT")
                          .with_short('e')
                          .with_help("The secret's IAM environment (slug)"),
                      arg_value("facet", "facet", "FACET")
                          .with_help("The secret's facet; only that facet's targets will be able to use it"),
                      arg_switch("account", "account").with_help("The account scope"),
                  });
}

// from_stdin and generate carry the missing value "value", which is how one-value secrets pass
// them without a key, as their help says. length is typed U32 for LevelReader::u32.
void secret_sources_augment(CommandSpec& cmd) {
    cmd.add_group(
        "SecretSources",
        {
            arg_append("from_file", "from-file", "KEY=PATH")
                .with_help("<KEY>=<PATH>: the key's value is the file's content, as it is (repeatable). One-value "
                           "secrets take <PATH>"),
            arg_append("from_env", "from-env", "KEY=VAR")
                .with_help("<KEY>=<VAR>: the value of an environment variable (repeatable). One-value secrets take "
                           "<VAR>"),
            arg_value("from_stdin", "from-stdin", "KEY")
                .with_missing_value("value")
                .with_help("Read one value from standard input, for <KEY> (one-value secrets: no key); one trailing "
                           "newline is dropped"),
            arg_append("generate", "generate", "KEY")
                .with_missing_value("value")
                .with_help("Let the portal generate <KEY> (repeatable; one-value secrets: no key). The CLI never sees "
                           "the value"),
            arg_value("length", "length", "N")
                .with_type(ValueType::U32)
                .with_help("Length of generated values: 16 to 256 characters (default 32 for keys)"),
        });
}

// approve_order and max_price, read by order_flags_from_matches. apply uses this group directly,
// and the facet forms use it through create_facet_flags_augment.
void order_flags_augment(CommandSpec& cmd) {
    cmd.add_group("OrderFlags",
                  {
                      arg_switch("approve_order", "approve-order")
                          .with_help("Approve ordering the facets this command creates, at the price the portal "
                                     "quotes. Without a terminal nothing is ordered without it; --yes never orders"),
                      arg_value("max_price", "max-price", "AMOUNT/PERIOD")
                          .with_help("Refuse an order whose quoted recurring price is higher, such as 50/month or "
                                     "50EUR/month"),
                  });
}

// Both policies stay unparsed strings. secret_policy_flags_from_matches reads reveal_policy and
// rotation as optional texts.
void secret_policy_flags_augment(CommandSpec& cmd) {
    cmd.add_group("SecretPolicyFlags",
                  {
                      arg_value("reveal_policy", "reveal-policy", "POLICY")
                          .with_help("RevealAllowed (the default) or ShowOnce: a ShowOnce value is shown once, then "
                                     "never again, not even to deploys"),
                      arg_value("rotation", "rotation", "POLICY")
                          .with_help("none (the default), manual, or <n>d: the portal shows the secret as due after n "
                                     "days"),
                  });
}

// Two CreateFacetFlags groups surround the order flags. The id platforms is spelled --platform,
// and all of these ids, including output and yes, are read by create_facet_flags_from_matches.
void create_facet_flags_augment(CommandSpec& cmd) {
    cmd.add_group("CreateFacetFlags",
                  {
                      arg_append("platforms", "platform", "PLATFORM")
                          .with_help("A build platform, such as linux/amd64 (repeatable; the portal's default without "
                                     "it)"),
                      arg_value("helm_chart", "helm-chart", "REPO#PATH")
                          .with_help("REPOSITORY#PATH: the facet's own Helm chart; without it the platform chart "
                                     "deploys it"),
                      arg_value("dry_run", "dry-run", "MODE").with_help("server: print the portal's quote and order nothing"),
                  });
    order_flags_augment(cmd);
    cmd.add_group("CreateFacetFlags",
                  {
                      output_arg("Print the created facet: name, yaml or json"),
                      yes_arg("Do not ask in a protected context. It never approves the order"),
                  });
}

namespace {

// Declares no arguments, so its head and its whole declaration are the same, and the depth is
// ignored.
CommandSpec api_resources_command(VerbDepth) {
    return command("api-resources", "List the resource types, their short names and verbs");
}

// The twenty verbs, in the order of the verb list.
constexpr CommandSpec (*kVerbs[])(VerbDepth) = {
    get_command,    describe_command, build_command,         release_command,    deploy_command,
    create_command, rotate_command,   delete_command,        bind_command,       unbind_command,
    audit_command,  apply_command,    diff_command,          wait_command,       api_resources_command,
    completion_command, reference_command, version_command, config_command,     auth_command,
};

// The root carries the program's name, about, version and the three global arguments. context and
// server can also come from PELOX_CONTEXT and PELOX_SERVER, and verbose counts its occurrences.
CommandSpec root_command() {
    CommandSpec root;
    root.name = kProgramName;
    root.about = "Manage Nortavel environments, contracts and facets from a terminal or CI.";
    root.version = kProgramVersion;
    root.subcommand_required = true;
    root.help_when_empty = true;
    root.args.push_back(arg_value("context", "context", "CONTEXT")
                            .with_env("PELOX_CONTEXT")
                            .with_global()
                            .with_help("The context to use instead of the current one"));
    root.args.push_back(arg_value("server", "server", "SERVER")
                            .with_env("PELOX_SERVER")
                            .with_global()
                            .with_help("The portal server, overriding the context's (https://…, or http://localhost "
                                       "for a local portal)"));
    root.args.push_back(arg_count("verbose", "verbose")
                            .with_short('v')
                            .with_global()
                            .with_help("Trace HTTP calls on stderr: -v calls, -vv headers, -vvv bodies. Secrets are "
                                       "always redacted"));
    return root;
}

// True when any word equals the verb's name or one of its aliases, wherever the word stands. A
// verb word used as an option value still counts, which only means that verb is declared in full.
bool names_verb(const std::vector<std::string>& words, const CommandSpec& head) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        return word == head.name || std::find(head.aliases.begin(), head.aliases.end(), word) != head.aliases.end();
    });
}

}  // namespace

// Adds every verb at full depth, in kVerbs order, so the indices of Converter::verb line up with
// them.
void commands_augment_subcommands(CommandSpec& root) {
    for (auto verb : kVerbs) root.subcommands.push_back(verb(VerbDepth::Whole));
}

CommandSpec cli_command() {
    CommandSpec root = root_command();
    commands_augment_subcommands(root);
    // Runs after every verb is in place, so the completion sees the whole tree.
    complete_command_tree(root);
    return root;
}

// Every verb is still added, in kVerbs order, so the root's help and the lookup of a verb word see
// all twenty. Only the verbs named among the words carry their arguments and sub-commands.
CommandSpec cli_command_for(const std::vector<std::string>& words) {
    CommandSpec root = root_command();
    for (auto verb : kVerbs) {
        CommandSpec head = verb(VerbDepth::Head);
        if (names_verb(words, head)) {
            root.subcommands.push_back(verb(VerbDepth::Whole));
        } else {
            // A verb not named in the words stays a head marked head_only, without arguments or
            // sub-commands.
            head.head_only = true;
            root.subcommands.push_back(std::move(head));
        }
    }
    // Runs on the tree as built for these words, with full verbs and heads mixed.
    complete_command_tree(root);
    return root;
}

}  // namespace pelox
