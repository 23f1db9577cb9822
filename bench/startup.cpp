// How long the commands that never talk to the portal take to start and
// end, next to /bin/true: the programs run in turn, and the ratio is taken
// run by run so that a drift of the machine's speed cancels out. Given the
// path of another pelox (an earlier build), runs it in the same turns and
// shows it next to this one. Prints figures; asserts nothing.
//
//   bench-startup [EARLIER_PELOX]
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

using namespace pelox::bench;

constexpr int kRounds = 101;

struct Series {
    std::vector<double> seconds, ratios;

    std::string line() const {
        return shown(spread_of(seconds), "ms", 1000) + "   ratio to /bin/true " + shown(spread_of(ratios), "x");
    }
};

void compare_with_true(const std::vector<std::string>& args, const char* earlier) {
    const std::vector<std::string> env = pelox_env("https://portal.nortavel.dev");
    auto argv_of = [&](const std::string& program) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    const auto ours_argv = argv_of(PELOX_BINARY);
    const auto earlier_argv = argv_of(earlier != nullptr ? earlier : "");
    auto run_pelox_once = [&](const std::vector<std::string>& argv, Series& into, double baseline) {
        const ChildRun run = run_child(argv, env);
        if (run.exit_code != 0) fail(argv.front() + " " + args.front() + " failed");
        into.seconds.push_back(run.seconds);
        into.ratios.push_back(run.seconds / baseline);
    };

    run_child(ours_argv, env);
    if (earlier != nullptr) run_child(earlier_argv, env);
    Series ours, before;
    std::vector<double> baseline, versus_earlier;
    for (int i = 0; i < kRounds; ++i) {
        const double truth = run_child({"/bin/true"}, env).seconds;
        baseline.push_back(truth);
        run_pelox_once(ours_argv, ours, truth);
        if (earlier != nullptr) {
            run_pelox_once(earlier_argv, before, truth);
            versus_earlier.push_back(ours.seconds.back() / before.seconds.back());
        }
    }
    std::string label = "pelox";
    for (const auto& arg : args) label += " " + arg;
    std::printf("%-22s %s\n", label.c_str(), ours.line().c_str());
    if (earlier != nullptr) {
        std::printf("%-22s %s\n", "  earlier build", before.line().c_str());
        std::printf("%-22s %s\n", "  this / earlier", shown(spread_of(versus_earlier), "x").c_str());
    }
    std::printf("%-22s %s\n", "  /bin/true", shown(spread_of(baseline), "ms", 1000).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    require_pelox();
    const char* earlier = argc > 1 ? argv[1] : nullptr;
    std::printf("wall time, median (min–max) of %d runs in turn with /bin/true\n", kRounds);
    compare_with_true({"version"}, earlier);
    compare_with_true({"--help"}, earlier);
    compare_with_true({"api-resources"}, earlier);
    compare_with_true({"completion", "bash"}, earlier);
    return 0;
}
