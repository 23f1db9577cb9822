/*
 * Inspects a git checkout by running git as a child process: posix_spawn, standard output through
 * a pipe, standard input and error output on /dev/null. It then turns the result into the checks
 * made before a build. git_run is the only place a child is spawned. checkout_state_of issues its
 * queries one after another, and a failing query leaves only its own field empty. Fd and
 * SpawnFileActions release the pipe ends and the spawn actions on every early return.
 * git_push_checks combines that state with build_branch_list and judges only the requested
 * branches that match the checked-out one.
 */
#include "commands/job/git_checks.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "output/console.hpp"
#include "resource_ref.hpp"
#include "text_ascii.hpp"
#include "text_utf8.hpp"
#include "unicode_trim.hpp"

// Declared so the child can be given this process's environment.
extern char** environ;

namespace pelox {

namespace {

// Where programs are looked for when PATH is not set.
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Owns a file descriptor.
class Fd {
public:
    // -1 means no descriptor. reset sets -1 after closing, so a descriptor is closed at most once,
    // whether by reset or by the destructor.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class SpawnFileActions {
public:
    // ok_ records whether init succeeded, so destroy only ever runs on initialized actions.
    SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// Reads to end of file. EINTR is retried; any other read error stops the loop and returns what was
// read so far.
std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return out;
}

// waitpid is retried on EINTR. A child ended by a signal gives none, just like a waitpid failure.
std::optional<int> wait_exit_code(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) break;
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace

std::optional<std::string> find_program_on_path(std::string_view name, std::string_view path_list) {
    std::size_t start = 0;
    // With "<=", a trailing colon yields a final empty entry: in "/a:" the second entry starts at
    // size().
    while (start <= path_list.size()) {
        const std::size_t colon = path_list.find(':', start);
        const std::string_view entry =
            path_list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        // An empty or relative entry would search the current directory.
        if (entry.starts_with('/')) {
            std::string candidate(entry);
            // With name "git" and PATH "bin::/usr/bin/", "bin" and "" are skipped, and "/usr/bin/"
            // already ends in "/", giving "/usr/bin/git".
            if (!candidate.ends_with('/')) candidate += '/';
            candidate += name;
            struct stat info {};
            // The candidate must be a regular file that access() reports as executable, which
            // rules out directories.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

std::optional<std::string> git_run(const std::string& dir, const std::vector<std::string>& args) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both original pipe descriptors out of git. Only the dup2 copy on descriptor
    // 1 survives exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    Fd read_end(pipe_fds[0]);
    Fd write_end(pipe_fds[1]);

    SpawnFileActions actions;
    if (!actions.ok()) return std::nullopt;
    if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) != 0) {
        return std::nullopt;
    }

    // Every argument goes to git as one argument; nothing is read by a shell.
    std::vector<std::string> argv_texts{"git", "-C", dir};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_texts.size() + 1);
    for (std::string& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    // Found over the absolute PATH entries only, then started by its full path.
    const char* path_list = std::getenv("PATH");
    const auto git = find_program_on_path("git", path_list != nullptr ? path_list : kDefaultPath);
    if (!git) return std::nullopt;
    pid_t pid = 0;
    if (posix_spawn(&pid, git->c_str(), actions.get(), nullptr, argv.data(), environ) != 0) return std::nullopt;
    // The parent's write end must be closed before reading; otherwise an open writer remains and
    // read never sees end of file.
    write_end.reset();
    const std::string output = read_all(read_end.get());
    read_end.reset();
    // A none from wait_exit_code also differs from 0, so a signalled or unwaitable child counts as
    // a failure.
    if (wait_exit_code(pid) != 0) return std::nullopt;
    return std::string(trim_unicode(utf8_lossy(output)));
}

std::optional<std::uint32_t> parse_ahead_count(std::string_view text) {
    const auto count = parse_u64_digits(text);
    // Bounded to 32 bits: 4294967295 is accepted and 4294967296 gives none.
    if (!count || *count > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*count);
}

CheckoutState checkout_state_of(const std::string& dir) {
    CheckoutState state;
    // The output must be exactly "true". Outside a work tree, or when git cannot run, every field
    // keeps its default.
    if (git_run(dir, {"rev-parse", "--is-inside-work-tree"}) != std::optional<std::string>("true")) return state;
    state.is_checkout = true;

    auto branch = git_run(dir, {"rev-parse", "--abbrev-ref", "HEAD"});
    // On a detached HEAD this query prints "HEAD", so the branch stays unset.
    if (branch && *branch != "HEAD") state.branch = std::move(branch);

    // Commits are counted only when an upstream resolves. Without one, ahead stays none, which
    // git_push_checks reports as having no upstream.
    if (git_run(dir, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"})) {
        if (const auto count = git_run(dir, {"rev-list", "--count", "@{u}..HEAD"})) {
            state.ahead = parse_ahead_count(*count);
        }
    }

    const auto status = git_run(dir, {"status", "--porcelain", "--untracked-files=no"});
    // Untracked files do not count, and a failed status query counts as clean.
    state.dirty = status && !status->empty();
    return state;
}

CheckoutState current_checkout_state() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    // An unreadable working directory gives a non-checkout state, so the push checks are skipped.
    if (error) return CheckoutState{};
    return checkout_state_of(cwd.string());
}

CliStatus git_push_checks(const CheckoutState& state, const BranchChoice& branches, bool allow_unpushed) {
    if (allow_unpushed || !state.is_checkout) return {};
    for (const std::string& branch : build_branch_list(branches)) {
        // Only requested branches equal to the checked-out branch are checked; image branches
        // naming other branches pass unchecked.
        if (!state.branch || branch != *state.branch) continue;
        std::string message;
        if (!state.ahead) {
            message = fmt::format("branch '{}' has no upstream, so Jenkins cannot build it", branch);
        } else if (*state.ahead > 0) {
            // An ahead count of 1 reads "1 commit ahead"; a count of 3 reads "3 commits ahead". A
            // count of 0 passes.
            message =
                fmt::format("branch '{}' is {} commit{} ahead of its upstream; Jenkins would build the pushed commit",
                            branch, *state.ahead, *state.ahead == 1 ? "" : "s");
        } else {
            continue;
        }
        return Err{cli_error_with_hint(cli_error_usage(std::move(message)),
                                       "push first, or pass --allow-unpushed to build what the remote has")};
    }
    // The warning comes only after every branch has passed, and never with --allow-unpushed or
    // outside a checkout, since both return earlier.
    if (state.dirty) write_stderr("warning: uncommitted changes are not built; Jenkins builds what is pushed\n");
    return {};
}

}  // namespace pelox
