// Shell completion scripts, generated from the command-line tree.
//
// Every script has the same shape: a data part that describes each visible
// command (its sub-commands, flags and the values they take) and a small
// fixed engine in the shell's own language that walks the words typed so far
// through that data. Every text taken from the tree is written as a
// single-quoted literal of the shell, so sourcing a script never runs anything
// that a help text happens to contain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_choices.hpp"
#include "cli/cli_model.hpp"

namespace pelox {

// Whether a flag takes a value, and whether the value may be left out.
enum class FlagValue { None, Required, Optional };

// What is offered for a value.
struct CompletionValues {
    std::vector<std::string> choices;  // fixed words, hidden ones left out
    bool files = false;                // local file names
    bool empty() const { return choices.empty() && !files; }
};

struct CompletionFlag {
    std::vector<std::string> spellings;  // "-o", "--output"
    std::string description;             // one line
    FlagValue value = FlagValue::None;
    CompletionValues values;
    bool offered = true;  // hidden flags are known (to skip their values) but never offered
};

struct CompletionChild {
    std::string name;
    std::vector<std::string> aliases;  // accepted when walking, never offered
    std::string path;
    std::string description;  // one line
};

// One visible command. Paths are the command names from the root, joined by
// single spaces ("pelox config set-context").
struct CompletionNode {
    std::string path;
    std::vector<CompletionChild> children;      // visible sub-commands in declaration order
    std::vector<CompletionFlag> flags;          // own, global copies, -h and -V
    std::vector<CompletionValues> positionals;  // by position
    bool last_positional_repeats = false;
};

// Pairs of words a script's data part holds for a command.
using CompletionWordPairs = std::vector<std::pair<std::string, std::string>>;

// Every visible command, depth first in declaration order, the root first.
std::vector<CompletionNode> completion_nodes(const CommandSpec& root);

// Every flag spelling of a node with its kind word ("none", "value" or
// "optional"), hidden flags included.
CompletionWordPairs completion_flag_kinds(const CompletionNode& node);

// Every word that names a sub-command (its name, then its hidden aliases),
// each with the sub-command's path.
CompletionWordPairs completion_sub_paths(const CompletionNode& node);

// The sub-commands offered, each name with its description.
CompletionWordPairs completion_offered_subs(const CompletionNode& node);

// The flag spellings offered (hidden flags left out), each with its flag's
// description.
CompletionWordPairs completion_offered_flags(const CompletionNode& node);

// The first words of the pairs and the second words, as two lists.
std::pair<std::vector<std::string>, std::vector<std::string>> completion_unzip(const CompletionWordPairs& pairs);

// The words of the pairs in turn: first, second, first, second...
std::vector<std::string> completion_flatten(const CompletionWordPairs& pairs);

// The values offered by a node: for each flag that has some, its spellings;
// for each positional argument that has some, "@N" (N from 0).
struct CompletionValueEntry {
    std::vector<std::string> keys;
    CompletionValues values;
};
std::vector<CompletionValueEntry> completion_value_entries(const CompletionNode& node);

// A help text on one line: runs of white space become one space.
std::string one_line(std::string_view text);

// The program name as a shell identifier: every character but ASCII letters
// and digits becomes "_".
std::string completion_identifier(std::string_view name);

// Replaces every "@ID@" in a script template with the identifier and every
// "@PROG@" with the program name as a quoted literal.
std::string fill_template(std::string_view text, std::string_view identifier, std::string_view quoted_name);

// Single-quoted literals.
std::string quote_posix(std::string_view text);       // bash, zsh: ' becomes '\''
std::string quote_fish(std::string_view text);        // as posix, and \ becomes \\ inside quotes
std::string quote_elvish(std::string_view text);      // ' becomes ''
std::string quote_powershell(std::string_view text);  // ' and the typographic single quotes doubled

std::string bash_completion_script(const CommandSpec& root);
std::string zsh_completion_script(const CommandSpec& root);
std::string fish_completion_script(const CommandSpec& root);
std::string elvish_completion_script(const CommandSpec& root);
std::string powershell_completion_script(const CommandSpec& root);

// The script for a shell, registering the root command's name.
std::string completion_script(CompletionShell shell, const CommandSpec& root);

}  // namespace pelox
