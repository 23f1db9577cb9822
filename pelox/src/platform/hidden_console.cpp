#include "platform/hidden_console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace pelox {

namespace {

constexpr std::array<int, 4> kPassedSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t g_caught_signal = 0;

extern "C" void note_signal(int signal_number) { g_caught_signal = signal_number; }

std::string errno_text(int error) { return std::strerror(error); }

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Catches the passed signals for the length of the read (without
// SA_RESTART, so that a blocked read returns), and puts the previous
// handlers back when it goes away.
class SignalCatch {
public:
    SignalCatch() {
        g_caught_signal = 0;
        struct sigaction action {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        for (std::size_t i = 0; i < kPassedSignals.size(); ++i) {
            installed_[i] = ::sigaction(kPassedSignals[i], &action, &previous_[i]) == 0;
        }
    }
    ~SignalCatch() {
        for (std::size_t i = 0; i < kPassedSignals.size(); ++i) {
            if (installed_[i]) ::sigaction(kPassedSignals[i], &previous_[i], nullptr);
        }
    }
    SignalCatch(const SignalCatch&) = delete;
    SignalCatch& operator=(const SignalCatch&) = delete;

private:
    std::array<struct sigaction, kPassedSignals.size()> previous_{};
    std::array<bool, kPassedSignals.size()> installed_{};
};

// Puts the terminal's saved modes back when it goes away.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {}
    ~EchoOff() {
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    Result<void, std::string> switch_off() {
        if (::tcgetattr(fd_, &saved_) != 0) return Err{errno_text(errno)};
        struct termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        quiet.c_lflag |= ICANON;
        if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) return Err{errno_text(errno)};
        active_ = true;
        return {};
    }

private:
    int fd_;
    struct termios saved_ {};
    bool active_ = false;
};

// Waits until the terminal has input. A signal that arrives just before a
// blocking read would not interrupt it, so the wait wakes up now and then to
// look for one.
Result<void, std::string> wait_for_input(int fd) {
    for (;;) {
        if (g_caught_signal != 0) return Err{std::string("interrupted")};
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, 100);
        if (n > 0) return {};
        if (n < 0 && errno != EINTR) return Err{errno_text(errno)};
    }
}

// Reads up to and including "\n"; the line without it.
Result<std::string, std::string> read_line(int fd) {
    std::string line;
    for (;;) {
        char c = 0;
        PELOX_TRY_VOID(wait_for_input(fd));
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR) {
                if (g_caught_signal != 0) return Err{std::string("interrupted")};
                continue;
            }
            return Err{errno_text(errno)};
        }
        if (n == 0) return Err{std::string("input ended before Enter")};
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

Result<std::string, std::string> terminal_read_hidden_line(int in_fd, int out_fd, const std::string& prompt) {
    Result<std::string, std::string> result = Err{std::string("interrupted")};
    int caught = 0;
    {
        SignalCatch signals;
        {
            EchoOff echo(in_fd);
            auto switched = echo.switch_off();
            if (!switched.ok()) return Err{std::move(switched).error()};
            write_all(out_fd, prompt);
            result = read_line(in_fd);
        }
        // The Enter was not echoed either: end the prompt's line.
        write_all(out_fd, "\n");
        caught = g_caught_signal;
    }
    if (caught != 0) {
        ::raise(caught);
        return Err{std::string("interrupted")};
    }
    return result;
}

Result<std::string, std::string> console_read_hidden_line(const std::string& prompt) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        auto line = terminal_read_hidden_line(tty, tty, prompt);
        ::close(tty);
        return line;
    }
    const int open_error = errno;
    if (::isatty(STDIN_FILENO) == 1) return terminal_read_hidden_line(STDIN_FILENO, STDIN_FILENO, prompt);
    return Err{errno_text(open_error)};
}

}  // namespace pelox
