// The program's entry steps, shared by main() and its tests.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_error.hpp"

namespace pelox {

// Writes the "error: " and "hint: " lines of a failed command to standard
// error (nothing for an empty message) and returns the process exit code.
int report_command_result(const CliStatus& status);

// The whole program: parse the arguments (without the program's own path),
// run the verb, report. Returns the process exit code.
int pelox_main(const std::vector<std::string>& args);

}  // namespace pelox
