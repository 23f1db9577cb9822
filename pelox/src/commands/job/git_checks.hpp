// The git checkout a build is started from. The CI server builds what is
// pushed, so before a build we look at the working directory's checkout:
// its current branch, how far HEAD is ahead of its upstream, and whether
// tracked files have uncommitted changes. This is the only place where the
// program starts another process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_error.hpp"
#include "commands/job/build_branches.hpp"

namespace pelox {

// The full path of the first executable regular file `name` in a PATH-like
// list; entries that are empty or relative are skipped, so that the current
// directory is never searched.
std::optional<std::string> find_program_on_path(std::string_view name, std::string_view path_list);

// Runs `git -C {dir} {args...}` (git found over the absolute entries of PATH
// and started by its full path, each argument passed as one argument, no
// shell) with standard input from /dev/null and its error output discarded. The trimmed standard output (invalid UTF-8
// replaced) when git ran and exited with 0; none otherwise.
std::optional<std::string> git_run(const std::string& dir, const std::vector<std::string>& args);

struct CheckoutState {
    bool is_checkout = false;            // false: nothing below applies
    std::optional<std::string> branch;   // none on a detached HEAD
    std::optional<std::uint32_t> ahead;  // none: no upstream, or counting failed
    bool dirty = false;                  // tracked files changed
};

// The state of the checkout at `dir` (queries only; git failures leave the
// matching part empty).
CheckoutState checkout_state_of(const std::string& dir);

// The state of the current working directory's checkout.
CheckoutState current_checkout_state();

// The output of `git rev-list --count` as a count: an optional "+" and
// decimal digits that fit 32 bits.
std::optional<std::uint32_t> parse_ahead_count(std::string_view text);

// Refuses to build the checked-out branch while the remote lacks its current
// state (no upstream, or local commits not pushed): a usage error with a
// push hint. Skipped with --allow-unpushed or outside a checkout. A dirty
// checkout only draws a warning on standard error.
CliStatus git_push_checks(const CheckoutState& state, const BranchChoice& branches, bool allow_unpushed);

}  // namespace pelox
