// Console helpers shared by every command: standard output, standard input,
// text tables and the JSON / YAML text of a value.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"
#include "text_utf8.hpp"  // utf8_length, for cell widths

namespace pelox {

// Writes the text unchanged. A closed pipe is ignored (the reader went away
// on purpose); any other write error (a full disk) is kept for
// stdout_write_error, which fails the command at its end.
void write_stdout(const std::string& text);

// The system's error text of the first failed write to standard output other
// than a closed pipe, if any.
std::optional<std::string> stdout_write_error();

// Writes to standard error unchanged; errors are ignored.
void write_stderr(const std::string& text);

// Writes the whole text to standard output and reports failure, for commands
// whose output must never be silently truncated. A closed pipe counts as
// success (the reader went away on purpose). On failure returns the system's
// error text.
Result<void, std::string> write_stdout_all(const std::string& text);

// One line of standard input without its "\n" (and a "\r" just before it),
// at most kSmallFileMaxBytes. At end of input with nothing read: an empty text.
CliResult<std::string> read_stdin_line();

// All of standard input unchanged, at most `max_bytes`; on failure the
// system's error text, "it is larger than {}" or "stream did not contain
// valid UTF-8".
Result<std::string, std::string> read_stdin_all(std::size_t max_bytes);

// All of standard input as UTF-8 text (at most `max_bytes`), with one
// trailing "\n" (and a "\r" just before it) removed.
CliResult<std::string> read_stdin_to_end(std::size_t max_bytes);

bool stdin_is_terminal();
bool stderr_is_terminal();

struct TextTable {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
};

// One line of a table: each cell but the last padded to its column's width
// (in code points) and followed by three blanks, trailing white space
// dropped, then "\n".
void append_table_row(std::string& out, const std::vector<std::size_t>& widths,
                      std::span<const std::string_view> cells);
std::string format_table_row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells);
std::string print_table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);
std::string print_table(const TextTable& table);

// Pretty JSON (two-space indent, sorted keys, invalid UTF-8 replaced) plus "\n".
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

// Pretty JSON plus "\n", or the YAML text of the value.
CliResult<std::string> render_json_or_yaml(const nlohmann::json& value, bool yaml);
CliResult<std::string> render_json_or_yaml(const nlohmann::ordered_json& value, bool yaml);

}  // namespace pelox
