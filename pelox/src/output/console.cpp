/*
 * Wraps the raw standard output, standard error and standard input descriptors in whole-write
 * loops and bounded reads, builds column-aligned text tables, and renders values as JSON or YAML
 * text. Every standard-output write holds one process-wide mutex and first flushes C stdio, so
 * text printed through stdio and through these helpers stays in order. write_stdout remembers only
 * the first write error other than a closed pipe, for stdout_write_error to report when the
 * command ends. Table widths are counted in code points, and every cell except the last in a row
 * is padded.
 */
#include "output/console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include <fmt/format.h>

#include "local_file.hpp"
#include "output/yaml_writer.hpp"
#include "text_utf8.hpp"

namespace pelox {

namespace {

// A function-local static is built on first use, so callers in any translation unit get the same
// mutex.
std::mutex& stdout_lock() {
    static std::mutex lock;
    return lock;
}

// Writes all bytes to fd; returns 0 or the errno of the failure.
int write_fd_all(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A short write moves past the bytes already written and loops. EINTR retries the same
        // write.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The errno of the first failed write to standard output (not EPIPE), or 0.
int& first_stdout_error() {
    static int error = 0;
    return error;
}

CliError stdin_error(const std::string& what) { return cli_error_usage(fmt::format("cannot read stdin: {}", what)); }

}  // namespace

void write_stdout(const std::string& text) {
    std::lock_guard<std::mutex> guard(stdout_lock());
    std::fflush(stdout);
    const int err = write_fd_all(STDOUT_FILENO, text);
    // main ignores SIGPIPE, so a reader that went away shows up here as EPIPE, which is dropped.
    // Only the first other error is kept.
    if (err != 0 && err != EPIPE && first_stdout_error() == 0) first_stdout_error() = err;
}

std::optional<std::string> stdout_write_error() {
    std::lock_guard<std::mutex> guard(stdout_lock());
    if (first_stdout_error() == 0) return std::nullopt;
    return std::string(std::strerror(first_stdout_error()));
}

void write_stderr(const std::string& text) {
    // Standard error is not guarded by the stdout mutex.
    std::fflush(stderr);
    (void)write_fd_all(STDERR_FILENO, text);
}

Result<void, std::string> write_stdout_all(const std::string& text) {
    std::lock_guard<std::mutex> guard(stdout_lock());
    std::fflush(stdout);
    int err = write_fd_all(STDOUT_FILENO, text);
    if (err == 0 || err == EPIPE) return {};
    return Err{std::string(std::strerror(err))};
}

CliResult<std::string> read_stdin_line() {
    std::string line;
    char c;
    while (true) {
        // Reading one byte at a time means nothing past the newline is taken from the descriptor,
        // which leaves the rest of the input for later reads.
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{stdin_error(std::strerror(errno))};
        }
        if (n == 0) break;
        // The check runs after each byte is read, so the newline counts too. A line of exactly
        // kSmallFileMaxBytes bytes passes at end of input but fails when a "\n" follows it.
        if (line.size() >= kSmallFileMaxBytes) {
            return Err{stdin_error(local_read_reason(LocalReadFailure{0, true, false, kSmallFileMaxBytes}))};
        }
        line.push_back(c);
        if (c == '\n') break;
    }
    // Only one "\n", and one "\r" directly before it, are removed. "a\r\n" becomes "a", while
    // "a\r" with no newline is kept as it is.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    if (!utf8_valid(line)) return Err{stdin_error("stream did not contain valid UTF-8")};
    return line;
}

Result<std::string, std::string> read_stdin_all(std::size_t max_bytes) {
    auto read = read_fd_to_end(STDIN_FILENO, max_bytes);
    if (!read.ok()) return Err{local_read_reason(read.error())};
    std::string text = std::move(read).value();
    if (!utf8_valid(text)) return Err{std::string("stream did not contain valid UTF-8")};
    return text;
}

CliResult<std::string> read_stdin_to_end(std::size_t max_bytes) {
    auto all = read_stdin_all(max_bytes);
    if (!all.ok()) return Err{stdin_error(all.error())};
    std::string text = std::move(all).value();
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return text;
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void append_table_row(std::string& out, const std::vector<std::size_t>& widths,
                      std::span<const std::string_view> cells) {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string_view cell = cells[i];
        out += cell;
        if (i + 1 < cells.size()) {
            // Cells beyond the known widths get width 0, so they are separated from the next cell
            // but not padded.
            std::size_t width = i < widths.size() ? widths[i] : 0;
            std::size_t len = utf8_length(cell);
            if (len < width) out.append(width - len, ' ');
            out += "   ";
        }
    }
    // Trimming stops at `start`, so text already in `out` before this row is never touched.
    // Trailing empty cells leave no separator blanks behind.
    while (out.size() > start && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r' || out.back() == '\n'))
        out.pop_back();
    out += '\n';
}

std::string format_table_row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
    const std::vector<std::string_view> views(cells.begin(), cells.end());
    std::string line;
    append_table_row(line, widths, views);
    return line;
}

std::string print_table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
    constexpr std::size_t kMaxWidth = 65535;
    std::vector<std::size_t> widths;
    widths.reserve(headers.size());
    for (const auto& h : headers) widths.push_back(std::min(utf8_length(h), kMaxWidth));
    // Cells past the header count do not widen any column. format_table_row still prints them,
    // unpadded.
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], std::min(utf8_length(row[i]), kMaxWidth));
    std::string out = format_table_row(widths, headers);
    for (const auto& row : rows) out += format_table_row(widths, row);
    return out;
}

std::string print_table(const TextTable& table) { return print_table(table.headers, table.rows); }

std::string json_text(const nlohmann::json& value) {
    // Indent 2 with non-ASCII left as it is. Invalid UTF-8 is replaced instead of throwing.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// ordered_json keeps the keys in insertion order instead of sorting them.
std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

CliResult<std::string> render_json_or_yaml(const nlohmann::json& value, bool yaml) {
    if (yaml) return yaml_text(value);
    return json_text(value);
}

CliResult<std::string> render_json_or_yaml(const nlohmann::ordered_json& value, bool yaml) {
    if (yaml) return yaml_text(value);
    return json_text(value);
}

}  // namespace pelox
