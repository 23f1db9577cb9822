#include "cli/cli_tree.hpp"

#include <utility>

#include "cli/cli_args.hpp"
#include "cli/cli_declare.hpp"
#include "product.hpp"

namespace pelox {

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
    subs.push_back(api_resources_command());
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
