// The branch choice of a build, the checkout state read through git in real
// temporary repositories, and the push checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/job/git_checks.hpp"
#include "process.hpp"

namespace pelox {
namespace {

using testing::TempDir;

TEST(BuildBranches, DefaultAndImageBranches) {
    // Each value is split at its first '=' only, so "a=b=c" names image "a" with branch "b=c". A
    // value with no '=' is the default branch. build_branch_list puts the default first, then the
    // image branches in the order given.
    auto parsed = parse_build_branches({"main", "worker=feature/x", "a=b=c"});
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().default_branch, "main");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(parsed.value().image_branches, (Pairs{{"worker", "feature/x"}, {"a", "b=c"}}));
    EXPECT_EQ(build_branch_list(parsed.value()), (std::vector<std::string>{"main", "feature/x", "b=c"}));

    // With no --branch values, the default stays unset and the list is empty. This is not an
    // error.
    auto none = parse_build_branches({});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().default_branch);
    EXPECT_TRUE(build_branch_list(none.value()).empty());
}

TEST(BuildBranches, Refusals) {
    // A second bare branch is refused, as is an '=' with an empty image or an empty branch on
    // either side. Each refusal carries this exact message and a usage exit code.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"main", "dev"}, "give one default --branch; others as <image>=<branch>"},
        {{"=x"}, "--branch '=x': expected <branch> or <image>=<branch>"},
        {{"web="}, "--branch 'web=': expected <branch> or <image>=<branch>"},
        {{"="}, "--branch '=': expected <branch> or <image>=<branch>"},
    };
    for (const auto& [values, message] : cases) {
        auto parsed = parse_build_branches(values);
        ASSERT_FALSE(parsed.ok()) << message;
        EXPECT_EQ(parsed.error().message, message);
        EXPECT_EQ(parsed.error().exit_code, ExitCode::Usage);
    }
}

// Only digits, with an optional leading '+', are accepted, and the value must fit in 32 bits.
// 4294967295 passes, while 4294967296 overflows and gives no value. Empty text, a minus sign,
// trailing spaces, words and decimals also give no value.
TEST(AheadCount, DigitsThatFit32Bits) {
    EXPECT_EQ(parse_ahead_count("0"), 0u);
    EXPECT_EQ(parse_ahead_count("+3"), 3u);
    EXPECT_EQ(parse_ahead_count("4294967295"), 4294967295u);
    for (const char* text : {"", "4294967296", "-1", "3 ", "three", "1.0"}) {
        EXPECT_FALSE(parse_ahead_count(text).has_value()) << text;
    }
}

struct PushCase {
    const char* name;
    // Aggregate order, as used below: whether it is a checkout, the branch (unset when detached),
    // the ahead count (unset without an upstream), and whether tracked files are dirty.
    CheckoutState state;
    std::vector<std::string> branches;
    bool allow_unpushed;
    std::string error;  // empty: passes
    std::string err;    // what goes to standard error
};

// Being ahead, or having no upstream, fails only when the checked-out branch is the default or any
// image branch. A detached head or an unused branch passes. The count picks "commit" for 1 and
// "commits" otherwise. Dirty files only warn, on any branch, and still pass. Outside a checkout
// nothing is printed, even when dirty.
TEST(PushChecks, OnlyTheCheckedOutBranchIsJudged) {
    const std::string kWarning = "warning: uncommitted changes are not built; Jenkins builds what is pushed\n";
    const std::vector<PushCase> cases = {
        {"one ahead",
         {true, "main", 1, false},
         {"main"},
         false,
         "branch 'main' is 1 commit ahead of its upstream; Jenkins would build the pushed commit",
         ""},
        {"three ahead",
         {true, "main", 3, false},
         {"main"},
         false,
         "branch 'main' is 3 commits ahead of its upstream; Jenkins would build the pushed commit",
         ""},
        {"no upstream",
         {true, "main", std::nullopt, true},
         {"main"},
         false,
         "branch 'main' has no upstream, so Jenkins cannot build it",
         ""},
        {"allowed", {true, "main", std::nullopt, true}, {"main"}, true, "", ""},
        {"other branch", {true, "feature", 2, false}, {"main"}, false, "", ""},
        {"image branch",
         {true, "feature", 2, false},
         {"main", "web=feature"},
         false,
         "branch 'feature' is 2 commits ahead of its upstream; Jenkins would build the pushed commit",
         ""},
        {"detached", {true, std::nullopt, std::nullopt, false}, {"main"}, false, "", ""},
        {"dirty in step", {true, "main", 0, true}, {"main"}, false, "", kWarning},
        {"dirty elsewhere", {true, "feature", std::nullopt, true}, {"main"}, false, "", kWarning},
        {"not a checkout", {false, std::nullopt, std::nullopt, true}, {"main"}, false, "", ""},
    };
    for (const PushCase& c : cases) {
        // git_push_checks takes the parsed branches, so each case parses its list first. Stderr is
        // captured around the call alone, so the warning is compared exactly.
        auto branches = parse_build_branches(c.branches);
        ASSERT_TRUE(branches.ok());
        ::testing::internal::CaptureStderr();
        const CliStatus status = git_push_checks(c.state, branches.value(), c.allow_unpushed);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.name;
        if (c.error.empty()) {
            EXPECT_TRUE(status.ok()) << c.name;
            continue;
        }
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().message, c.error) << c.name;
        EXPECT_EQ(status.error().exit_code, ExitCode::Usage) << c.name;
        // All refusals share this hint and the usage exit code.
        EXPECT_EQ(status.error().hint, "push first, or pass --allow-unpushed to build what the remote has") << c.name;
    }
}

