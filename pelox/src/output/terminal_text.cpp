#include "output/terminal_text.hpp"

#include "output/console.hpp"

namespace pelox {

void write_stderr_line(std::string_view line) { write_stderr(terminal_text(line) + "\n"); }

void write_stderr_lines(std::string_view text) { write_stderr(terminal_lines(text)); }

}  // namespace pelox
