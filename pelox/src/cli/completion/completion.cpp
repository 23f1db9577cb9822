/*
 * Turns a command tree into flat completion nodes and provides the helpers that the per-shell
 * generators share. `completion_nodes` walks the tree depth first. The pair functions then
 * extract, per node, flag kinds, sub-command paths and offered words, and
 * `completion_value_entries` extracts the values offered per flag or position. `fill_template` and
 * the quoting functions turn names and help texts into shell source. `completion_script`
 * dispatches to the generator for each shell.
 */
#include "cli/completion/completion.hpp"

#include <cctype>

namespace pelox {

namespace {

CompletionValues values_of(const ArgSpec& arg) {
    CompletionValues v;
    // Boolean values offer true and false ahead of any declared possible values.
    if (arg.value_type == ValueType::Bool) v.choices = {"true", "false"};
    for (const auto& p : arg.possible_values)
        if (!p.hidden) v.choices.push_back(p.name);
    v.files = arg.value_hint == ValueHint::FilePath;
    return v;
}

CompletionFlag flag_of(const ArgSpec& arg) {
    CompletionFlag f;
    // Short spelling first, then long, as "-v" then "--verbose".
    if (arg.short_name) f.spellings.push_back(std::string("-") + *arg.short_name);
    if (arg.long_name) f.spellings.push_back("--" + *arg.long_name);
    f.description = one_line(arg.help.value_or(""));
    if (arg.takes_value()) {
        // An argument that has a value to use when the value is left out is optional; any other
        // value-taking argument requires its value.
        f.value = arg.missing_value ? FlagValue::Optional : FlagValue::Required;
        f.values = values_of(arg);
    }
    // Hidden flags still become entries, so that the scripts can skip their values, but they are
    // never offered.
    f.offered = !arg.hidden;
    return f;
}

// Pre-order walk: each node is pushed before its sub-commands, so the root comes first. A hidden
// sub-command is skipped together with its whole subtree. Paths grow by one space and the name at
// each level.
void collect(const CommandSpec& cmd, const std::string& path, const CommandSpec* parent,
             std::vector<CompletionNode>& out) {
    CompletionNode node;
    node.path = path;
    for (const auto& sub : cmd.subcommands) {
        if (sub.hidden) continue;
        node.children.push_back(
            CompletionChild{sub.name, sub.aliases, path + " " + sub.name, one_line(sub.about.value_or(""))});
    }
    for (const auto& arg : cmd.args) {
        if (arg.is_positional()) {
            if (arg.hidden) continue;
            node.positionals.push_back(values_of(arg));
            // Overwritten by each visible positional in turn, so it ends up describing the last
            // one.
            node.last_positional_repeats = arg.action == ArgAction::Append;
        } else {
            node.flags.push_back(flag_of(arg));
        }
    }
    // `help VERB`: the verbs of the parent are the help command's first word.
    if (parent && cmd.name == "help" && cmd.subcommands.empty() && node.positionals.empty()) {
        CompletionValues verbs;
        for (const auto& sibling : parent->subcommands)
            if (!sibling.hidden && sibling.name != "help") verbs.choices.push_back(sibling.name);
        node.positionals.push_back(std::move(verbs));
    }
    out.push_back(std::move(node));
    for (const auto& sub : cmd.subcommands)
        if (!sub.hidden) collect(sub, path + " " + sub.name, &cmd, out);
}

const char* kind_word(FlagValue value) {
    switch (value) {
        case FlagValue::None: return "none";
        case FlagValue::Required: return "value";
        case FlagValue::Optional: return "optional";
    }
    // Reached only for a value outside the enumerators.
    return "none";
}

}  // namespace

std::vector<CompletionNode> completion_nodes(const CommandSpec& root) {
    std::vector<CompletionNode> out;
    collect(root, root.name, nullptr, out);
    return out;
}

CompletionWordPairs completion_flag_kinds(const CompletionNode& node) {
    CompletionWordPairs out;
    for (const auto& f : node.flags)
        for (const auto& s : f.spellings) out.emplace_back(s, kind_word(f.value));
    return out;
}

CompletionWordPairs completion_sub_paths(const CompletionNode& node) {
    CompletionWordPairs out;
    for (const auto& c : node.children) {
        out.emplace_back(c.name, c.path);
        // Aliases lead to the same path as the name, so walking accepts them.
        for (const auto& a : c.aliases) out.emplace_back(a, c.path);
    }
    return out;
}

CompletionWordPairs completion_offered_subs(const CompletionNode& node) {
    CompletionWordPairs out;
    // Only names are offered, never aliases.
    for (const auto& c : node.children) out.emplace_back(c.name, c.description);
    return out;
}

CompletionWordPairs completion_offered_flags(const CompletionNode& node) {
    CompletionWordPairs out;
    for (const auto& f : node.flags)
        if (f.offered)
            for (const auto& s : f.spellings) out.emplace_back(s, f.description);
    return out;
}

std::pair<std::vector<std::string>, std::vector<std::string>> completion_unzip(const CompletionWordPairs& pairs) {
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    for (const auto& [first, second] : pairs) {
        out.first.push_back(first);
        out.second.push_back(second);
    }
    return out;
}

std::vector<std::string> completion_flatten(const CompletionWordPairs& pairs) {
    std::vector<std::string> out;
    for (const auto& [first, second] : pairs) {
        out.push_back(first);
        out.push_back(second);
    }
    return out;
}

std::vector<CompletionValueEntry> completion_value_entries(const CompletionNode& node) {
    std::vector<CompletionValueEntry> out;
    for (const auto& f : node.flags)
        if (f.value != FlagValue::None && !f.values.empty()) out.push_back({f.spellings, f.values});
    for (std::size_t i = 0; i < node.positionals.size(); ++i)
        if (!node.positionals[i].empty()) out.push_back({{"@" + std::to_string(i)}, node.positionals[i]});
    return out;
}

std::string completion_identifier(std::string_view name) {
    std::string out;
    // "my-tool" becomes "my_tool".
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// Scans left to right and never rescans the inserted text, so a name containing "@ID@" is copied
// as it is. Near the end `substr` returns a shorter piece, which simply does not match.
std::string fill_template(std::string_view text, std::string_view identifier, std::string_view quoted_name) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.substr(at, 4) == "@ID@") {
            out.append(identifier);
            at += 4;
        } else if (text.substr(at, 6) == "@PROG@") {
            out.append(quoted_name);
            at += 6;
        } else {
            out += text[at++];
        }
    }
    return out;
}

