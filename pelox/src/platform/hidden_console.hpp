// Reading one line at the terminal without echo: the prompt goes to the
// terminal itself, echo is switched off while the line is typed, and the
// terminal's modes are put back on every path out (a signal included).
#pragma once

#include <string>

#include "result.hpp"

namespace pelox {

// Reads one line from `in_fd` (a terminal) after writing `prompt` to
// `out_fd`, with echo switched off on `in_fd` for the read. The line comes
// back without its line end ("\n", or "\r\n"). Failures are texts: the
// terminal's modes cannot be read or set, the read fails, input ends before
// Enter ("input ended before Enter"), or an interrupt arrives
// ("interrupted"). SIGINT, SIGTERM, SIGHUP and SIGQUIT that arrive during
// the read are passed on to the process after the modes are put back.
Result<std::string, std::string> terminal_read_hidden_line(int in_fd, int out_fd, const std::string& prompt);

// The same on the controlling terminal (/dev/tty), or on standard input
// when that is a terminal and /dev/tty cannot be opened.
Result<std::string, std::string> console_read_hidden_line(const std::string& prompt);

}  // namespace pelox