// A repository with a commit on main, pushed to a bare "origin".
class GitRepoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bare origin sits beside the work tree. The push with -u sets main's upstream, so
        // each test starts in step with nothing ahead.
        git(root.path(), {"init", "-q", "--bare", "-b", "main", origin()});
        git(root.path(), {"init", "-q", "-b", "main", work()});
        write("tracked.txt", "one\n");
        git(work(), {"add", "tracked.txt"});
        commit("first");
        git(work(), {"remote", "add", "origin", origin()});
        git(work(), {"push", "-q", "-u", "origin", "main"});
    }

    std::string origin() const { return root.file("origin.git"); }
    std::string work() const { return root.file("work"); }
    void write(const std::string& name, const std::string& text) const {
        testing::write_file(work() + "/" + name, text);
    }
    // -a stages changes to tracked files only, so a new file needs an explicit add, as done in
    // SetUp.
    void commit(const std::string& message) { git(work(), {"commit", "-q", "-a", "-m", message}); }

    void git(const std::string& dir, std::vector<std::string> args) {
        // Every call is prefixed with -C dir and -c overrides, so it runs in dir with a fixed
        // identity and signing off, whatever the configuration says.
        args.insert(args.begin(), {"-C", dir, "-c", "user.name=Test", "-c", "user.email=test@example.com", "-c",
                                   "commit.gpgsign=false"});
        testing::ProcessOptions options;
        options.env = testing::base_env(root.path());
        // git and each argument are separate vector items passed through env, with base_env built
        // on the temporary root. A non-zero exit fails the test and shows git's stderr.
        const auto result = testing::run_process(
            "/usr/bin/env",
            [&] {
                std::vector<std::string> all{"git"};
                all.insert(all.end(), args.begin(), args.end());
                return all;
            }(),
            options);
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }

    // Both repositories, origin.git and work, live under this one temporary directory.
    TempDir root;
};

TEST_F(GitRepoTest, InStepCleanCheckout) {
    const CheckoutState state = checkout_state_of(work());
    EXPECT_TRUE(state.is_checkout);
    EXPECT_EQ(state.branch, "main");
    EXPECT_EQ(state.ahead, 0u);
    EXPECT_FALSE(state.dirty);
}

TEST_F(GitRepoTest, UnpushedCommitsAndChangesOfTrackedFiles) {
    // Two local commits put main two ahead of origin. The untracked file leaves dirty false. Only
    // the later uncommitted edit to tracked.txt sets it.
    write("tracked.txt", "two\n");
    commit("second");
    write("tracked.txt", "three\n");
    commit("third");
    write("untracked.txt", "new\n");
    CheckoutState state = checkout_state_of(work());
    EXPECT_EQ(state.ahead, 2u);
    EXPECT_FALSE(state.dirty) << "untracked files never count";

    write("tracked.txt", "four\n");
    state = checkout_state_of(work());
    EXPECT_TRUE(state.dirty);
}

TEST_F(GitRepoTest, BranchWithoutUpstreamAndDetachedHead) {
    // A new local branch has no upstream, so ahead is unset rather than zero. After detaching, the
    // directory is still a checkout but has no branch.
    git(work(), {"checkout", "-q", "-b", "feature"});
    CheckoutState state = checkout_state_of(work());
    EXPECT_EQ(state.branch, "feature");
    EXPECT_FALSE(state.ahead.has_value());

    git(work(), {"checkout", "-q", "--detach"});
    state = checkout_state_of(work());
    EXPECT_TRUE(state.is_checkout);
    EXPECT_FALSE(state.branch.has_value());
}

TEST_F(GitRepoTest, OutsideAnyCheckout) {
    const TempDir elsewhere;
    const CheckoutState state = checkout_state_of(elsewhere.path());
    EXPECT_FALSE(state.is_checkout);
    EXPECT_FALSE(state.branch.has_value());
    // A directory that does not exist is no checkout either.
    EXPECT_FALSE(checkout_state_of(elsewhere.file("missing")).is_checkout);
}

TEST(GitRun, ArgumentsAreNeverReadByAShell) {
    const TempDir dir;
    // A directory name full of shell syntax is one argument to git.
    const std::string odd = dir.file("a dir; touch pwned $(id)");
    std::filesystem::create_directory(odd);
    // The directory is not a repository, so rev-parse fails and yields nullopt.
    EXPECT_EQ(git_run(odd, {"rev-parse", "--is-inside-work-tree"}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
    // Output is trimmed; a failing command gives none.
    EXPECT_TRUE(git_run(dir.path(), {"--version"}).value_or("").starts_with("git version"));
    // An unknown subcommand makes git exit non-zero, which gives nullopt rather than empty text.
    EXPECT_EQ(git_run(dir.path(), {"no-such-command"}), std::nullopt);
}

}  // namespace
}  // namespace pelox
