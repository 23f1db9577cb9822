/*
 * Turns the repeated --branch values into a BranchChoice, and flattens that choice back into the
 * list of branch names that the git push checks compare with the checked-out branch.
 */
#include "commands/job/build_branches.hpp"

#include <fmt/format.h>

namespace pelox {

CliResult<BranchChoice> parse_build_branches(const std::vector<std::string>& values) {
    BranchChoice choice;
    for (const std::string& value : values) {
        const auto equals = value.find('=');
        if (equals == std::string::npos) {
            // A second value without "=" is refused, even when it repeats the first one.
            if (choice.default_branch) {
                return Err{cli_error_usage("give one default --branch; others as <image>=<branch>")};
            }
            choice.default_branch = value;
            continue;
        }
        // The split is at the first "=": "a=b=c" gives image "a" and branch "b=c".
        std::string image = value.substr(0, equals);
        std::string branch = value.substr(equals + 1);
        if (image.empty() || branch.empty()) {
            return Err{cli_error_usage(fmt::format("--branch '{}': expected <branch> or <image>=<branch>", value))};
        }
        choice.image_branches.emplace_back(std::move(image), std::move(branch));
    }
    return choice;
}

std::vector<std::string> build_branch_list(const BranchChoice& choice) {
    std::vector<std::string> branches;
    if (choice.default_branch) branches.push_back(*choice.default_branch);
    // Duplicate branches are kept.
    for (const auto& [image, branch] : choice.image_branches) branches.push_back(branch);
    return branches;
}

}  // namespace pelox
