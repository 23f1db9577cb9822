// The branches a build is asked to build: `--branch main` (the default
// branch) and `--branch web=feature/x` (the branch of one image).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_error.hpp"

namespace pelox {

struct BranchChoice {
    std::optional<std::string> default_branch;
    std::vector<std::pair<std::string, std::string>> image_branches;  // (image, branch), in the order given
};

// Splits each value at its first "=": "image=branch" (both sides non-empty)
// adds an image branch, a value without "=" is the default branch (at most
// one). Failures are usage errors.
CliResult<BranchChoice> parse_build_branches(const std::vector<std::string>& values);

// The branches of the build in order: the default one, then each image's.
std::vector<std::string> build_branch_list(const BranchChoice& choice);

}  // namespace pelox
