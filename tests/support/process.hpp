// Runs a program as a subprocess with a chosen environment and standard input,
// and captures its standard output, standard error and exit code.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelox::testing {

struct ProcessResult {
    int exit_code = -1;  // 128 + signal number when killed by a signal
    std::string out;
    std::string err;
    // From the signal of ProcessOptions::signal_number to the child's end;
    // none when no signal was sent.
    std::optional<std::chrono::steady_clock::duration> signal_to_exit;
};

struct ProcessOptions {
    // The whole environment of the child; nothing is inherited unless listed.
    std::map<std::string, std::string> env;
    std::optional<std::string> stdin_text;  // none: standard input is /dev/null
    // Standard input is a pseudo-terminal on which `stdin_text` is typed.
    bool stdin_terminal = false;
    std::optional<std::string> cwd;
    bool close_stdout_early = false;  // child's stdout is a pipe whose reader is closed at once
    // Only a guard against a hang: far above what any run needs, however
    // busy the machine.
    int timeout_seconds = 120;
    // When set, this signal is sent to the child once its standard error
    // holds `signal_when_err_contains` (empty: at once) and `signal_when`,
    // if given, returns true (asked every few milliseconds); sent at most once.
    std::optional<int> signal_number;
    std::string signal_when_err_contains;
    std::function<bool()> signal_when;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options);

// A minimal environment for the program under test: PATH, HOME and LANG.
std::map<std::string, std::string> base_env(const std::string& home);

// The path of the built pelox binary (PELOX_TEST_BINARY overrides the
// build's own path). Inline so that the defining target's PELOX_BINARY counts.
inline std::string pelox_binary() {
    if (const char* p = std::getenv("PELOX_TEST_BINARY")) return p;
#ifdef PELOX_BINARY
    return PELOX_BINARY;
#else
    return "pelox";
#endif
}

inline ProcessResult run_pelox(const std::vector<std::string>& args, const ProcessOptions& options) {
    return run_process(pelox_binary(), args, options);
}

// A temporary directory removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// The lines of a text (of a program's output), each with its "\n".
std::vector<std::string> text_lines(const std::string& text);
// Those of them that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);

}  // namespace pelox::testing
