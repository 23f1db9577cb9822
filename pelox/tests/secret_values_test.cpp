// Secret value sources, the hidden terminal prompt and the policy words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "commands/secret/secret_policy.hpp"
#include "commands/secret/secret_values.hpp"
#include "platform/hidden_console.hpp"
#include "process.hpp"

using namespace pelox;
using pelox::testing::TempDir;
using pelox::testing::write_file;

namespace {

// Sets a variable for one test and removes it afterwards.
class ScopedEnv {
public:
    // Overwrite flag 1 replaces any value already set. The destructor unsets the variable rather
    // than restoring a value, so tests use their own PELOX_TEST_ names.
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() { ::unsetenv(name_.c_str()); }

private:
    std::string name_;
};

// Shortens the error checks below to the message text alone.
std::string message_of(const CliError& error) { return error.message; }

}  // namespace

// The split happens at the first '=', so "a=b=c" keeps "b=c". The key is trimmed but the rest is
// not, so " spaced " keeps its spaces. An empty key, an empty rest or no '=' is refused with the
// whole argument quoted. The flag name passed in appears in the message.
TEST(ParseKeyAssignment, KeysTrimmedRestKeptRefusalsQuoteTheArgument) {
    struct Case {
        std::string argument;
        std::string key;  // empty: refused
        std::string rest;
    };
    const Case cases[] = {
        {" db_user =DB_USER", "db_user", "DB_USER"},
        {"a=b=c", "a", "b=c"},
        {"k= spaced ", "k", " spaced "},
        {"db_user=", "", ""},
        {"=DB_USER", "", ""},
        {"  =x", "", ""},
        {"no-equals", "", ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_key_assignment(c.argument, "--from-env");
        if (c.key.empty()) {
            ASSERT_FALSE(parsed.ok()) << c.argument;
            EXPECT_EQ(parsed.error().message,
                      "--from-env takes <KEY>=<\u2026> for a k8s secret, not '" + c.argument + "'");
            EXPECT_EQ(parsed.error().exit_code, ExitCode::Usage);
        } else {
            ASSERT_TRUE(parsed.ok()) << c.argument;
            EXPECT_EQ(parsed.value().first, c.key);
            EXPECT_EQ(parsed.value().second, c.rest);
        }
    }
}

// A file keeps every byte, including its final newline, and an environment value keeps its
// surrounding spaces. Bytes that are not valid UTF-8 are refused, both from a file and from a
// variable. Read failures quote the system error text, including for a directory.
TEST(ReadValueSources, FilesKeepTheirBytesEnvKeepsWhiteSpace) {
    TempDir dir;
    write_file(dir.file("ca.pem"), "line\n");
    write_file(dir.file("bin"), std::string("\xff\xfe", 2));
    ScopedEnv spaced("PELOX_TEST_SPACED", "  x  ");
    ScopedEnv latin("PELOX_TEST_LATIN1", "\xe9t\xe9");

    EXPECT_EQ(*read_value_file(dir.file("ca.pem")), "line\n");
    EXPECT_EQ(*read_env_var_text("PELOX_TEST_SPACED"), "  x  ");

    EXPECT_EQ(message_of(read_value_file(dir.file("bin")).error()),
              dir.file("bin") + " is not UTF-8 text; values are text for now (base64 a binary file)");
    EXPECT_EQ(message_of(read_value_file(dir.file("missing")).error()),
              "cannot read " + dir.file("missing") + ": No such file or directory");
    EXPECT_EQ(message_of(read_value_file(dir.path()).error()), "cannot read " + dir.path() + ": Is a directory");
    EXPECT_EQ(message_of(read_env_var_text("PELOX_TEST_UNSET_VAR").error()),
              "environment variable PELOX_TEST_UNSET_VAR is not set");
    EXPECT_EQ(message_of(read_env_var_text("PELOX_TEST_LATIN1").error()),
              "environment variable PELOX_TEST_LATIN1 is not UTF-8 text");
}

// key_values is a std::map, so keys come back in byte order ("ca", "user", "value") whatever flag
// they came from. generate_keys keeps the order given. One variable may feed two keys.
TEST(SecretValueSources, KeysFromEveryFlagInByteOrder) {
    TempDir dir;
    write_file(dir.file("f"), "from-file\n");
    ScopedEnv user("PELOX_TEST_USER", "ann");
    SecretSources sources;
    sources.from_env = {"user=PELOX_TEST_USER", "value=PELOX_TEST_USER"};
    sources.from_file = {"ca=" + dir.file("f")};
    sources.generate = {"password", "api"};
    const auto values = secret_value_sources(sources);
    ASSERT_TRUE(values.ok()) << values.error().message;
    EXPECT_EQ(values.value().key_values,
              (std::map<std::string, std::string>{{"ca", "from-file\n"}, {"user", "ann"}, {"value", "ann"}}));
    EXPECT_EQ(values.value().generate_keys, (std::vector<std::string>{"password", "api"}));
}

TEST(SecretValueSources, RefusalsInTheirOrder) {
    TempDir dir;
    write_file(dir.file("f"), "x");
    ScopedEnv var("PELOX_TEST_X", "x");
    struct Case {
        const char* what;
        SecretSources sources;
        std::string message;
    };
    // The braces fill from_file, from_env, from_stdin and generate in that order, as the messages
    // show. A missing file is reported before the duplicate key it would have caused. A bare
    // "value" for --generate or --from-stdin is refused when several keys are expected.
    const Case cases[] = {
        {"env then file", {{"a=" + dir.file("f")}, {"a=PELOX_TEST_X"}, {}, {}, {}}, "key 'a' is given twice"},
        {"missing file beats the duplicate",
         {{"a=" + dir.file("nope")}, {"a=PELOX_TEST_X"}, {}, {}, {}},
         "cannot read " + dir.file("nope") + ": No such file or directory"},
        {"generate twice", {{}, {}, {}, {"password", "password"}, {}}, "key 'password' is given twice"},
        {"given and generated", {{}, {"password=PELOX_TEST_X"}, {}, {"password"}, {}}, "key 'password' is given twice"},
        {"bare generate", {{}, {}, {}, {"value"}, {}}, "--generate takes the key to generate for a k8s secret"},
        {"bare stdin", {{}, {}, std::string("value"), {}, {}}, "--from-stdin takes the key to read for a k8s secret"},
        {"bad env argument", {{}, {"=X"}, {}, {}, {}}, "--from-env takes <KEY>=<\u2026> for a k8s secret, not '=X'"},
    };
    for (const auto& c : cases) {
        const auto values = secret_value_sources(c.sources);
        ASSERT_FALSE(values.ok()) << c.what;
        EXPECT_EQ(values.error().message, c.message) << c.what;
        EXPECT_EQ(values.error().exit_code, ExitCode::Usage) << c.what;
    }
}

TEST(SingleSecretValue, OneSourceOnly) {
    TempDir dir;
    write_file(dir.file("token"), "t0k\n");
    ScopedEnv token("PELOX_TEST_TOKEN", "abc");
    struct Case {
        const char* what;
        SecretSources sources;
        bool can_generate;
        std::optional<std::string> value;  // on success
        std::string message;               // on failure
    };
    // A bare variable name is taken as the single value. A generated value returns nullopt,
    // leaving it to the portal, and is refused when can_generate is false. Two sources are refused
    // before anything is read, which is why the unset variable causes no read error.
    const Case cases[] = {
        {"env with prefix", {{}, {"value=PELOX_TEST_TOKEN"}, {}, {}, {}}, true, "abc", ""},
        {"env without prefix", {{}, {"PELOX_TEST_TOKEN"}, {}, {}, {}}, true, "abc", ""},
        {"file keeps its newline", {{"value=" + dir.file("token")}, {}, {}, {}, {}}, true, "t0k\n", ""},
        {"generate", {{}, {}, {}, {"value"}, {}}, true, std::nullopt, ""},
        {"cannot generate", {{}, {}, {}, {"value"}, {}}, false, std::nullopt, "the portal cannot generate stripe"},
        {"two sources before any read",
         {{}, {"PELOX_TEST_UNSET_VAR"}, {}, {"value"}, {}},
         true,
         std::nullopt,
         "stripe has one value: give one of --from-env, --from-file, --from-stdin and --generate"},
        {"no source and no terminal",
         {},
         true,
         std::nullopt,
         "no value for stripe: use --from-env, --from-file, --from-stdin or --generate"},
    };
    // The test runner's standard input is not a terminal.
    const int saved_stdin = ::dup(STDIN_FILENO);
    // Standard input points at /dev/null so the no-source case cannot fall into the hidden prompt.
    // The saved descriptor restores it after the loop.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    for (const auto& c : cases) {
        const auto value = single_secret_value(c.sources, "stripe", c.can_generate);
        if (c.message.empty()) {
            ASSERT_TRUE(value.ok()) << c.what << ": " << value.error().message;
            EXPECT_EQ(value.value(), c.value) << c.what;
        } else {
            ASSERT_FALSE(value.ok()) << c.what;
            EXPECT_EQ(value.error().message, c.message) << c.what;
        }
    }
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    ::close(null_fd);
}

