/*
 * Declares the `config` command tree. At Head depth the parent comes back with only its name and
 * help. Otherwise six sub-verbs are added: each is built with verb<Record>, its arguments are
 * bound to members of that record, and its spec is moved into the parent's subcommands. They are
 * pushed in the same order as the ConfigCommands variant.
 */
#include "commands/config/config_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

CommandSpec config_command(VerbDepth depth) {
    auto c = parent_command("config", "Contexts: which portal and account each command talks to");
    // Head depth returns the parent with no sub-verbs attached.
    if (depth == VerbDepth::Head) return c;

    auto set = verb<SetContext>(command(
        "set-context", "Create or change a context; the global --server sets its server (required for a new one)"));
    // --protected and --unprotected each name the other in with_overrides. --allow-orders fills an
    // optional bool, so leaving it out leaves the context's setting unchanged; config_set_context
    // applies it only when it is present.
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
    // data_format_from_word turns the --output word into the optional DataFormat that
    // output_format in config.cpp maps to a layout; an absent flag leaves it empty and gives the
    // table.
    get.add({"GetContexts", {data_format_arg().to(&GetContexts::output, data_format_from_word)}});
    c.subcommands.push_back(std::move(get.spec));

    // current-context takes no arguments, so its spec is pushed straight away, without an add
    // call.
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

}  // namespace pelox
