/*
 * Implements the argument and command model: ArgSpec's builder steps and factory functions,
 * lookups on a CommandSpec, and complete_command_tree, which finishes a declared tree before it is
 * parsed. Completion walks the tree from the root, copying each global argument into every
 * descendant that does not already use its long or short name. It also adds -h/--help everywhere,
 * -V/--version where a version is known, and a help subcommand to every command that has
 * subcommands. Lookups scan linearly and return pointers into the command's own vectors, which
 * stay valid only while those vectors are unchanged.
 */
#include "cli/cli_model.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace pelox {

std::string ArgSpec::key() const {
    // The key identifies an argument in groups and matches. It is the long name first, else the
    // first value name (so positionals are keyed by their value name), else the short letter, else
    // an empty string.
    if (long_name) return *long_name;
    if (!value_names.empty()) return value_names.front();
    return short_name ? std::string(1, *short_name) : std::string();
}

std::string ArgSpec::value_placeholder() const {
    if (!value_names.empty()) return value_names.front();
    std::string name = key();
    // Derived from the key with dashes turned into underscores and letters upper-cased: a long
    // name "dry-run" with no value name shows as DRY_RUN.
    for (auto& c : name) c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Each step changes a copy; on a temporary (a declaration's chain) it
// changes the temporary itself, so that building the tree copies nothing.
ArgSpec ArgSpec::with_short(char c) const& { return ArgSpec(*this).with_short(c); }
ArgSpec ArgSpec::with_long(std::string name) const& { return ArgSpec(*this).with_long(std::move(name)); }
ArgSpec ArgSpec::with_value_name(std::string name) const& { return ArgSpec(*this).with_value_name(std::move(name)); }
ArgSpec ArgSpec::with_help(std::string text) const& { return ArgSpec(*this).with_help(std::move(text)); }
ArgSpec ArgSpec::with_env(std::string name) const& { return ArgSpec(*this).with_env(std::move(name)); }
ArgSpec ArgSpec::with_required() const& { return ArgSpec(*this).with_required(); }
ArgSpec ArgSpec::with_hidden() const& { return ArgSpec(*this).with_hidden(); }
ArgSpec ArgSpec::with_global() const& { return ArgSpec(*this).with_global(); }
ArgSpec ArgSpec::with_choices(std::vector<std::string> names) const& {
    return ArgSpec(*this).with_choices(std::move(names));
}
ArgSpec ArgSpec::with_missing_value(std::string value) const& {
    return ArgSpec(*this).with_missing_value(std::move(value));
}
ArgSpec ArgSpec::with_overrides(std::string long_name) const& {
    return ArgSpec(*this).with_overrides(std::move(long_name));
}
ArgSpec ArgSpec::with_value_hint(ValueHint hint) const& { return ArgSpec(*this).with_value_hint(hint); }

ArgSpec ArgSpec::with_short(char c) && {
    short_name = c;
    return std::move(*this);
}
ArgSpec ArgSpec::with_long(std::string name) && {
    long_name = std::move(name);
    return std::move(*this);
}
ArgSpec ArgSpec::with_value_name(std::string name) && {
    // Replaces any earlier value names, so only the last call counts.
    value_names = {std::move(name)};
    return std::move(*this);
}
ArgSpec ArgSpec::with_help(std::string text) && {
    help = std::move(text);
    return std::move(*this);
}
ArgSpec ArgSpec::with_env(std::string name) && {
    env = std::move(name);
    return std::move(*this);
}
ArgSpec ArgSpec::with_required() && {
    required = true;
    return std::move(*this);
}
ArgSpec ArgSpec::with_hidden() && {
    hidden = true;
    return std::move(*this);
}
ArgSpec ArgSpec::with_global() && {
    global = true;
    return std::move(*this);
}
ArgSpec ArgSpec::with_choices(std::vector<std::string> names) && {
    // Makes the argument a parser-checked choice; earlier choices are dropped and every new one is
    // visible in help and errors.
    value_type = ValueType::Choice;
    possible_values.clear();
    for (auto& n : names) possible_values.push_back(PossibleValue{std::move(n), false});
    return std::move(*this);
}
ArgSpec ArgSpec::with_missing_value(std::string value) && {
    missing_value = std::move(value);
    return std::move(*this);
}
ArgSpec ArgSpec::with_overrides(std::string long_name) && {
    // Accumulates one long name per call. When this switch or counter is given, the parser erases
    // the current level's match of each name listed here.
    overrides.push_back(std::move(long_name));
    return std::move(*this);
}
ArgSpec ArgSpec::with_value_hint(ValueHint hint) && {
    value_hint = hint;
    return std::move(*this);
}

ArgSpec arg_value(std::string long_name, std::string value_name) {
    ArgSpec a;
    a.long_name = std::move(long_name);
    a.value_names = {std::move(value_name)};
    // Set takes one value and rejects a repeat; arg_append turns it into Append, which collects
    // every occurrence in order.
    a.action = ArgAction::Set;
    return a;
}

ArgSpec arg_append(std::string long_name, std::string value_name) {
    auto a = arg_value(std::move(long_name), std::move(value_name));
    a.action = ArgAction::Append;
    return a;
}

ArgSpec arg_switch(std::string long_name) {
    ArgSpec a;
    a.long_name = std::move(long_name);
    // A switch takes no value and may be given only once; arg_count turns it into a counter of
    // repeats.
    a.action = ArgAction::SetTrue;
    return a;
}

ArgSpec arg_count(std::string long_name) {
    auto a = arg_switch(std::move(long_name));
    a.action = ArgAction::Count;
    return a;
}

// Positionals have neither a long nor a short name, so their key is the value name. With many set,
// one positional keeps taking every later plain word.
ArgSpec arg_positional(std::string value_name, bool required, bool many) {
    ArgSpec a;
    a.value_names = {std::move(value_name)};
    a.action = many ? ArgAction::Append : ArgAction::Set;
    a.required = required;
    return a;
}

const CommandSpec* CommandSpec::find_subcommand(std::string_view word) const {
    for (const auto& sub : subcommands) {
        // Names and aliases are both matched, in declaration order, and the first hit wins.
        if (sub.name == word) return &sub;
        if (std::find(sub.aliases.begin(), sub.aliases.end(), word) != sub.aliases.end()) return &sub;
    }
    return nullptr;
}

const ArgSpec* CommandSpec::find_long(std::string_view name) const {
    for (const auto& a : args)
        if (a.long_name && *a.long_name == name) return &a;
    return nullptr;
}

const ArgSpec* CommandSpec::find_short(char c) const {
    for (const auto& a : args)
        if (a.short_name && *a.short_name == c) return &a;
    return nullptr;
}

// Compares keys, so positionals are found by their value name and flags by their long name.
const ArgSpec* CommandSpec::find_arg(std::string_view key) const {
    for (const auto& a : args)
        if (a.key() == key) return &a;
    return nullptr;
}

std::vector<const ArgSpec*> CommandSpec::positionals() const {
    std::vector<const ArgSpec*> out;
    for (const auto& a : args)
        if (a.is_positional()) out.push_back(&a);
    return out;
}

void CommandSpec::add_group(const std::string& group_id, std::vector<ArgSpec> members) {
    // A group is created on first use; a later call with the same id appends to the existing
    // group. Members keep their key in the group and their full spec in args, in the given order.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const ArgGroupSpec& g) { return g.id == group_id; });
    if (group == groups.end()) {
        groups.push_back(ArgGroupSpec{group_id, {}});
        group = groups.end() - 1;
    }
    for (auto& m : members) {
        // The key is read before the move, since the moved-from spec may no longer hold its names.
        group->args.push_back(m.key());
        args.push_back(std::move(m));
    }
}

namespace {

ArgSpec help_arg() {
    ArgSpec a;
    a.short_name = 'h';
    a.long_name = "help";
    a.action = ArgAction::Help;
    a.help = "Print help";
    return a;
}

ArgSpec version_arg() {
    ArgSpec a;
    a.short_name = 'V';
    a.long_name = "version";
    a.action = ArgAction::Version;
    a.help = "Print version";
    return a;
}

CommandSpec help_subcommand() {
    CommandSpec help;
    help.name = "help";
    help.about = "Print this message or the help of the given subcommand(s)";
    return help;
}

void complete(CommandSpec& cmd, const std::vector<const ArgSpec*>& inherited,
              const std::optional<std::string>& version) {
    // Only the first `declared` entries are this command's own; the inherited globals and the help
    // and version arguments appended below are not passed on again from this level.
    const std::size_t declared = cmd.args.size();
    for (const ArgSpec* g : inherited) {
        // A local argument with the same long name or the same short letter shadows the inherited
        // global, which is then not copied in.
        bool shadowed =
            (g->long_name && cmd.find_long(*g->long_name)) || (g->short_name && cmd.find_short(*g->short_name));
        if (!shadowed) cmd.args.push_back(*g);
    }
    // A command without its own version takes its parent's, so once the root has a version, -V is
    // offered at every level below it.
    if (!cmd.version) cmd.version = version;
    cmd.args.push_back(help_arg());
    if (cmd.version) cmd.args.push_back(version_arg());

    // Globals declared here are passed on, together with those inherited
    // (cmd.args no longer changes, so the pointers stay valid).
    std::vector<const ArgSpec*> globals = inherited;
    for (std::size_t i = 0; i < declared; ++i)
        if (cmd.args[i].global) globals.push_back(&cmd.args[i]);
    for (auto& sub : cmd.subcommands)
        if (!sub.head_only) complete(sub, globals, cmd.version);
    // The help entry is appended after the recursion, so it is never completed and keeps no args
    // and no subcommands; the parser recognises it by exactly that emptiness.
    if (!cmd.subcommands.empty()) cmd.subcommands.push_back(help_subcommand());
}

}  // namespace

// The root starts with no inherited globals and passes its own version down. Call this once before
// parsing: each call appends the help and version arguments and the help subcommand again.
void complete_command_tree(CommandSpec& root) { complete(root, {}, root.version); }

}  // namespace pelox
