// Text from the portal shown on a terminal: control characters made visible,
// so that a name or message can never move the cursor, retitle the window,
// clear the screen or hide lines. Only the human-readable outputs (tables,
// describe pages, status and error lines) use it; JSON, YAML and JSONPath
// output stay exact.
#pragma once

#include <string>
#include <string_view>

namespace pelox {

// The text with every C0 control character (tab and line breaks included),
// DEL and C1 control character written as a visible escape: "\t", "\n",
// "\r", "\e" for those, "\xHH" for the others; a byte that is not part of
// well-formed UTF-8 is written as "\xHH" too. Everything else stays as it is.
std::string terminal_text(std::string_view text);

// Writes one line to standard error: the text made safe by terminal_text,
// then a line end.
void write_stderr_line(std::string_view line);

}  // namespace pelox