// A space is written only before a non-space character and only once output exists, so leading and
// trailing white space is dropped: "  a \n b " gives "a b".
std::string one_line(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string quote_posix(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Closes the quote, adds an escaped quote and reopens: it's gives 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string quote_fish(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Fish also reads backslash escapes inside single quotes, so a backslash is doubled as
        // well.
        if (c == '\'')
            out += "'\\''";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out + "'";
}

std::string quote_elvish(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "''";
        else
            out += c;
    }
    return out + "'";
}

std::string quote_powershell(std::string_view text) {
    // PowerShell also ends a single-quoted string at U+2018 to U+201B.
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'') {
            out += "''";
            continue;
        }
        // U+2018 to U+201B are the UTF-8 bytes E2 80 98 to E2 80 9B. The bounds check makes sure
        // the third byte exists before it is read, and the matched character is doubled just as '
        // is.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80) {
            auto third = static_cast<unsigned char>(text[i + 2]);
            if (third >= 0x98 && third <= 0x9B) {
                std::string quote(text.substr(i, 3));
                out += quote + quote;
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out + "'";
}

std::string completion_script(CompletionShell shell, const CommandSpec& root) {
    switch (shell) {
        case CompletionShell::Bash: return bash_completion_script(root);
        case CompletionShell::Elvish: return elvish_completion_script(root);
        case CompletionShell::Fish: return fish_completion_script(root);
        case CompletionShell::PowerShell: return powershell_completion_script(root);
        case CompletionShell::Zsh: return zsh_completion_script(root);
    }
    // Reached only for a value outside the enumerators, which falls back to bash.
    return bash_completion_script(root);
}

}  // namespace pelox