TEST(PolicyWords, RevealAndRotation) {
    // No word means REVEAL_ALLOWED. Matching ignores case and accepts the joined form
    // ("showonce"), but not a hyphenated one.
    const std::pair<std::optional<std::string>, std::string> reveals[] = {
        {std::nullopt, "REVEAL_ALLOWED"},
        {"RevealAllowed", "REVEAL_ALLOWED"},
        {"SHOW_ONCE", "SHOW_ONCE"},
        {"showonce", "SHOW_ONCE"},
        {"Show-Once", ""},
    };
    for (const auto& [word, wire] : reveals) {
        const auto result = reveal_policy_wire_name(word);
        if (wire.empty()) {
            EXPECT_EQ(result.error().message, "unknown reveal policy '" + *word + "': use RevealAllowed or ShowOnce");
        } else {
            EXPECT_EQ(result.value(), wire);
        }
    }
    // No text means NONE. "90d" and "30" both become the bare day count, while "0d", "d" and
    // "weekly" are refused.
    const std::pair<std::optional<std::string>, std::string> rotations[] = {
        {std::nullopt, "NONE"},
        {"none", "NONE"},
        {"Manual", "MANUAL"},
        {"90d", "90"},
        {"30", "30"},
        {"0d", ""},
        {"d", ""},
        {"weekly", ""},
    };
    for (const auto& [text, wire] : rotations) {
        const auto result = rotation_policy_wire_value(text);
        if (wire.empty()) {
            EXPECT_EQ(result.error().message, "unknown rotation '" + *text + "': use none, manual or <n>d such as 90d");
        } else {
            EXPECT_EQ(result.value(), wire);
        }
    }
}

