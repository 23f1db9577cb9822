/*
 * Builds the program's command tree: a root carrying the global arguments, to which the verbs from
 * a table of builder functions are attached, each built at a chosen depth. `cli_command` attaches
 * every verb whole. `cli_command_for` attaches whole only the verbs that some word names and keeps
 * just the heads of the others, marked `head_only`. Both call `complete_command_tree` last, after
 * every verb is attached, so that the completion step sees the full set of verbs.
 */
#include "cli/cli_tree.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_args.hpp"
#include "cli/cli_declare.hpp"
#include "product.hpp"

namespace pelox {

namespace {

// The twenty verbs, in the order of the verb list.
constexpr CommandSpec (*kVerbs[])(VerbDepth) = {
    get_command,        describe_command,  build_command,   release_command, deploy_command,
    create_command,     rotate_command,    delete_command,  bind_command,    unbind_command,
    audit_command,      apply_command,     diff_command,    wait_command,    api_resources_command,
    completion_command, reference_command, version_command, config_command,  auth_command,
};

// The root with its global arguments, before its verbs.
CommandSpec root_command() {
    CommandSpec spec;
    spec.name = kProgramName;
    spec.about = "Manage Nortavel environments, contracts and facets from a terminal or CI.";
    spec.version = kProgramVersion;
    spec.subcommand_required = true;
    spec.help_when_empty = true;
    // The function turns the filled root record into the root's value; for the root, the `Globals`
    // record is returned unchanged.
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
                     // Records whether the value came from `--server` itself rather than from
                     // `PELOX_SERVER`, which the plain member mapping used for `context` could not
                     // express.
                     globals.server = match.values.front();
                     globals.server_from_flag = !match.from_env;
                 }));
    // A counting argument; the help text describes three levels, written -v, -vv and -vvv.
    root.add(arg_count("verbose")
                 .with_short('v')
                 .with_global()
                 .with_help("Trace HTTP calls on stderr: -v calls, -vv headers, -vvv bodies. Secrets are always "
                            "redacted")
                 .to(&Globals::verbose));
    // The spec is moved out of the definition, which is not used after this.
    return std::move(root.spec);
}

// A word matches at any position, so a flag value that happens to equal a verb name, as "get" in
// `--context get`, also makes that verb whole; the result is only a larger tree.
bool names_verb(const std::vector<std::string>& words, const CommandSpec& head) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        return word == head.name || std::find(head.aliases.begin(), head.aliases.end(), word) != head.aliases.end();
    });
}

}  // namespace

void commands_augment_subcommands(CommandSpec& root) {
    // Each verb is built whole, in table order, so the sub-command order follows `kVerbs`.
    for (auto verb : kVerbs) root.subcommands.push_back(verb(VerbDepth::Whole));
}

CommandSpec cli_command() {
    CommandSpec root = root_command();
    commands_augment_subcommands(root);
    complete_command_tree(root);
    return root;
}

CommandSpec cli_command_for(const std::vector<std::string>& words) {
    CommandSpec root = root_command();
    for (auto verb : kVerbs) {
        CommandSpec head = verb(VerbDepth::Head);
        if (names_verb(words, head)) {
            root.subcommands.push_back(verb(VerbDepth::Whole));
        } else {
            // The flag marks a verb as declared by its head alone, leaving the rest of that verb
            // unbuilt.
            head.head_only = true;
            root.subcommands.push_back(std::move(head));
        }
    }
    complete_command_tree(root);
    return root;
}

}  // namespace pelox
