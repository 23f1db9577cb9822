// Help and usage texts rendered from the command-line tree.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_model.hpp"

namespace pelox {

// The commands from the root down to the one being described.
using CommandPath = std::vector<const CommandSpec*>;

// The usage line without "Usage: ", e.g. "pelox release [OPTIONS] --build <BUILD> <FACET>".
std::string render_usage(const CommandPath& path);

// The help text of the last command of the path: the short form (-h) shows the
// about text, the long form (--help, `help VERB`) the long about text when
// there is one. Ends with a newline.
std::string render_help(const CommandPath& path, bool long_form);

// How an argument is shown in usage and help: "--output <OUTPUT>", "<RESOURCE>", "-v".
std::string render_arg_name(const ArgSpec& arg);

// The text of a parse error with the usage line, as written to stderr.
std::string render_parse_error(const CommandPath& path, const std::string& message);

}  // namespace pelox