// The hidden prompt on a pseudo-terminal: the typed text is never echoed,
// and the terminal's echo is back on afterwards, whatever the outcome.
class HiddenPrompt : public ::testing::Test {
protected:
    // Echo must start on, or the later echo_on checks would prove nothing.
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        struct termios modes {};
        ASSERT_EQ(::tcgetattr(slave_, &modes), 0);
        ASSERT_TRUE(modes.c_lflag & ECHO);
    }
    void TearDown() override {
        ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    bool echo_on() const {
        struct termios modes {};
        ::tcgetattr(slave_, &modes);
        return (modes.c_lflag & ECHO) != 0;
    }
    // Waits until the reader has turned echo off, however long the machine
    // takes to get there, so that no key is typed while it could be shown.
    void wait_until_echo_off() const {
        // The deadline keeps a stuck reader from hanging the test. The assertions then fail
        // instead.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (echo_on() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Everything the terminal shows, read once the reader is done.
    std::string shown() const {
        std::string text;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    void type(const std::string& keys) const {
        // Bytes written to the master arrive at the slave as typed keys.
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    int master_ = -1;
    int slave_ = -1;
};

// The line keeps its leading and trailing spaces but not the Enter. The prompt reaches the screen,
// but the typed text never does.
TEST_F(HiddenPrompt, ReadsTheLineWithoutEchoAndRestoresEcho) {
    auto reader = std::async(std::launch::async,
                             [&] { return terminal_read_hidden_line(slave_, slave_, "Value for db (not shown): "); });
    wait_until_echo_off();
    type("  s3cret \n");
    const auto line = reader.get();
    ASSERT_TRUE(line.ok()) << line.error();
    EXPECT_EQ(line.value(), "  s3cret ");
    EXPECT_TRUE(echo_on());
    const std::string screen = shown();
    EXPECT_NE(screen.find("Value for db (not shown): "), std::string::npos);
    EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
}

// Ctrl-D on an empty line ends input in canonical mode. The reader must report that as an error
// rather than as an empty value.
TEST_F(HiddenPrompt, EndOfInputBeforeEnterFailsAndRestoresEcho) {
    auto reader = std::async(std::launch::async, [&] { return terminal_read_hidden_line(slave_, slave_, "> "); });
    wait_until_echo_off();
    type("\x04");  // Ctrl-D on an empty line
    const auto line = reader.get();
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error(), "input ended before Enter");
    EXPECT_TRUE(echo_on());
}

// /dev/null is not a terminal, so the terminal call fails and the error is the system's text for
// ENOTTY.
TEST(HiddenPromptErrors, NotATerminal) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    const auto line = terminal_read_hidden_line(null_fd, null_fd, "> ");
    ::close(null_fd);
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error(), "Inappropriate ioctl for device");
}

namespace {
// volatile sig_atomic_t is the type a signal handler may safely write to.
volatile sig_atomic_t g_passed_on = 0;
extern "C" void note_passed_on(int signal_number) { g_passed_on = signal_number; }
}  // namespace

// The promise hands over the reader thread's id before the prompt starts. pthread_kill then
// delivers SIGINT to that thread. The reader must give up with "interrupted", turn echo back on
// and pass the signal to the installed handler.
TEST_F(HiddenPrompt, InterruptRestoresEchoAndIsPassedOn) {
    struct sigaction mine {
    }, previous{};
    mine.sa_handler = note_passed_on;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &mine, &previous), 0);
    g_passed_on = 0;

    std::promise<pthread_t> reader_thread;
    auto reader = std::async(std::launch::async, [&] {
        reader_thread.set_value(::pthread_self());
        return terminal_read_hidden_line(slave_, slave_, "> ");
    });
    const pthread_t thread = reader_thread.get_future().get();
    wait_until_echo_off();
    type("half-typed");
    ::pthread_kill(thread, SIGINT);
    const auto line = reader.get();
    ::sigaction(SIGINT, &previous, nullptr);

    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error(), "interrupted");
    EXPECT_EQ(g_passed_on, SIGINT);
    EXPECT_TRUE(echo_on());
}
