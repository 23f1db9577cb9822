// How many requests and TCP connections a command uses, counted by the fake
// portal: `get targets -A -o wide` over 50 facets with 100 targets, and over
// 50 facets with 2,000 targets (whose bindings are read all at once). Prints
// figures and the connections per request; asserts nothing.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "runtime.hpp"

namespace {

using namespace pelox::bench;
using pelox::testing::FakePortal;
using pelox::testing::PortalWorld;

constexpr int kFacets = 50;

void count_connections(int targets_per_facet, const std::vector<std::string>& args) {
    PortalWorld world;
    add_facets_with_targets(world, kFacets, targets_per_facet);
    FakePortal portal;
    world.install(portal);
    const ChildRun run = run_pelox(portal.url(), args);
    std::string line = "pelox";
    for (const auto& arg : args) line += " " + arg;
    const std::size_t requests = portal.request_count();
    const std::size_t connections = portal.connection_count();
    std::printf("%-34s %5d targets  %5zu requests on %4zu connections (%.3f per request), at most %d at once, "
                "%.1f ms\n",
                line.c_str(), kFacets * targets_per_facet, requests, connections,
                static_cast<double>(connections) / static_cast<double>(requests), portal.max_concurrent(),
                run.seconds * 1000);
}

}  // namespace

int main() {
    require_pelox();
    std::printf("%d facets; a command keeps at most %ld connections to a host\n", kFacets,
                pelox::kMaxConnectionsPerHost);
    count_connections(2, {"get", "targets", "-A"});
    count_connections(2, {"get", "targets", "-A", "-o", "wide"});
    count_connections(40, {"get", "targets", "-A", "-o", "wide"});
    return 0;
}
