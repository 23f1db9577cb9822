// The Markdown command reference of `__reference`, generated from the same
// command-line tree as the parser, so that it cannot drift from the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_help.hpp"
#include "cli/cli_model.hpp"

namespace pelox {

// The whole document, ending with exactly one newline.
std::string reference_markdown(const CommandSpec& root);

// False for hidden arguments and the parser's own help and version arguments.
bool reference_lists_arg(const ArgSpec& arg);
// An argument of a command's own table: listed and not a global copy.
bool reference_arg_visible(const ArgSpec& arg);
// A sub-command with a section: neither hidden nor the `help` sub-command.
bool reference_lists_subcommand(const CommandSpec& cmd);

// Appends the section of the last command of the path and, depth first, those
// of its listed sub-commands. The root (empty parent path) has no section of
// its own.
void reference_command_section(std::string& out, CommandPath& path, const std::string& parent_path);

// Appends the options table of the arguments; nothing for none.
void reference_options_table(std::string& out, const std::vector<const ArgSpec*>& args);

// A help text made safe for Markdown: words holding a placeholder such as
// <expr> become code spans, line by line and word by word.
std::string reference_help_markdown(std::string_view text);
std::string reference_help_line(std::string_view line);
std::string reference_help_word(std::string_view word);

}  // namespace pelox
