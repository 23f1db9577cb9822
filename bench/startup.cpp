// How long the commands that never talk to the portal take to start and
// end, next to /bin/true: the two run in turn, and the ratio is taken pair
// by pair so that a drift of the machine's speed cancels out. Prints figures;
// asserts nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

using namespace pelox::bench;

constexpr int kPairs = 41;

void compare_with_true(const std::vector<std::string>& args) {
    const std::vector<std::string> env = pelox_env("https://portal.nortavel.dev");
    std::vector<std::string> argv = {PELOX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<double> ours, baseline, ratios;
    run_child(argv, env);
    for (int i = 0; i < kPairs; ++i) {
        const ChildRun a = run_child(argv, env);
        if (a.exit_code != 0) fail("pelox " + args.front() + " failed");
        const ChildRun b = run_child({"/bin/true"}, env);
        ours.push_back(a.seconds);
        baseline.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
    }
    std::string label = "pelox";
    for (const auto& arg : args) label += " " + arg;
    std::printf("%-22s %s   /bin/true %s   ratio %s\n", label.c_str(), shown(spread_of(ours), "ms", 1000).c_str(),
                shown(spread_of(baseline), "ms", 1000).c_str(), shown(spread_of(ratios), "x").c_str());
}

}  // namespace

int main() {
    require_pelox();
    std::printf("wall time, median (min–max) of %d runs in turn with /bin/true\n", kPairs);
    compare_with_true({"version"});
    compare_with_true({"--help"});
    compare_with_true({"api-resources"});
    compare_with_true({"completion", "bash"});
    return 0;
}
