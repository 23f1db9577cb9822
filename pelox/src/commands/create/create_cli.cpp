/*
 * Declares `create`: at Head depth only its name, help and example. At full depth it has five
 * declared sub-verbs, and any other word is accepted as an external subcommand. Those words are
 * wrapped as CreateOther inside Commands, and run_create answers it with a usage error.
 */
#include "commands/create/create_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

CommandSpec create_command(VerbDepth depth) {
    auto c = parent_command(
        "create",
        "Create a record (build, release or deployment: the shortcuts above, spelled out) or a Key Vault secret",
        "Example: pelox create secret k8s shop-db --facet shop-api --from-env username=DB_USER --generate password");
    if (depth == VerbDepth::Head) return c;
    c.external_subcommands = true;
    c.external_value = [](std::vector<std::string> words) { return std::any(Commands(CreateOther{std::move(words)})); };
    c.subcommands.push_back(create_build_command());
    c.subcommands.push_back(create_release_command());
    c.subcommands.push_back(create_deployment_command());
    c.subcommands.push_back(create_secret_command());
    c.subcommands.push_back(create_facet_command());
    return c;
}

}  // namespace pelox
