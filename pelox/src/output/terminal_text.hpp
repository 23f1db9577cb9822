// Lines for people on standard error, made safe for a terminal with
// terminal_text (base), which this header also brings.
#pragma once

#include <string_view>

#include "text_terminal.hpp"

namespace pelox {

// Writes one line to standard error: the text made safe by terminal_text,
// then a line end.
void write_stderr_line(std::string_view line);

// Writes a text of one or more lines to standard error, each line made safe
// by terminal_text and ended by a line end (terminal_lines).
void write_stderr_lines(std::string_view text);

}  // namespace pelox
