#include "cli/reference.hpp"

#include <fmt/format.h>

#include "cli/cli_error.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_end(std::string_view text) {
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string option_cell(const ArgSpec& arg) {
    if (arg.is_positional()) return "<" + upper(arg.value_placeholder()) + ">";
    std::string cell;
    if (arg.short_name) cell = std::string("-") + *arg.short_name;
    if (arg.long_name) cell += (cell.empty() ? "--" : ", --") + *arg.long_name;
    if (arg.takes_value()) cell += " <" + arg.value_placeholder() + ">";
    return cell;
}

std::string option_description(const ArgSpec& arg) {
    std::string text = reference_help_markdown(arg.help.value_or(""));
    std::string escaped;
    for (char c : text) {
        if (c == '|') escaped += '\\';
        escaped += c;
    }
    auto trimmed = trim_end(escaped);
    std::string out = !trimmed.empty() && trimmed.back() != '.' ? std::string(trimmed) + "." : escaped;

    std::vector<std::string> values;
    if (arg.value_type == ValueType::Bool) values = {"true", "false"};
    for (const auto& v : arg.possible_values)
        if (!v.hidden) values.push_back(v.name);
    if (!values.empty() && arg.action != ArgAction::SetTrue) {
        std::string joined;
        for (const auto& v : values) joined += (joined.empty() ? "" : ", ") + v;
        out += fmt::format(" One of: {}.", joined);
    }
    if (arg.env) out += fmt::format(" Environment: `{}`.", *arg.env);
    return out;
}

std::string usage_text(const CommandPath& path) {
    std::string usage = render_usage(path);
    constexpr std::string_view kPrefix = "Usage: ";
    while (usage.rfind(kPrefix, 0) == 0) usage.erase(0, kPrefix.size());
    return usage;
}

}  // namespace

bool reference_lists_arg(const ArgSpec& arg) {
    return !arg.hidden && arg.action != ArgAction::Help && arg.action != ArgAction::Version;
}

bool reference_arg_visible(const ArgSpec& arg) { return reference_lists_arg(arg) && !arg.global; }

bool reference_lists_subcommand(const CommandSpec& cmd) { return !cmd.hidden && cmd.name != "help"; }

std::string reference_help_word(std::string_view word) {
    if (word.find('`') != std::string_view::npos) return std::string(word);
    bool placeholder = false;
    for (std::size_t i = 0; i + 1 < word.size(); ++i)
        if (word[i] == '<' && is_ascii_letter(word[i + 1])) placeholder = true;
    if (!placeholder) return std::string(word);
    std::size_t lead = 0;
    while (lead < word.size() && word[lead] == '(') ++lead;
    std::size_t end = word.size();
    constexpr std::string_view kTrailing = ",.;:)";
    while (end > lead && kTrailing.find(word[end - 1]) != std::string_view::npos) --end;
    return fmt::format("{}`{}`{}", word.substr(0, lead), word.substr(lead, end - lead), word.substr(end));
}

std::string reference_help_line(std::string_view line) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        auto space = line.find(' ', at);
        out +=
            reference_help_word(line.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at));
        if (space == std::string_view::npos) break;
        out += ' ';
        at = space + 1;
    }
    return out;
}

std::string reference_help_markdown(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        auto nl = text.find('\n', at);
        auto line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += reference_help_line(line);
        if (nl == std::string_view::npos) break;
        out += '\n';
        at = nl + 1;
    }
    return out;
}

void reference_options_table(std::string& out, const std::vector<const ArgSpec*>& args) {
    if (args.empty()) return;
    out += "| Option | Description |\n| --- | --- |\n";
    for (const auto* arg : args) out += fmt::format("| `{}` | {} |\n", option_cell(*arg), option_description(*arg));
    out += "\n";
}

void reference_command_section(std::string& out, CommandPath& path, const std::string& parent_path) {
    const CommandSpec& cmd = *path.back();
    std::string own_path = parent_path;
    if (!parent_path.empty()) {
        own_path = trim_ascii_white_space(parent_path + " " + cmd.name);
        out += fmt::format("## `{}`\n\n", own_path);
        const auto& about = cmd.long_about ? cmd.long_about : cmd.about;
        if (about) out += reference_help_markdown(trim_ascii_white_space(*about)) + "\n\n";
        out += "```text\n" + usage_text(path) + "\n```\n\n";
        std::vector<const ArgSpec*> listed;
        for (const auto& arg : cmd.args)
            if (reference_arg_visible(arg)) listed.push_back(&arg);
        reference_options_table(out, listed);
    } else {
        own_path = cmd.name;
    }
    for (const auto& sub : cmd.subcommands) {
        if (!reference_lists_subcommand(sub)) continue;
        path.push_back(&sub);
        reference_command_section(out, path, own_path);
        path.pop_back();
    }
}

std::string reference_markdown(const CommandSpec& root) {
    std::string out = fmt::format("# {} command reference\n\n", root.name);
    out += "Generated by `pelox __reference`; do not edit by hand. Design: `docs/features/portal-cli.md`.\n\n";
    if (root.about) out += *root.about + "\n\n";

    out += "## Global options\n\nEvery command takes these.\n\n";
    std::vector<const ArgSpec*> globals;
    for (const auto& arg : root.args)
        if (reference_lists_arg(arg)) globals.push_back(&arg);
    reference_options_table(out, globals);

    out += "## Exit codes\n\n| Code | Meaning |\n| --- | --- |\n";
    std::size_t count = 0;
    const ExitCodeInfo* codes = exit_code_table(&count);
    for (std::size_t i = 0; i < count; ++i)
        out += fmt::format("| {} | {} |\n", static_cast<unsigned>(codes[i].code), codes[i].meaning);
    out += "\n";

    CommandPath path{&root};
    reference_command_section(out, path, "");

    out.resize(trim_end(out).size());
    out += "\n";
    return out;
}

}  // namespace pelox
