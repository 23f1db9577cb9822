// Listings at scale: `get vms -o name` and `get contracts` (table, json)
// over 10,000 and 100,000 records, with their wall time and peak memory, and
// `get vms -o name` next to a short Python script that fetches, filters,
// sorts and prints the same; then an answer of 1,200,000 empty arrays (each
// still becomes an environment object) with the memory it costs per item.
// Prints figures and ratios; asserts nothing.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"

namespace {

using namespace pelox::bench;
using pelox::testing::PortalWorld;

constexpr int kRounds = 5;

// The same listing as `get vms -o name`: the VM contracts, sorted by name
// and id, one "vm/{name}" line each.
constexpr const char* kPythonListing = R"(import json, sys, urllib.request
records = json.load(urllib.request.urlopen(sys.argv[1] + "/user-api/contracts/?type=VM"))
vms = sorted((r for r in records if r.get("type") == "VM"), key=lambda r: (r.get("name", ""), r.get("id", 0)))
sys.stdout.write("".join("vm/%s\n" % r.get("name", "") for r in vms))
)";

void listing_of(int count) {
    ServedWorld served([count](PortalWorld& world) {
        for (int i = 0; i < count; ++i) {
            // Names in no particular order, so that the sort has work to do.
            const int n = static_cast<int>((static_cast<long long>(i) * 7919) % count);
            world.contract(static_cast<std::uint64_t>(100000 + i), fmt::format("vm-{:06}", n), "VM",
                           {i % 3 ? "prod" : "staging"});
        }
    });
    const std::vector<std::string> python = {"/usr/bin/python3", "-c", kPythonListing, served.url()};
    std::vector<double> ratios;
    std::vector<double> ours, theirs, our_peaks;
    run_pelox(served.url(), {"get", "vms", "-o", "name"});
    for (int i = 0; i < kRounds; ++i) {
        const ChildRun a = run_pelox(served.url(), {"get", "vms", "-o", "name"});
        const ChildRun b = run_child(python, pelox_env(served.url()));
        if (b.exit_code != 0) fail("the Python listing failed");
        ours.push_back(a.seconds);
        our_peaks.push_back(a.peak_mib);
        theirs.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
    }
    std::printf("%7d  get vms -o name        %s  peak %s   python %s   ratio %s\n", count,
                shown(spread_of(ours), "ms", 1000).c_str(), shown(spread_of(our_peaks), "MiB").c_str(),
                shown(spread_of(theirs), "ms", 1000).c_str(), shown(spread_of(ratios), "x").c_str());
    for (const char* format : {"table", "json"}) {
        const Timed timed = time_runs(kRounds, [&] {
            return run_pelox(served.url(), {"get", "contracts", "-o", format});
        });
        std::printf("%7d  get contracts -o %-5s  %s  peak %s   %.2f KiB per record\n", count, format,
                    shown(timed.seconds, "ms", 1000).c_str(), shown(timed.peak_mib, "MiB").c_str(),
                    timed.peak_mib.median * 1024.0 / count);
    }
}

// An answer of `count` items that are no records at all (3 bytes each).
void listing_of_empty_items(int count) {
    ServedWorld served([count](PortalWorld& world) {
        world.environments.assign(static_cast<std::size_t>(count), nlohmann::json::array());
    });
    for (const char* format : {"json", "table"}) {
        const Timed timed = time_runs(kRounds, [&] {
            return run_pelox(served.url(), {"get", "environments", "-o", format});
        });
        std::printf("%7d  [] items, get environments -o %-5s  %s  peak %s   %.0f bytes per item\n", count, format,
                    shown(timed.seconds, "ms", 1000).c_str(), shown(timed.peak_mib, "MiB").c_str(),
                    timed.peak_mib.median * 1024.0 * 1024.0 / count);
    }
}

}  // namespace

int main() {
    require_pelox();
    if (access("/usr/bin/python3", X_OK) != 0) fail("no /usr/bin/python3 to compare with");
    std::printf("median (min–max) of %d runs; the ratio is pelox / python, pair by pair\n", kRounds);
    listing_of(10000);
    listing_of(100000);
    listing_of_empty_items(1200000);
    return 0;
}
