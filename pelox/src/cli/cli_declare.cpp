/*
 * Builders shared by the command declarations: plain and parent commands, and the common
 * -o/--output and -y/--yes arguments, each returned by value so that further steps can be chained
 * on it.
 */
#include "cli/cli_declare.hpp"

namespace pelox {

CommandSpec command(std::string name, std::string about, std::optional<std::string> example) {
    CommandSpec c;
    c.name = std::move(name);
    c.about = about;
    // With an example, the long help reads the about text, a full stop, a blank line and then the
    // example; without one, long_about stays unset and render_help falls back to about.
    if (example) c.long_about = about + ".\n\n" + *example;
    return c;
}

// A parent command whose sub-verb must be given; alone it shows its help.
CommandSpec parent_command(std::string name, std::string about, std::optional<std::string> example) {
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

}  // namespace pelox
