#include "cli/cli_tree.hpp"

#include <utility>

#include "cli/cli_args.hpp"
#include "cli/cli_binding.hpp"
#include "product.hpp"

namespace pelox {

namespace {

// Example hosts of the help texts.
constexpr const char* kRegistryHostExample = "ghcr.io";
constexpr const char* kGitHostExample = "github.com";
constexpr const char* kSiteHostExample = "blog.sites.nortavel.dev";
constexpr const char* kPortalHostExample = "portal.nortavel.dev";

CommandSpec command(std::string name, std::string about, std::optional<std::string> example = std::nullopt) {
    CommandSpec c;
    c.name = std::move(name);
    c.about = about;
    if (example) c.long_about = about + ".\n\n" + *example;
    return c;
}

// A command whose arguments fill a `Rec`, run as that record.
template <class Rec>
CommandDef<Rec> verb(CommandSpec spec) {
    return CommandDef<Rec>(std::move(spec), [](Rec&& record) { return Commands(std::move(record)); });
}

// A command whose arguments fill a `Rec`, run as `Form{record}`.
template <class Form, class Rec>
CommandDef<Rec> verb_as(CommandSpec spec) {
    return CommandDef<Rec>(std::move(spec), [](Rec&& record) { return Commands(Form{std::move(record)}); });
}

// A parent command whose sub-verb must be given; alone it shows its help.
CommandSpec parent_command(std::string name, std::string about, std::optional<std::string> example = std::nullopt) {
    auto c = command(std::move(name), std::move(about), std::move(example));
    c.subcommand_required = true;
    c.help_when_empty = true;
    return c;
}

ArgSpec output_arg(std::optional<std::string> help) {
    auto a = arg_value("output", "OUTPUT").with_short('o');
    if (help) a.help = std::move(help);
    return a;
}

ArgSpec data_format_arg() { return output_arg(std::nullopt).with_choices({"json", "yaml"}); }

ArgSpec yes_arg(std::string help) { return arg_switch("yes").with_short('y').with_help(std::move(help)); }

ArgSpec secret_resource_arg() { return arg_positional("RESOURCE", true).with_help("secret"); }

const char* const kSecretNameHelp =
    "The secret: its name (with a scope flag when the name is in several scopes) or its id";

// ---- flag groups ----

ArgGroup<ActionFlags> action_flags() {
    return {"ActionFlags",
            {
                output_arg("Output of the created (or, with --wait, finished) record: table, wide, json, yaml, "
                           "name, jsonpath=<expr>")
                    .to(&ActionFlags::output),
                yes_arg("Do not ask before acting in a protected context").to(&ActionFlags::yes),
            }};
}

ArgGroup<WaitFlags> wait_flags() {
    return {
        "WaitFlags",
        {
            arg_switch("wait")
                .with_help("Wait until the job finishes: exit 0 when it succeeded, 7 when it failed, 6 on timeout")
                .to(&WaitFlags::wait),
            arg_value("timeout", "DURATION")
                .with_help("How long --wait waits (30m for builds, 15m for deployments); the job keeps running after")
                .to(&WaitFlags::timeout),
        }};
}

ArgGroup<BuildFlags> build_flags() {
    return {"BuildFlags",
            {
                arg_append("branch", "BRANCH")
                    .with_help("Branch for every image, or <image>=<branch> for one (repeatable: one default, "
                               "any number of <image>=<branch>); defaults to the current git branch")
                    .to(&BuildFlags::branch),
                arg_append("platform", "OS/ARCH")
                    .with_help("Target platform (repeatable); defaults to the facet's default platforms")
                    .to(&BuildFlags::platform),
                arg_switch("allow-unpushed")
                    .with_help("Build even if the current branch has commits that are not pushed")
                    .to(&BuildFlags::allow_unpushed),
            }};
}

ArgGroup<SecretScopeFlags> secret_scope_flags() {
    return {"SecretScopeFlags",
            {
                arg_value("environment", "ENVIRONMENT")
                    .with_short('e')
                    .with_help("The secret's IAM environment (slug)")
                    .to(&SecretScopeFlags::environment),
                arg_value("facet", "FACET")
                    .with_help("The secret's facet; only that facet's targets will be able to use it")
                    .to(&SecretScopeFlags::facet),
                arg_switch("account").with_help("The account scope").to(&SecretScopeFlags::account),
            }};
}

ArgGroup<SecretSources> secret_sources() {
    return {
        "SecretSources",
        {
            arg_append("from-file", "KEY=PATH")
                .with_help("<KEY>=<PATH>: the key's value is the file's content, as it is (repeatable). One-value "
                           "secrets take <PATH>")
                .to(&SecretSources::from_file),
            arg_append("from-env", "KEY=VAR")
                .with_help("<KEY>=<VAR>: the value of an environment variable (repeatable). One-value secrets take "
                           "<VAR>")
                .to(&SecretSources::from_env),
            arg_value("from-stdin", "KEY")
                .with_missing_value("value")
                .with_help("Read one value from standard input, for <KEY> (one-value secrets: no key); one trailing "
                           "newline is dropped")
                .to(&SecretSources::from_stdin),
            arg_append("generate", "KEY")
                .with_missing_value("value")
                .with_help("Let the portal generate <KEY> (repeatable; one-value secrets: no key). The CLI never sees "
                           "the value")
                .to(&SecretSources::generate),
            arg_value("length", "N")
                .with_help("Length of generated values: 16 to 256 characters (default 32 for keys)")
                .to(&SecretSources::length),
        }};
}

ArgGroup<OrderFlags> order_flags() {
    return {"OrderFlags",
            {
                arg_switch("approve-order")
                    .with_help("Approve ordering the facets this command creates, at the price the portal "
                               "quotes. Without a terminal nothing is ordered without it; --yes never orders")
                    .to(&OrderFlags::approve_order),
                arg_value("max-price", "AMOUNT/PERIOD")
                    .with_help("Refuse an order whose quoted recurring price is higher, such as 50/month or "
                               "50EUR/month")
                    .to(&OrderFlags::max_price),
            }};
}

ArgGroup<SecretPolicyFlags> secret_policy_flags() {
    return {"SecretPolicyFlags",
            {
                arg_value("reveal-policy", "POLICY")
                    .with_help("RevealAllowed (the default) or ShowOnce: a ShowOnce value is shown once, then "
                               "never again, not even to deploys")
                    .to(&SecretPolicyFlags::reveal_policy),
                arg_value("rotation", "POLICY")
                    .with_help("none (the default), manual, or <n>d: the portal shows the secret as due after n "
                               "days")
                    .to(&SecretPolicyFlags::rotation),
            }};
}

template <class Rec>
void add_create_facet_flags(CommandDef<Rec>& cmd, CreateFacetFlags Rec::*flags) {
    cmd.add(flags,
            {"CreateFacetFlags",
             {
                 arg_append("platform", "PLATFORM")
                     .with_help("A build platform, such as linux/amd64 (repeatable; the portal's default without "
                                "it)")
                     .to(&CreateFacetFlags::platforms),
                 arg_value("helm-chart", "REPO#PATH")
                     .with_help("REPOSITORY#PATH: the facet's own Helm chart; without it the platform chart "
                                "deploys it")
                     .to(&CreateFacetFlags::helm_chart),
                 arg_value("dry-run", "MODE")
                     .with_help("server: print the portal's quote and order nothing")
                     .to(&CreateFacetFlags::dry_run),
             }});
    cmd.add(flags, project(&CreateFacetFlags::order_flags, order_flags()));
    cmd.add(flags,
            {"CreateFacetFlags",
             {
                 output_arg("Print the created facet: name, yaml or json").to(&CreateFacetFlags::output),
                 yes_arg("Do not ask in a protected context. It never approves the order").to(&CreateFacetFlags::yes),
             }});
}

// ---- verbs ----

CommandSpec get_command() {
    auto c = verb<GetArgs>(
        command("get", "List objects, or fetch them by name",
                "Examples: pelox get facets · pelox get vm -e prod -o wide · pelox get build shop-api@latest · "
                "pelox get targets --facet shop-api · pelox get all"));
    c.add({"GetArgs",
           {
               arg_positional("RESOURCE", true)
                   .with_help("Resource type (see `pelox api-resources`), a category (all, infra, apps), or type/name")
                   .to(&GetArgs::resource),
               arg_positional("NAMES", false, true)
                   .with_help(
                       "Names: slug (vm-17), id (1187), name (shop-api), facet/name, facet@version or facet@latest")
                   .to(&GetArgs::names),
               output_arg("Output: table, wide, json, yaml, name, jsonpath=<expr>").to(&GetArgs::output),
               arg_value("environment", "ENVIRONMENT")
                   .with_short('e')
                   .with_help("IAM environment (slug) for contracts, where it defaults to the context's environment, "
                              "and the environment scope of secrets")
                   .to(&GetArgs::environment),
               arg_switch("all-environments")
                   .with_short('A')
                   .with_help("All environments, ignoring the context's default")
                   .to(&GetArgs::all_environments),
               arg_value("facet", "FACET")
                   .with_help("The facet of targets, builds, releases and deployments (without it, every facet), and "
                              "the facet scope of secrets")
                   .to(&GetArgs::facet),
               arg_switch("account").with_help("Secrets in the account scope only").to(&GetArgs::account),
               arg_switch("reveal")
                   .with_help("Also print the value of one secret (needs api:vault:reveal; recorded in the secret's "
                              "audit log)")
                   .to(&GetArgs::reveal),
           }});
    return std::move(c.spec);
}

CommandSpec describe_command() {
    auto c = verb<DescribeArgs>(command("describe", "Show an object in detail, with its related objects"));
    c.add({"DescribeArgs",
           {
               arg_positional("RESOURCE", true).with_help("Resource type, or type/name").to(&DescribeArgs::resource),
               arg_positional("NAME", false).to(&DescribeArgs::name),
               arg_value("facet", "FACET")
                   .with_help("The facet of a target, build, release or deployment, or of a secret")
                   .to(&DescribeArgs::facet),
               arg_value("environment", "ENVIRONMENT")
                   .with_short('e')
                   .with_help("The IAM environment of a secret")
                   .to(&DescribeArgs::environment),
               arg_switch("account").with_help("A secret in the account scope").to(&DescribeArgs::account),
           }});
    return std::move(c.spec);
}

CommandSpec build_command() {
    auto c = verb<BuildArgs>(
        command("build", "Start a build of a facet (shortcut for `create build`)",
                "Examples: pelox build shop-api --branch main --wait -o name · one branch per image: pelox build "
                "shop-api --branch main --branch worker=feature-x"));
    c.add(
        {"BuildArgs", {arg_positional("FACET", true).with_help("The facet: name, slug or id").to(&BuildArgs::facet)}});
    c.add(&BuildArgs::build_flags, build_flags());
    c.add(&BuildArgs::wait_flags, wait_flags());
    c.add(&BuildArgs::action_flags, action_flags());
    return std::move(c.spec);
}

const char* const kReleaseHelp =
    "The release tag; latest; or current, the release the target runs (its last succeeded deployment), which rolls "
    "out the current secret versions";

CommandSpec release_command() {
    auto c = verb<ReleaseArgs>(command(
        "release", "Release a succeeded build: its version becomes the release tag (shortcut for `create release`)",
        "Example: pelox release shop-api --build build/1187 -o jsonpath='{.spec.tag}'"));
    c.add({"ReleaseArgs",
           {
               arg_positional("FACET", true).to(&ReleaseArgs::facet),
               arg_value("build", "BUILD")
                   .with_required()
                   .with_help("The succeeded build to release: 1187, build/1187, <facet>@latest or "
                              "<facet>@last-success")
                   .to(&ReleaseArgs::build),
           }});
    c.add(&ReleaseArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec deploy_command() {
    auto c = verb<DeployArgs>(command("deploy", "Deploy a release to a target (shortcut for `create deployment`)",
                                      "Example: pelox deploy shop-api --release 1.4.0-rc.3 --to staging --wait"));
    c.add({"DeployArgs",
           {
               arg_positional("FACET", true).to(&DeployArgs::facet),
               arg_value("release", "RELEASE").with_required().with_help(kReleaseHelp).to(&DeployArgs::release),
               arg_value("to", "TARGET")
                   .with_required()
                   .with_help("The target (the portal's facet environment)")
                   .to(&DeployArgs::target),
           }});
    c.add(&DeployArgs::wait_flags, wait_flags());
    c.add(&DeployArgs::action_flags, action_flags());
    return std::move(c.spec);
}

// ---- create ----

CommandSpec create_build_command() {
    auto c = verb<CreateBuildArgs>(command("build", "Start a build of a facet (same as `pelox build`)"));
    c.spec.aliases = {"builds"};
    c.add({"CreateBuildArgs", {arg_value("facet", "FACET").with_required().to(&CreateBuildArgs::facet)}});
    c.add(&CreateBuildArgs::build_flags, build_flags());
    c.add(&CreateBuildArgs::wait_flags, wait_flags());
    c.add(&CreateBuildArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec create_release_command() {
    auto c = verb<CreateReleaseArgs>(command("release", "Release a succeeded build (same as `pelox release`)"));
    c.spec.aliases = {"releases", "rel"};
    c.add({"CreateReleaseArgs",
           {
               arg_value("facet", "FACET").with_required().to(&CreateReleaseArgs::facet),
               arg_value("build", "BUILD")
                   .with_required()
                   .with_help("The build to release")
                   .to(&CreateReleaseArgs::build),
           }});
    c.add(&CreateReleaseArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec create_deployment_command() {
    auto c = verb<CreateDeploymentArgs>(command("deployment", "Deploy a release to a target (same as `pelox deploy`)"));
    c.spec.aliases = {"deployments", "deploy", "deploys"};
    c.add(
        {"CreateDeploymentArgs",
         {
             arg_value("facet", "FACET").with_required().to(&CreateDeploymentArgs::facet),
             arg_value("release", "RELEASE").with_required().with_help(kReleaseHelp).to(&CreateDeploymentArgs::release),
             arg_value("to", "TARGET").with_required().with_help("The target").to(&CreateDeploymentArgs::target),
         }});
    c.add(&CreateDeploymentArgs::wait_flags, wait_flags());
    c.add(&CreateDeploymentArgs::action_flags, action_flags());
    return std::move(c.spec);
}

ArgSpec secret_name_arg() { return arg_positional("NAME", true).with_help("The secret's name, unique in its scope"); }

template <class Form>
CommandSpec create_secret_form(std::string name, std::string about, std::optional<std::string> example) {
    auto c = verb_as<Form, CreateSecretArgs>(command(std::move(name), std::move(about), std::move(example)));
    c.add({"CreateSecretArgs", {secret_name_arg().to(&CreateSecretArgs::name)}});
    c.add(&CreateSecretArgs::scope_flags, secret_scope_flags());
    c.add(&CreateSecretArgs::sources, secret_sources());
    c.add(&CreateSecretArgs::policy_flags, secret_policy_flags());
    c.add(&CreateSecretArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec create_registry_command() {
    auto c = verb<CreateRegistryArgs>(
        command("docker-registry", "Container registry credentials (deploys turn them into an image pull secret)",
                std::string("Example: pelox create secret docker-registry ghcr --account --server ") +
                    kRegistryHostExample + " --username bot --password-from-env GHCR_TOKEN"));
    c.add({"CreateRegistryArgs", {secret_name_arg().to(&CreateRegistryArgs::name)}});
    c.add(&CreateRegistryArgs::scope_flags, secret_scope_flags());
    c.add({"CreateRegistryArgs",
           {
               arg_value("server", "SERVER")
                   .with_required()
                   .with_help(std::string("The registry host, such as ") + kRegistryHostExample)
                   .to(&CreateRegistryArgs::server),
               arg_value("username", "USERNAME").to(&CreateRegistryArgs::username),
               arg_value("password-from-env", "VAR")
                   .with_help("The password or token, from this environment variable")
                   .to(&CreateRegistryArgs::password_from_env),
               arg_switch("password-from-stdin")
                   .with_help("The password or token, from standard input")
                   .to(&CreateRegistryArgs::password_from_stdin),
           }});
    c.add(&CreateRegistryArgs::policy_flags, secret_policy_flags());
    c.add(&CreateRegistryArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec create_secret_command() {
    auto c = parent_command("secret", "Create a Key Vault secret: k8s, password, token or docker-registry");
    c.aliases = {"secrets"};
    auto k8s = create_secret_form<CreateK8sSecret>(
        "k8s", "Named keys, like a Kubernetes Secret: each from a file, a variable or stdin, or generated",
        "Example: pelox create secret k8s shop-db --facet shop-api --from-env username=DB_USER --generate password");
    k8s.aliases = {"generic"};
    c.subcommands.push_back(std::move(k8s));
    c.subcommands.push_back(create_secret_form<CreatePasswordSecret>(
        "password", "One password: generated by the portal, or from a variable, a file, stdin or a prompt",
        std::nullopt));
    c.subcommands.push_back(
        create_secret_form<CreateTokenSecret>("token", "One token, such as a third-party API key", std::nullopt));
    c.subcommands.push_back(create_registry_command());
    return c;
}

CommandSpec create_docker_facet_command() {
    auto c = verb<CreateDockerFacetArgs>(
        command("docker", "A Docker facet: images built from Dockerfiles in git",
                std::string("Example: pelox create facet docker shop-api --image shop-api=https://") + kGitHostExample +
                    "/acme/shop-api.git --approve-order"));
    c.add({"CreateDockerFacetArgs",
           {
               arg_positional("NAME", true)
                   .with_help("The facet's name: lowercase letters, digits and '-', unique per account among Docker "
                              "facets")
                   .to(&CreateDockerFacetArgs::name),
               arg_append("image", "NAME=REPO[#PATH]")
                   .with_required()
                   .with_help("NAME=REPOSITORY[#PATH]: an image built from that git repository and folder (repeatable)")
                   .to(&CreateDockerFacetArgs::images),
               arg_append("dockerfile", "NAME=FILE")
                   .with_help("NAME=FILE: an image's Dockerfile within its folder (repeatable; Dockerfile without it)")
                   .to(&CreateDockerFacetArgs::dockerfiles),
           }});
    add_create_facet_flags(c, &CreateDockerFacetArgs::facet_flags);
    return std::move(c.spec);
}

CommandSpec create_sveltekit_facet_command() {
    auto c = verb<CreateSvelteKitFacetArgs>(
        command("sveltekit", "A SvelteKit facet: apps built from git, without a Dockerfile",
                std::string("Example: pelox create facet sveltekit shop-web --app web=https://") + kGitHostExample +
                    "/acme/shop-web.git#apps/web --approve-order"));
    c.add({"CreateSvelteKitFacetArgs",
           {
               arg_positional("NAME", true)
                   .with_help("The facet's name: lowercase letters, digits and '-', unique per account among SvelteKit "
                              "facets")
                   .to(&CreateSvelteKitFacetArgs::name),
               arg_append("app", "NAME=REPO[#PATH]")
                   .with_required()
                   .with_help("NAME=REPOSITORY[#PATH]: an app built from that git repository and folder (repeatable)")
                   .to(&CreateSvelteKitFacetArgs::apps),
               arg_value("exposed", "APP")
                   .with_help("The app that runs as the main container; the first --app without it")
                   .to(&CreateSvelteKitFacetArgs::exposed),
               arg_append("adapter", "NAME=ADAPTER")
                   .with_help("NAME=ADAPTER: an app's adapter, NODE (the default) or STATIC (repeatable)")
                   .to(&CreateSvelteKitFacetArgs::adapters),
           }});
    add_create_facet_flags(c, &CreateSvelteKitFacetArgs::facet_flags);
    return std::move(c.spec);
}

CommandSpec create_wordpress_facet_command() {
    auto c = verb<CreateWordPressFacetArgs>(
        command("wordpress", "A WordPress facet: a site the portal provisions, with its account and database",
                std::string("Example: pelox create facet wordpress blog --subdomain ") + kSiteHostExample +
                    " --approve-order --wait"));
    c.spec.aliases = {"wp"};
    c.add({"CreateWordPressFacetArgs",
           {
               arg_positional("NAME", true)
                   .with_help("The facet's name: lowercase letters, digits and '-', unique per account among WordPress "
                              "facets")
                   .to(&CreateWordPressFacetArgs::name),
               arg_value("subdomain", "SUBDOMAIN")
                   .with_required()
                   .with_help(std::string("The site's host under the platform's zone, such as ") + kSiteHostExample)
                   .to(&CreateWordPressFacetArgs::subdomain),
               arg_switch("wait")
                   .with_help("Wait until the site is provisioned: exit 0 when it runs, 7 when it failed, 6 on timeout")
                   .to(&CreateWordPressFacetArgs::wait),
               arg_value("timeout", "DURATION")
                   .with_help("How long --wait waits (20m by default); provisioning keeps running after")
                   .to(&CreateWordPressFacetArgs::timeout),
           }});
    add_create_facet_flags(c, &CreateWordPressFacetArgs::facet_flags);
    return std::move(c.spec);
}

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

CommandSpec create_command() {
    auto c = parent_command(
        "create",
        "Create a record (build, release or deployment: the shortcuts above, spelled out) or a Key Vault secret",
        "Example: pelox create secret k8s shop-db --facet shop-api --from-env username=DB_USER --generate password");
    c.external_subcommands = true;
    c.external_value = [](std::vector<std::string> words) { return std::any(Commands(CreateOther{std::move(words)})); };
    c.subcommands.push_back(create_build_command());
    c.subcommands.push_back(create_release_command());
    c.subcommands.push_back(create_deployment_command());
    c.subcommands.push_back(create_secret_command());
    c.subcommands.push_back(create_facet_command());
    return c;
}

// ---- secret and manifest verbs ----

CommandSpec rotate_command() {
    auto c = verb<RotateArgs>(command(
        "rotate", "Write a new version of a Key Vault secret; only the keys named change, and no value comes back",
        "Examples: pelox rotate secret shop-db --facet shop-api --generate password · pelox rotate secret "
        "stripe -e prod --from-env STRIPE_API_KEY --if-changed"));
    c.add({"RotateArgs",
           {secret_resource_arg().to(&RotateArgs::resource),
            arg_positional("NAME", true).with_help(kSecretNameHelp).to(&RotateArgs::name)}});
    c.add(&RotateArgs::scope_flags, secret_scope_flags());
    c.add(&RotateArgs::sources, secret_sources());
    c.add({"RotateArgs",
           {
               arg_append("remove-key", "KEY")
                   .with_help("Remove a key of a k8s secret (repeatable)")
                   .to(&RotateArgs::remove_key),
               arg_value("restore-version", "N")
                   .with_help("Write a copy of an older version as the new one, after a bad write; nothing is revealed")
                   .to(&RotateArgs::restore_version),
               arg_switch("if-changed")
                   .with_help("Write nothing when the new value equals the current one")
                   .to(&RotateArgs::if_changed),
               arg_switch("dry-run")
                   .with_help("Only report which keys would change; nothing is written")
                   .to(&RotateArgs::dry_run),
               arg_switch("redeploy")
                   .with_help("Then deploy each bound target's current release, so it gets the new version (asks once; "
                              "needs api:write). Without it, the targets that still run an older version are listed")
                   .to(&RotateArgs::redeploy),
           }});
    c.add(&RotateArgs::wait_flags, wait_flags());
    c.add(&RotateArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec delete_command() {
    auto c = verb<DeleteArgs>(
        command("delete", "Delete a Key Vault secret (the portal disables it and keeps its audit log)"));
    c.add({"DeleteArgs",
           {secret_resource_arg().to(&DeleteArgs::resource),
            arg_positional("NAME", true).with_help(kSecretNameHelp).to(&DeleteArgs::name)}});
    c.add(&DeleteArgs::scope_flags, secret_scope_flags());
    c.add({"DeleteArgs",
           {
               arg_switch("unbind")
                   .with_help("Unbind the secret from every target first; without it, a bound secret is not "
                              "deleted")
                   .to(&DeleteArgs::unbind),
               yes_arg("Do not ask before deleting in a protected context").to(&DeleteArgs::yes),
           }});
    return std::move(c.spec);
}

CommandSpec bind_command() {
    auto c = verb<BindArgs>(
        command("bind",
                "Bind a secret to a target: the next deploy writes it into the target's namespace as a Kubernetes "
                "Secret, and the chart gets it through the binding's references (--env, --mount, --values)",
                "Examples: pelox bind secret shop-db-prod --to shop-api/prod --name shop-db · pelox bind secret "
                "stripe -e prod --to shop-api/prod --env STRIPE_API_KEY=value"));
    c.add({"BindArgs",
           {
               secret_resource_arg().to(&BindArgs::resource),
               arg_positional("NAME", true)
                   .with_help("The secret's name (looked up in the target's facet, its cluster's environments and "
                              "the account, unless a scope flag says where) or id")
                   .to(&BindArgs::name),
           }});
    c.add(&BindArgs::scope_flags, secret_scope_flags());
    c.add(
        {"BindArgs",
         {
             arg_value("to", "FACET/TARGET")
                 .with_required()
                 .with_help("The target: <facet>/<target>")
                 .to(&BindArgs::target),
             arg_value("name", "NAME")
                 .with_help("The Kubernetes Secret's name in the namespace; the secret's own name by default")
                 .to(&BindArgs::k8s_name),
             arg_value("env", "WIRING")
                 .with_help(
                     "all (every key as a variable), none, or VAR=key[,VAR=key…]. The portal stores it as a "
                     "reference to the standard values envFrom[] or extraEnv[]. A k8s secret bound without --env "
                     "or --values gets all on the platform chart, and nothing on a facet's own chart")
                 .to(&BindArgs::env),
             arg_value("mount", "PATH")
                 .with_help("Also mount the keys as read-only files here, through the standard values extraVolumes[] "
                            "and extraVolumeMounts[]")
                 .to(&BindArgs::mount),
             arg_append("values", "PATH=REF")
                 .with_help("PATH=REF: put the Kubernetes Secret's name (secretName) or a key's name (key:<key>) at a "
                            "values path of the target's chart, for any chart. At a list path ending in '[]', REF can "
                            "also build an object: envFrom, env:VAR=key[,VAR=key…], volume, mount:/path (with volume) "
                            "or pullSecret (repeatable; '\\.' for a dot inside a key)")
                 .to(&BindArgs::values),
             arg_switch("plaintext-in-helm")
                 .with_help("Allow --values PATH=value:<key>, which puts the key's value into the chart's Helm values "
                            "in plaintext, where every release revision keeps it: only for a chart that cannot "
                            "reference a Secret")
                 .to(&BindArgs::plaintext_in_helm),
         }});
    c.add(&BindArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec unbind_command() {
    auto c = verb<UnbindArgs>(
        command("unbind", "Remove a secret's binding from a target; the next deploy deletes the Kubernetes Secret"));
    c.add({"UnbindArgs",
           {secret_resource_arg().to(&UnbindArgs::resource),
            arg_positional("NAME", true).with_help("The secret's name or id").to(&UnbindArgs::name)}});
    c.add(&UnbindArgs::scope_flags, secret_scope_flags());
    c.add({"UnbindArgs",
           {
               arg_value("from", "FACET/TARGET")
                   .with_required()
                   .with_help("The target: <facet>/<target>")
                   .to(&UnbindArgs::target),
               arg_value("name", "NAME")
                   .with_help("Only the binding with this Kubernetes Secret name")
                   .to(&UnbindArgs::k8s_name),
               yes_arg("Do not ask before changing a protected context").to(&UnbindArgs::yes),
           }});
    return std::move(c.spec);
}

CommandSpec audit_command() {
    auto c = verb<AuditArgs>(
        command("audit", "Show who created, read, rotated or revealed a Key Vault secret, newest first"));
    c.add({"AuditArgs",
           {secret_resource_arg().to(&AuditArgs::resource),
            arg_positional("NAME", true).with_help(kSecretNameHelp).to(&AuditArgs::name)}});
    c.add(&AuditArgs::scope_flags, secret_scope_flags());
    c.add({"AuditArgs",
           {
               arg_value("since", "DURATION")
                   .with_help("Only entries newer than this, such as 7d or 12h")
                   .to(&AuditArgs::since),
               output_arg("Output: table, json or yaml").to(&AuditArgs::output),
           }});
    return std::move(c.spec);
}

ArgSpec files_arg() {
    return arg_append("filename", "FILE")
        .with_short('f')
        .with_value_hint(ValueHint::FilePath)
        .with_help("Manifest file, directory or - for stdin (repeatable)");
}

CommandSpec apply_command() {
    auto c = verb<ApplyArgs>(
        command("apply", "Create or update environments, Docker facets and targets to match manifests; never deletes",
                "Example: pelox apply -f nortavel.yaml (without -f: ./nortavel.yaml or ./.nortavel/)"));
    c.add({"ApplyArgs",
           {files_arg().to(&ApplyArgs::files),
            yes_arg("Do not ask before applying in a protected context. It never approves an order")
                .to(&ApplyArgs::yes)}});
    c.add(&ApplyArgs::order_flags, order_flags());
    return std::move(c.spec);
}

CommandSpec diff_command() {
    auto c = verb<DiffArgs>(
        command("diff", "Show what apply would change; -v adds the portal calls. Exit 0: no changes, 1: changes"));
    c.add({"DiffArgs", {files_arg().to(&DiffArgs::files)}});
    return std::move(c.spec);
}

CommandSpec wait_command() {
    auto c = verb<WaitArgs>(
        command("wait", "Wait for a build or deployment to finish", "Example: pelox wait build/1187 --timeout 30m"));
    c.add({"WaitArgs",
           {
               arg_positional("REFERENCE", true).with_help("build/<id> or deployment/<id>").to(&WaitArgs::reference),
               arg_value("for", "CONDITION")
                   .with_help("The condition: phase=<Phase>, by default phase=Succeeded")
                   .to(&WaitArgs::condition),
               arg_value("timeout", "DURATION").to(&WaitArgs::timeout),
               arg_value("facet", "FACET")
                   .with_help("The facet of the build, to show it and the image of each branch (a build by id "
                              "carries neither)")
                   .to(&WaitArgs::facet),
               output_arg(std::nullopt).to(&WaitArgs::output),
           }});
    return std::move(c.spec);
}

// ---- utility verbs ----

CommandSpec completion_command() {
    auto c =
        verb<Completion>(command("completion", "Print a shell completion script: bash, zsh, fish, powershell or elvish",
                                 "Example: pelox completion bash > /etc/bash_completion.d/pelox"));
    c.add({"Completion",
           {arg_positional("SHELL", true)
                .with_choices({"bash", "elvish", "fish", "powershell", "zsh"})
                .to(&Completion::shell, completion_shell_from_word)}});
    return std::move(c.spec);
}

CommandSpec reference_command() {
    auto c = verb<ReferenceArgs>(command("__reference", "Print the command reference as Markdown (docs/reference.md)"));
    c.spec.hidden = true;
    return std::move(c.spec);
}

CommandSpec version_command() {
    auto c = verb<Version>(command("version", "Print the client version, commit and platform"));
    c.add({"Version", {data_format_arg().to(&Version::output, data_format_from_word)}});
    return std::move(c.spec);
}

CommandSpec config_command() {
    auto c = parent_command("config", "Contexts: which portal and account each command talks to");

    auto set = verb<SetContext>(command(
        "set-context", "Create or change a context; the global --server sets its server (required for a new one)"));
    set.add({"SetContext",
             {
                 arg_positional("NAME", true).to(&SetContext::name),
                 arg_value("environment", "ENVIRONMENT")
                     .with_help("Default IAM environment for -e")
                     .to(&SetContext::environment),
                 arg_switch("protected")
                     .with_help("Ask before every change made through this context (scripts must pass --yes)")
                     .with_overrides("unprotected")
                     .to(&SetContext::protected_),
                 arg_switch("unprotected").with_hidden().with_overrides("protected").to(&SetContext::unprotected),
                 arg_value("allow-orders", "BOOL")
                     .with_help("false: nothing can be ordered through this context, even with --approve-order")
                     .to(&SetContext::allow_orders),
                 arg_switch("use").with_help("Also make it the current context").to(&SetContext::use_it),
             }});
    c.subcommands.push_back(std::move(set.spec));

    auto use = verb<UseContext>(command("use-context", "Make a context the current one"));
    use.add({"UseContext", {arg_positional("NAME", true).to(&UseContext::name)}});
    c.subcommands.push_back(std::move(use.spec));

    auto get = verb<GetContexts>(command("get-contexts", "List the contexts"));
    get.add({"GetContexts", {data_format_arg().to(&GetContexts::output, data_format_from_word)}});
    c.subcommands.push_back(std::move(get.spec));

    c.subcommands.push_back(
        verb<ConfigCurrentContext>(command("current-context", "Print the current context's name")).spec);

    auto view = verb<View>(command("view", "Print the configuration file (it never holds tokens)"));
    view.add({"View", {data_format_arg().to(&View::output, data_format_from_word)}});
    c.subcommands.push_back(std::move(view.spec));

    auto del = verb<DeleteContext>(command("delete-context", "Delete a context and its stored token"));
    del.add({"DeleteContext", {arg_positional("NAME", true).to(&DeleteContext::name)}});
    c.subcommands.push_back(std::move(del.spec));
    return c;
}

CommandSpec auth_command() {
    auto c = parent_command("auth", "Log in with an access token, and check who you are");

    auto login =
        verb<Login>(command("login", "Store an access token for a context, after checking it with the portal",
                            std::string("Create the token in the portal under IAM → Access tokens (\"CLI and API "
                                        "access\"), then: pelox auth login --server https://") +
                                kPortalHostExample + " --with-token < token.txt"));
    login.add({"Login",
               {arg_switch("with-token")
                    .with_required()
                    .with_help("Read the token from standard input")
                    .to(&Login::with_token)}});
    c.subcommands.push_back(std::move(login.spec));

    c.subcommands.push_back(verb<AuthLogout>(command("logout", "Remove the stored token of the context")).spec);

    auto whoami = verb<Whoami>(command("whoami", "Show the user the token acts as"));
    whoami.add({"Whoami", {data_format_arg().to(&Whoami::output, data_format_from_word)}});
    c.subcommands.push_back(std::move(whoami.spec));

    c.subcommands.push_back(
        verb<AuthStatus>(command("status", "Show the context, server and token source, and whether the token works"))
            .spec);
    c.subcommands.push_back(
        verb<AuthToken>(
            command(
                "token",
                "Print the token, for scripts (for example `curl -H \"Authorization: Bearer $(pelox auth token)\"`)"))
            .spec);
    return c;
}

}  // namespace

void commands_augment_subcommands(CommandSpec& root) {
    auto& subs = root.subcommands;
    subs.push_back(get_command());
    subs.push_back(describe_command());
    subs.push_back(build_command());
    subs.push_back(release_command());
    subs.push_back(deploy_command());
    subs.push_back(create_command());
    subs.push_back(rotate_command());
    subs.push_back(delete_command());
    subs.push_back(bind_command());
    subs.push_back(unbind_command());
    subs.push_back(audit_command());
    subs.push_back(apply_command());
    subs.push_back(diff_command());
    subs.push_back(wait_command());
    subs.push_back(
        verb<ApiResourcesArgs>(command("api-resources", "List the resource types, their short names and verbs")).spec);
    subs.push_back(completion_command());
    subs.push_back(reference_command());
    subs.push_back(version_command());
    subs.push_back(config_command());
    subs.push_back(auth_command());
}

CommandSpec cli_command() {
    CommandSpec spec;
    spec.name = kProgramName;
    spec.about = "Manage Nortavel environments, contracts and facets from a terminal or CI.";
    spec.version = kProgramVersion;
    spec.subcommand_required = true;
    spec.help_when_empty = true;
    CommandDef<Globals> root(std::move(spec), [](Globals&& globals) { return globals; });
    root.add(arg_value("context", "CONTEXT")
                 .with_env("PELOX_CONTEXT")
                 .with_global()
                 .with_help("The context to use instead of the current one")
                 .to(&Globals::context));
    root.add(arg_value("server", "SERVER")
                 .with_env("PELOX_SERVER")
                 .with_global()
                 .with_help("The portal server, overriding the context's (https://…, or http://localhost for a local "
                            "portal)")
                 .to<Globals>([](Globals& globals, const ArgMatch& match) {
                     globals.server = match.values.front();
                     globals.server_from_flag = !match.from_env;
                 }));
    root.add(arg_count("verbose")
                 .with_short('v')
                 .with_global()
                 .with_help("Trace HTTP calls on stderr: -v calls, -vv headers, -vvv bodies. Secrets are always "
                            "redacted")
                 .to(&Globals::verbose));
    commands_augment_subcommands(root.spec);
    complete_command_tree(root.spec);
    return std::move(root.spec);
}

}  // namespace pelox
