/*
 * Starts a program with posix_spawn under an environment built only from the options. Its standard
 * input becomes a pipe, a pseudo-terminal or /dev/null, and its standard output and error become
 * pipes. A single poll loop then feeds the input, drains both outputs, sends the optional signal
 * and enforces the timeout before the child is reaped. The file also has small helpers: a minimal
 * environment, a temporary directory removed on destruction, whole-file reading and writing, and
 * splitting output into lines.
 */
#include "process.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelox::testing {

namespace {

// Without this, a write larger than the pipe buffer would block while the child waits for its full
// output pipe to drain. Non-blocking mode lets the loop keep reading in between.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the parent's ends out of the child. The dup2 actions below give the child
    // its own copies on 0, 1 and 2, and those copies do not inherit the close-on-exec flag.
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    int terminal = -1, terminal_side = -1;
    if (options.stdin_terminal) {
        // terminal is the master side, kept by this process. terminal_side is the slave side,
        // which becomes the child's standard input.
        if (::openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
        ::fcntl(terminal_side, F_SETFD, FD_CLOEXEC);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdin_terminal) {
        posix_spawn_file_actions_adddup2(&actions, terminal_side, 0);
    } else if (options.stdin_text) {
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with SIGPIPE and SIGINT at their default actions and with no signals
    // blocked. Whatever this test process ignores or blocks, a closed stdout or a signal sent by
    // the test therefore acts on the child normally.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // argv[0] is the program path. The strings are stored here so their data pointers stay valid
    // until posix_spawn copies them.
    std::vector<std::string> argv_store;
    argv_store.push_back(program);
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Only options.env is passed, so an empty map gives the child an empty environment.
    std::vector<std::string> env_store;
    for (const auto& [k, v] : options.env) env_store.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid;
    // posix_spawn returns its error number instead of setting errno, which is why strerror takes
    // rc.
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent closes the child's ends, so each read end sees end-of-file once the child and
    // anything it spawned have closed theirs.
    if (terminal_side >= 0) ::close(terminal_side);
    if (rc != 0) {
        if (terminal >= 0) ::close(terminal);
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
    }

    ProcessResult result;
    std::string input = options.stdin_text.value_or("");
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    // On a terminal, the whole input is written to the master side at once. Clearing input then
    // makes the code below close the unused pipe instead of writing the text a second time.
    if (terminal >= 0) {
        // Typed at once: the terminal holds the line until it is read.
        if (::write(terminal, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            throw std::runtime_error("write to the terminal failed");
        input.clear();
    }
    // With no text, or empty text, the write end is closed at once, so a child reading the pipe
    // sees end-of-file immediately.
    if (!options.stdin_text || input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    } else {
        set_nonblocking(in_fd);
    }
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    // Closing the only read end makes the child's writes to stdout fail with EPIPE, or kill it by
    // SIGPIPE under the default action.
    if (options.close_stdout_early) {
        ::close(out_fd);
        out_fd = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool killed = false;
    bool signalled = false;
    std::optional<std::chrono::steady_clock::time_point> signalled_at;
    // With an empty signal_when_err_contains, find("") returns 0, so only signal_when can delay
    // the signal. The check runs once per loop pass, and the signal is sent at most once.
    const auto maybe_signal = [&] {
        if (!options.signal_number || signalled) return;
        if (result.err.find(options.signal_when_err_contains) == std::string::npos) return;
        if (options.signal_when && !options.signal_when()) return;
        ::kill(pid, *options.signal_number);
        signalled = true;
        signalled_at = std::chrono::steady_clock::now();
    };
    // The loop ends only when the input is fully written or abandoned and both outputs have
    // reached end-of-file or an error.
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        std::vector<pollfd> fds;
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
        if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
        maybe_signal();
        // While a signal is still due, poll waits only 20 ms so the condition is checked often.
        // Otherwise it waits 200 ms, which also bounds how late the deadline is noticed.
        int n = ::poll(fds.data(), fds.size(), options.signal_number && !signalled ? 20 : 200);
        // SIGKILL is sent once. The loop then ends when the dead child's pipes report end-of-file.
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        // Timeouts and poll errors, EINTR included, just start another pass.
        if (n <= 0) continue;
        for (auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in_fd) {
                ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // A write error other than EAGAIN, such as EPIPE after the child closed its input,
                // abandons the rest of the input.
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written >= input.size()) {
                    ::close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            // A hang-up also sets revents; read then returns 0 and the descriptor is closed below.
            char buf[65536];
            ssize_t r = ::read(p.fd, buf, sizeof buf);
            std::string& sink = p.fd == out_fd ? result.out : result.err;
            if (r > 0) {
                sink.append(buf, static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(p.fd);
                if (p.fd == out_fd)
                    out_fd = -1;
                else
                    err_fd = -1;
            }
        }
    }
    int status = 0;
    // Retries after EINTR until the child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Measured after the output is drained and the child is reaped, so it includes that draining
    // time.
    if (signalled_at) result.signal_to_exit = std::chrono::steady_clock::now() - *signalled_at;
    if (terminal >= 0) ::close(terminal);
    // Example: a child killed by SIGKILL (signal 9) reports 137. A status that is neither an exit
    // nor a signal leaves exit_code at -1.
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_code = 128 + WTERMSIG(status);
    return result;
}

std::map<std::string, std::string> base_env(const std::string& home) {
    std::map<std::string, std::string> env;
    const char* path = std::getenv("PATH");
    // Falls back to a fixed search path when the test process has no PATH.
    env["PATH"] = path ? path : "/usr/local/bin:/usr/bin:/bin";
    env["HOME"] = home;
    env["LANG"] = "C.UTF-8";
    // Keep sanitizer settings of the test run, if any.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(name)) env[name] = v;
    return env;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelox-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the directory with owner-only access.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restores the owner's rights on the top directory before removing it. Errors from both calls
    // go to ec and are ignored.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    // Binary mode keeps the bytes exactly as stored, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
    // Creates the file, or truncates an existing one, before writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Each line keeps its '\n', and a final line without one is kept as it is. Example: "a\nb" gives
// {"a\n", "b"}. Empty text gives no lines.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& line : text_lines(text))
        if (line.rfind(prefix, 0) == 0) out.push_back(std::move(line));
    return out;
}

}  // namespace pelox::testing
