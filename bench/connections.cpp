// How many requests and TCP connections a command uses, counted by the fake
// portal: `get targets -A -o wide` over 50 facets with 100 targets, and over
// 50 facets with 2,000 targets (whose bindings are read all at once); `diff`
// of an unchanged manifest of 1,000 objects, 200 facets with 4 targets each,
// timed over several runs and set against the figures of the build that
// opened a connection per object, with the last run's requests by method,
// path and query; `apply` of the same manifest with its 800 targets new,
// whose creating POSTs each go on a connection of their own. Prints figures;
// asserts nothing.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "process.hpp"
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
    std::printf(
        "%-34s %5d targets  %5zu requests on %4zu connections (%.3f per request), at most %d at once, "
        "%.1f ms\n",
        line.c_str(), kFacets * targets_per_facet, requests, connections,
        static_cast<double>(connections) / static_cast<double>(requests), portal.max_concurrent(), run.seconds * 1000);
}

// 200 facets with 4 targets each on one cluster, and the manifest that
// describes them as they are.
constexpr int kDiffFacets = 200;
constexpr int kDiffTargetsPerFacet = 4;
constexpr int kDiffRuns = 5;
// The same diff when every object's planning opened connections of its own.
constexpr double kDiffRequestsBefore = 3400, kDiffConnectionsBefore = 1001, kDiffSecondsBefore = 2.3;

std::string unchanged_manifest(PortalWorld& world) {
    world.contract(20, "eu", "K8S", {});
    std::string manifest;
    for (int f = 0; f < kDiffFacets; ++f) {
        const auto facet_id = static_cast<std::uint64_t>(1000 + f);
        const std::string facet = fmt::format("shop-{:03}", f);
        world.facet(facet_id, facet, "DOCKER");
        manifest += fmt::format(
            "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {{name: {}}}\n"
            "spec: {{type: Docker, version: 1.2.3, defaultPlatforms: [linux/amd64]}}\n---\n",
            facet);
        for (int t = 0; t < kDiffTargetsPerFacet; ++t) {
            const auto target_id = static_cast<std::uint64_t>(100000 + f * kDiffTargetsPerFacet + t);
            const std::string name = fmt::format("t{}", t);
            const std::string ns = fmt::format("ns-{}-{}", f, t);
            world.target(facet_id, target_id, name, ns, "eu-20");
            manifest += fmt::format(
                "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\n"
                "metadata: {{name: {}, facet: {}}}\nspec: {{cluster: eu, namespace: {}}}\n---\n",
                name, facet, ns);
        }
    }
    return manifest;
}

// A request target with each id (digits after "/" or "=") shown as "#".
std::string without_ids(const std::string& target) {
    std::string out;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const bool id = target[i] >= '0' && target[i] <= '9' && i > 0 && (target[i - 1] == '/' || target[i - 1] == '=');
        if (!id) {
            out += target[i];
            continue;
        }
        out += '#';
        while (i + 1 < target.size() && target[i + 1] >= '0' && target[i + 1] <= '9') ++i;
    }
    return out;
}

// The figures of `{verb} -f` over the manifest of unchanged_manifest, the
// targets missing on the portal when `targets_new` (each run then creates
// all of them), over kDiffRuns runs after one that warms up.
struct ManifestFigures {
    Spread requests, connections, concurrent, seconds;
    std::map<std::string, int> by_path;  // the last run's requests by method, path and query, ids left out
};

ManifestFigures run_manifest(const std::string& verb, bool targets_new) {
    PortalWorld world;
    const std::string manifest = unchanged_manifest(world);
    if (targets_new) world.targets.clear();
    FakePortal portal;
    world.install(portal);
    portal.on_json("POST", "/user-api/facets/facetenvironment", {{"id", 1}}, 201);
    pelox::testing::TempDir work;
    pelox::testing::write_file(work.file("m.yaml"), manifest);
    const std::vector<std::string> args = {verb, "-f", work.file("m.yaml")};

    // A run that does not end with 0 stops the benchmark.
    run_pelox(portal.url(), args);
    std::vector<double> requests, connections, concurrent, seconds;
    for (int i = 0; i < kDiffRuns; ++i) {
        portal.clear_requests();
        seconds.push_back(run_pelox(portal.url(), args).seconds);
        requests.push_back(static_cast<double>(portal.request_count()));
        connections.push_back(static_cast<double>(portal.connection_count()));
        concurrent.push_back(portal.max_concurrent());
    }
    ManifestFigures figures{spread_of(requests), spread_of(connections), spread_of(concurrent), spread_of(seconds), {}};
    for (const auto& request : portal.requests()) ++figures.by_path[request.method + " " + without_ids(request.target)];
    return figures;
}

void diff_unchanged_manifest() {
    const ManifestFigures f = run_manifest("diff", false);
    std::printf(
        "pelox diff, %d objects (%d targets), unchanged: %.0f requests on %.0f connections (%.0f–%.0f), "
        "at most %.0f at once; %s over %d runs\n",
        kDiffFacets * (1 + kDiffTargetsPerFacet), kDiffFacets * kDiffTargetsPerFacet, f.requests.median,
        f.connections.median, f.connections.min, f.connections.max, f.concurrent.max,
        shown(f.seconds, "ms", 1000).c_str(), kDiffRuns);
    std::printf(
        "  against %.0f requests on %.0f connections in %.1f s before: requests x %.2f, connections x %.3f, "
        "time x %.2f\n",
        kDiffRequestsBefore, kDiffConnectionsBefore, kDiffSecondsBefore, f.requests.median / kDiffRequestsBefore,
        f.connections.median / kDiffConnectionsBefore, f.seconds.median / kDiffSecondsBefore);
    for (const auto& [path, count] : f.by_path) std::printf("  %6d  %s\n", count, path.c_str());
}

void apply_new_targets() {
    const ManifestFigures f = run_manifest("apply", true);
    std::printf("pelox apply, %d new targets: %.0f requests on %.0f connections (%.0f–%.0f); %s over %d runs\n",
                kDiffFacets * kDiffTargetsPerFacet, f.requests.median, f.connections.median, f.connections.min,
                f.connections.max, shown(f.seconds, "ms", 1000).c_str(), kDiffRuns);
    for (const auto& [path, count] : f.by_path) std::printf("  %6d  %s\n", count, path.c_str());
}

}  // namespace

int main() {
    require_pelox();
    std::printf("%d facets; a command keeps at most %ld connections to a host\n", kFacets,
                pelox::kMaxConnectionsPerHost);
    count_connections(2, {"get", "targets", "-A"});
    count_connections(2, {"get", "targets", "-A", "-o", "wide"});
    count_connections(40, {"get", "targets", "-A", "-o", "wide"});
    diff_unchanged_manifest();
    apply_new_targets();
    return 0;
}
