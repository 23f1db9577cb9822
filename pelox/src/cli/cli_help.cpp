/*
 * Renders usage lines, help pages and parse-error texts from a CommandPath, whose last entry is
 * the command being described. Small helpers format one argument at a time: its positional form,
 * its flag names, its value suffix and its help extras. render_help sorts the shown subcommands
 * and arguments into Commands, Arguments and Options rows, and append_section pads each row's left
 * column to the widest left text of all three sections, so the help texts line up across sections.
 */
#include "cli/cli_help.hpp"

#include <fmt/format.h>

#include "output/console.hpp"
#include "text_ascii.hpp"

namespace pelox {

namespace {

std::string positional_usage(const ArgSpec& arg) {
    std::string name = arg.value_placeholder();
    // A required positional shows as <NAME> and an optional one as [NAME]; an appending one adds
    // "...", as in "[NAME]...".
    std::string text = arg.required ? "<" + name + ">" : "[" + name + "]";
    if (arg.action == ArgAction::Append) text += "...";
    return text;
}

std::string flag_names(const ArgSpec& arg) {
    std::string text;
    if (arg.short_name) text = std::string("-") + *arg.short_name;
    // With both names this gives "-o, --output"; with only a long name it gives "--output".
    if (arg.long_name) text += (text.empty() ? "" : ", ") + std::string("--") + *arg.long_name;
    return text;
}

std::string value_suffix(const ArgSpec& arg) {
    // Switches show nothing after their names, and counters show "..." because they may repeat; a
    // value with a missing_value is bracketed as optional, e.g. " [<OUTPUT>]".
    if (!arg.takes_value()) return arg.action == ArgAction::Count ? "..." : "";
    std::string v = "<" + arg.value_placeholder() + ">";
    return arg.missing_value ? " [" + v + "]" : " " + v;
}

std::string command_path_text(const CommandPath& path) {
    std::string text;
    for (const auto* c : path) text += (text.empty() ? "" : " ") + c->name;
    return text;
}

bool shown(const ArgSpec& arg) { return !arg.hidden; }

std::string arg_help_text(const ArgSpec& arg) {
    std::string text = arg.help.value_or("");
    // Each extra joins the help text after one space, or starts it when there is no help.
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (arg.env) add(fmt::format("[env: {}]", *arg.env));
    std::vector<std::string> values;
    // Bool arguments list true and false before any declared choices; hidden choices are left out
    // of the list, though check_value still accepts them.
    if (arg.value_type == ValueType::Bool) values = {"true", "false"};
    for (const auto& v : arg.possible_values)
        if (!v.hidden) values.push_back(v.name);
    // The list is shown only for arguments that take a value.
    if (!values.empty() && arg.takes_value()) add(fmt::format("[possible values: {}]", join_words(values, ", ")));
    return text;
}

struct HelpRow {
    std::string left;
    std::string right;
};

void append_section(std::string& out, const char* title, const std::vector<HelpRow>& rows, std::size_t width) {
    if (rows.empty()) return;
    out += fmt::format("\n{}:\n", title);
    for (const auto& row : rows) {
        std::string line = "  " + row.left;
        if (!row.right.empty()) {
            // The right column starts two spaces past the widest left text; render_help measures
            // every row of every section, so width is never below this row's length. Example:
            // width 20 and a 12-character left text give 10 spaces.
            line += std::string(width - utf8_length(row.left) + 2, ' ');
            line += row.right;
        }
        out += line + "\n";
    }
}

}  // namespace

std::string render_arg_name(const ArgSpec& arg) {
    if (arg.is_positional()) return positional_usage(arg);
    // A flag is named by its long name when it has one, otherwise by its short letter.
    std::string name = arg.long_name ? "--" + *arg.long_name : std::string("-") + *arg.short_name;
    if (arg.takes_value()) name += " <" + arg.value_placeholder() + ">";
    return name;
}

std::string render_usage(const CommandPath& path) {
    const CommandSpec& cmd = *path.back();
    std::vector<std::string> parts{command_path_text(path)};
    bool has_options = false;
    for (const auto& a : cmd.args)
        if (!a.is_positional() && !a.required && shown(a)) has_options = true;
    if (has_options) parts.push_back("[OPTIONS]");
    for (const auto& a : cmd.args)
        if (!a.is_positional() && a.required) parts.push_back(render_arg_name(a));
    for (const auto* a : cmd.positionals()) parts.push_back(positional_usage(*a));
    // <COMMAND> means a subcommand must be given, [COMMAND] that one may be.
    if (!cmd.subcommands.empty()) parts.push_back(cmd.subcommand_required ? "<COMMAND>" : "[COMMAND]");
    return join_words(parts, " ");
}

std::string render_help(const CommandPath& path, bool long_form) {
    const CommandSpec& cmd = *path.back();
    std::string out;
    // The short form always uses about; the long form prefers long_about and falls back to about
    // when it is unset.
    const auto& about = long_form && cmd.long_about ? cmd.long_about : cmd.about;
    if (about) out += *about + "\n\n";
    out += "Usage: " + render_usage(path) + "\n";

    std::vector<HelpRow> commands, arguments, options;
    for (const auto& sub : cmd.subcommands)
        if (!sub.hidden) commands.push_back({sub.name, sub.about.value_or("")});
    for (const auto& a : cmd.args) {
        if (!shown(a)) continue;
        if (a.is_positional()) {
            arguments.push_back({positional_usage(a), arg_help_text(a)});
        } else {
            // Flags without a short name are indented by four spaces, the width of "-o, ", so that
            // their long names line up with those of flags that have both.
            std::string left = a.short_name ? "" : "    ";
            left += flag_names(a) + value_suffix(a);
            options.push_back({left, arg_help_text(a)});
        }
    }
    std::size_t width = 0;
    for (const auto* rows : {&commands, &arguments, &options})
        for (const auto& r : *rows) width = std::max(width, utf8_length(r.left));
    append_section(out, "Commands", commands, width);
    append_section(out, "Arguments", arguments, width);
    append_section(out, "Options", options, width);
    return out;
}

std::string render_parse_error(const CommandPath& path, const std::string& message) {
    return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message, render_usage(path));
}

}  // namespace pelox
