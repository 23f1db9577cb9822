// The `create` verb: builds, releases and deployments (the long forms of the
// shortcut verbs), Key Vault secrets and facets. The container-registry
// secret is assembled here and created by the shared creation step.
#include <fmt/format.h>

#include "commands/facet/facets.hpp"
#include "commands/job/lifecycle.hpp"
#include "commands/secret/create_secret.hpp"
#include "commands/secret/secret_args.hpp"
#include "commands/secret/secret_policy.hpp"
#include "commands/secret/secret_values.hpp"
#include "kinds_table.hpp"
#include "output/console.hpp"
#include "output/printers.hpp"
#include "overloaded.hpp"
#include "program/verbs.hpp"
#include "vault_bodies.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

// The registry password, from exactly one source; asked for at the terminal
// when no flag names one.
CliResult<std::string> registry_password(const CreateRegistryArgs& args) {
    // Rejects the two flags together before reading either source, so neither the environment nor
    // standard input is read on that error.
    if (args.password_from_env && args.password_from_stdin) {
        return Err{cli_error_usage("give one of --password-from-env and --password-from-stdin")};
    }
    if (args.password_from_env) return read_env_var_text(*args.password_from_env);
    if (args.password_from_stdin) return read_stdin_line();
    return read_hidden_value(fmt::format("the password of {}", args.server));
}

// The password is obtained before the policy flags are converted, so a bad policy value is
// reported only after the prompt or read. The body is built as kind DOCKER_REGISTRY, and its
// "value" is then set from the server, username and password. The body then goes to the same
// secrets_create step as the other secret kinds.
CliStatus create_registry_secret(const Cli& cli, const CreateRegistryArgs& args) {
    const OutputFormat format = PELOX_TRY(parse_output_format(args.action_flags.output));
    const SecretScope scope = PELOX_TRY(require_secret_scope(args.scope_flags));
    std::string password = PELOX_TRY(registry_password(args));

    const std::string reveal_policy = PELOX_TRY(reveal_policy_wire_name(args.policy_flags.reveal_policy));
    const std::string rotation_policy = PELOX_TRY(rotation_policy_wire_value(args.policy_flags.rotation));
    json body = vault_new_secret_body(args.name, "DOCKER_REGISTRY", reveal_policy, rotation_policy);
    body["value"] = vault_registry_value(args.server, args.username, password);
    return secrets_create(cli.globals, args.name, std::move(body), scope, args.action_flags.yes, format, false);
}

// Answers any unsupported word after `create`. The first leftover word is looked up in the kinds
// table and shown in its singular form when found, or as typed otherwise. With no words, the name
// in the message is empty.
CliStatus create_other(const CreateOther& other) {
    const std::string word = other.words.empty() ? std::string() : other.words.front();
    const KindRow* row = find_kind_row(word);
    const std::string name = row != nullptr ? std::string(row->singular) : word;
    return Err{cli_error_with_hint(
        cli_error_usage(
            fmt::format("create {} is not available: create builds, releases, deployments, secrets or facets", name)),
        "environments and targets come with `pelox apply`")};
}

}  // namespace

// Sends each alternative to its handler. The secret branch is a nested variant: three kinds share
// cmd_create_secret and differ only in the wire kind string. Registry secrets take the local path,
// because their value is assembled from the server, username and password.
CliStatus run_create(const Cli& cli, const CreateCommands& command) {
    return std::visit(
        Overloaded{
            [&](const CreateBuildArgs& a) {
                return cmd_build(cli, a.facet, a.build_flags, a.wait_flags, a.action_flags);
            },
            [&](const CreateReleaseArgs& a) { return cmd_release(cli, a.facet, a.build, a.action_flags); },
            [&](const CreateDeploymentArgs& a) {
                return cmd_deploy(cli, a.facet, a.release, a.target, a.wait_flags, a.action_flags);
            },
            [&](const CreateSecretCommands& secret) -> CliStatus {
                return std::visit(
                    Overloaded{
                        [&](const CreateK8sSecret& s) { return cmd_create_secret(cli, "K8S_SECRET", s.args); },
                        [&](const CreatePasswordSecret& s) { return cmd_create_secret(cli, "PASSWORD", s.args); },
                        [&](const CreateTokenSecret& s) { return cmd_create_secret(cli, "TOKEN", s.args); },
                        [&](const CreateRegistryArgs& a) { return create_registry_secret(cli, a); },
                    },
                    secret);
            },
            [&](const CreateFacetCommands& facet) { return cmd_create_facet(cli.globals, facet); },
            [&](const CreateOther& other) { return create_other(other); },
        },
        command);
}

}  // namespace pelox
