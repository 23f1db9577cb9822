/*
 * Declares the argument grammar of the Key Vault secret commands. Each builder creates a command
 * and binds every option to a member of its argument record through `.to(&Record::member)`, adding
 * options in named groups. The scope flags, value sources and policy flags come from shared
 * builder functions, so every verb that takes them offers the same flags and help. Verbs other
 * than `create secret` take a VerbDepth and, at Head, return just the command's name, summary and
 * example. `create secret` is a parent whose k8s, password and token forms share one record type,
 * while docker-registry has its own.
 */
#include "commands/secret/secret_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

namespace {

// Example hosts of the help texts.
constexpr const char* kRegistryHostExample = "ghcr.io";

// NAME help shared by rotate, delete and audit; bind and unbind write their own, bind's because it
// describes a wider lookup.
const char* const kSecretNameHelp =
    "The secret: its name (with a scope flag when the name is in several scopes) or its id";

// Fills each record's `resource` member. The word is not restricted to secrets by this
// declaration.
ArgSpec secret_resource_arg() { return arg_positional("RESOURCE", true).with_help("secret"); }

// The three flags are declared independently, so any combination parses. Choosing exactly one
// scope happens after parsing.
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

// --from-file, --from-env and --generate append, so each may repeat, while --from-stdin holds a
// single key. A bare --from-stdin or --generate fills in "value", the key that one-value secrets
// use. The 16 to 256 range of --length appears only in its help text; this declaration does not
// check it.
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

// Both policies stay raw strings here, such as "ShowOnce" or "30d"; nothing in this declaration
// parses or validates them.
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

// The create verbs' NAME is a bare name, while the other verbs take a name or an id through
// kSecretNameHelp.
ArgSpec secret_name_arg() { return arg_positional("NAME", true).with_help("The secret's name, unique in its scope"); }

// The k8s, password and token forms all fill CreateSecretArgs. The Form type passed to verb_as is
// what tells them apart once parsed, as alternatives of CreateSecretCommands. Each form gets the
// same NAME positional and then the scope, source, policy and action groups, in that order.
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

// docker-registry binds its options to CreateRegistryArgs and takes no SecretSources group. Only
// --server is marked required; the two password flags are separate optional flags, and nothing
// here says whether one of them must be given.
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

}  // namespace

// The secret subcommand can also be reached as `secrets`, and k8s as `generic`. The subcommands
// are pushed in the same order as the alternatives of CreateSecretCommands. Password and token
// carry no example text.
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

// The example line joins two invocations with " · " inside a single example string.
CommandSpec rotate_command(VerbDepth depth) {
    auto head = command(
        "rotate", "Write a new version of a Key Vault secret; only the keys named change, and no value comes back",
        "Examples: pelox rotate secret shop-db --facet shop-api --generate password · pelox rotate secret "
        "stripe -e prod --from-env STRIPE_API_KEY --if-changed");
    // At Head depth, only the name, summary and example are returned, with no arguments bound.
    if (depth == VerbDepth::Head) return head;
    auto c = verb<RotateArgs>(std::move(head));
    // RESOURCE and NAME are declared together in one group, so they are taken positionally in that
    // order, for example `rotate secret shop-db`.
    c.add({"RotateArgs",
           {secret_resource_arg().to(&RotateArgs::resource),
            arg_positional("NAME", true).with_help(kSecretNameHelp).to(&RotateArgs::name)}});
    c.add(&RotateArgs::scope_flags, secret_scope_flags());
    c.add(&RotateArgs::sources, secret_sources());
    // These five flags are declared independently of each other and of the value sources. Nothing
    // in this declaration stops, for example, --restore-version being combined with --generate.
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
    // The wait and action groups come from the shared flag builders, as in the create verbs.
    c.add(&RotateArgs::wait_flags, wait_flags());
    c.add(&RotateArgs::action_flags, action_flags());
    return std::move(c.spec);
}

// delete takes no value sources. A confirmation skip comes from yes_arg, which is bound to
// DeleteArgs::yes.
CommandSpec delete_command(VerbDepth depth) {
    auto head = command("delete", "Delete a Key Vault secret (the portal disables it and keeps its audit log)");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<DeleteArgs>(std::move(head));
    c.add({"DeleteArgs",
           {secret_resource_arg().to(&DeleteArgs::resource),
            arg_positional("NAME", true).with_help(kSecretNameHelp).to(&DeleteArgs::name)}});
    c.add(&DeleteArgs::scope_flags, secret_scope_flags());
    // With --unbind, the secret is unbound from its targets first; without it, the help says a
    // bound secret is not deleted.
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

// bind's NAME help describes a lookup across the target's facet, its cluster's environments and
// the account. A scope flag, when given, narrows that lookup to one place.
CommandSpec bind_command(VerbDepth depth) {
    auto head =
        command("bind",
                "Bind a secret to a target: the next deploy writes it into the target's namespace as a Kubernetes "
                "Secret, and the chart gets it through the binding's references (--env, --mount, --values)",
                "Examples: pelox bind secret shop-db-prod --to shop-api/prod --name shop-db · pelox bind secret "
                "stripe -e prod --to shop-api/prod --env STRIPE_API_KEY=value");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<BindArgs>(std::move(head));
    c.add({"BindArgs",
           {
               secret_resource_arg().to(&BindArgs::resource),
               arg_positional("NAME", true)
                   .with_help("The secret's name (looked up in the target's facet, its cluster's environments and "
                              "the account, unless a scope flag says where) or id")
                   .to(&BindArgs::name),
           }});
    c.add(&BindArgs::scope_flags, secret_scope_flags());
    // --to is the only required option here. --env, --mount and --values each give a separate way
    // to wire the Kubernetes Secret into the chart.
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

// unbind names its target with a required --from rather than --to. The optional --name limits the
// removal to the binding with that Kubernetes Secret name.
CommandSpec unbind_command(VerbDepth depth) {
    auto head =
        command("unbind", "Remove a secret's binding from a target; the next deploy deletes the Kubernetes Secret");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<UnbindArgs>(std::move(head));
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

// audit takes a --since duration such as 7d and an output format. It has no action or wait flags,
// since it only reads.
CommandSpec audit_command(VerbDepth depth) {
    auto head = command("audit", "Show who created, read, rotated or revealed a Key Vault secret, newest first");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<AuditArgs>(std::move(head));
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

}  // namespace pelox
