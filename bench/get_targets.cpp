// `get` against the fake portal: the time of `get targets -A` over 40 facets
// when every answer takes a fixed delay, next to the ideal (round trips x
// delay), and the peak memory of `get` over 10,000 contracts. Prints
// figures; asserts nothing. Stops with a failing status when pelox cannot
// run or a command fails.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "runtime.hpp"

namespace {

using namespace pelox::bench;
using pelox::testing::PortalWorld;

constexpr int kFacets = 40;
constexpr int kTargetsPerFacet = 2;
constexpr std::chrono::milliseconds kDelay{20};
constexpr int kContracts = 10000;
constexpr int kRounds = 5;

void time_targets(const char* label, const std::vector<std::string>& args, int round_trips,
                  std::chrono::milliseconds delay = kDelay) {
    ServedWorld served([delay](PortalWorld& world) {
        add_facets_with_targets(world, kFacets, kTargetsPerFacet);
        world.answer_delay = delay;
    });
    const Timed timed = time_runs(kRounds, [&] { return run_pelox(served.url(), args); });
    const double ideal = round_trips * std::chrono::duration<double>(delay).count();
    std::printf("%-34s median %s   ideal %6.1f ms (%d round trips x %lld ms)\n", label,
                shown(timed.seconds, "ms", 1000).c_str(), ideal * 1000, round_trips,
                static_cast<long long>(delay.count()));
}

void memory_of_contracts() {
    ServedWorld served([](PortalWorld& world) {
        for (int i = 0; i < kContracts; ++i) {
            world.contract(static_cast<std::uint64_t>(10000 + i), fmt::format("vm-{:05}", i), i % 2 ? "VM" : "K8S",
                           {i % 3 ? "prod" : "staging"});
        }
    });
    const ChildRun floor = run_pelox(served.url(), {"version"});
    std::printf("pelox version (the floor)              peak RSS %7.1f MiB\n", floor.peak_mib);
    for (const char* format : {"table", "json", "yaml", "name"}) {
        const ChildRun run = run_pelox(served.url(), {"get", "contracts", "-A", "-o", format});
        std::printf("get contracts -A -o %-5s (%d)    peak RSS %7.1f MiB   %7.1f ms\n", format, kContracts,
                    run.peak_mib, run.seconds * 1000);
    }
}

}  // namespace

int main() {
    require_pelox();
    const int waves = (kFacets + 3) / 4;  // four facet requests in flight at once
    // The bindings of all targets at once, as many at a time as a host gets connections.
    const int binding_waves = static_cast<int>((kFacets * kTargetsPerFacet + pelox::kMaxConnectionsPerHost - 1) /
                                               pelox::kMaxConnectionsPerHost);
    std::printf("%d facets, %d targets each, %lld ms per answer, median (min–max) of %d runs\n", kFacets,
                kTargetsPerFacet, static_cast<long long>(kDelay.count()), kRounds);
    time_targets("get targets -A", {"get", "targets", "-A"}, 1 + waves);
    time_targets("get targets -A -o wide (bindings)", {"get", "targets", "-A", "-o", "wide"},
                 1 + waves + binding_waves);
    // The same without any delay: the program's own cost, to subtract.
    time_targets("get targets -A, no delay", {"get", "targets", "-A"}, 1 + waves, std::chrono::milliseconds(0));
    time_targets("get targets -A -o wide, no delay", {"get", "targets", "-A", "-o", "wide"}, 1 + waves + binding_waves,
                 std::chrono::milliseconds(0));
    memory_of_contracts();
    return 0;
}
