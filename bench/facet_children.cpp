// The peak memory of `get builds` when the facets' answers are large: 16
// facets of 16 MB answers and 10 of 50 MB, each answer mostly a text member
// that no listing shows (so the listed objects stay small), the earlier
// facets answering later. Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bench_support.hpp"

namespace {

using namespace pelox::bench;
using pelox::testing::PortalWorld;

constexpr int kRounds = 3;
constexpr std::size_t kBuildBytes = 64 * 1024;

void builds_of(int facets, std::size_t answer_mb) {
    ServedWorld served([facets, answer_mb](PortalWorld& world) {
        const std::size_t builds = answer_mb * 1000 * 1000 / kBuildBytes;
        const std::string log(kBuildBytes - 200, 'x');
        for (int f = 0; f < facets; ++f) {
            const auto facet_id = static_cast<std::uint64_t>(1000 + f);
            world.facet(facet_id, fmt::format("facet-{:02}", f), "DOCKER");
            for (std::size_t b = 0; b < builds; ++b) {
                world.build(facet_id, facet_id * 100000 + b, fmt::format("1.0.{}", b), "SUCCESS")["log"] = log;
            }
        }
        world.before_child_answer = [facets](std::uint64_t facet_id) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * (1000 + facets - static_cast<int>(facet_id))));
        };
    });
    for (const char* format : {"table", "json"}) {
        const Timed timed = time_runs(kRounds, [&] {
            return run_pelox(served.url(), {"get", "builds", "-o", format});
        });
        std::printf("%2d facets x %3zu MB  get builds -o %-5s  %s  peak %s\n", facets, answer_mb, format,
                    shown(timed.seconds, "ms", 1000).c_str(), shown(timed.peak_mib, "MiB").c_str());
    }
}

}  // namespace

int main() {
    require_pelox();
    std::printf("median (min–max) of %d runs\n", kRounds);
    builds_of(16, 16);
    builds_of(10, 50);
    return 0;
}
