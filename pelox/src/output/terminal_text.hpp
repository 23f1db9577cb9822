// Lines for people on standard error, made safe for a terminal with
// terminal_text (base), which this header also brings.
#pragma once

#include <string_view>

#include "text_terminal.hpp"

namespace pelox {

// Writes one line to standard error: the text made safe by terminal_text,
// then a line end.
void write_stderr_line(std::string_view line);

}  // namespace pelox
