// The process's own command-line arguments, as the system holds them.
#pragma once

#include <string>
#include <vector>

namespace pelox {

// The arguments after the program's path; empty when they cannot be read.
std::vector<std::string> process_arguments();

}  // namespace pelox
