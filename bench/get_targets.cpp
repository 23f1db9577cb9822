// `get` against the fake portal: the time of `get targets -A` over 40 facets
// when every answer takes a fixed delay, next to the ideal (round trips x
// delay), and the peak memory of `get` over 10,000 contracts. Prints
// figures; asserts nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_portal.hpp"
#include "portal_world.hpp"

namespace {

using namespace pelox::testing;

constexpr int kFacets = 40;
constexpr int kTargetsPerFacet = 2;
constexpr std::chrono::milliseconds kDelay{20};
constexpr int kContracts = 10000;
constexpr int kRounds = 5;

struct ChildRun {
    int exit_code = -1;
    double seconds = 0;
    long max_rss_kb = 0;
};

// Runs pelox with its output thrown away; wall time and the child's peak
// resident set size.
ChildRun run_pelox(const std::string& server, const std::vector<std::string>& args) {
    std::vector<std::string> env_store = {"PATH=/usr/bin:/bin", "HOME=/tmp", "PELOX_SERVER=" + server,
                                          "PELOX_TOKEN=nvpat_bench", "PELOX_CONFIG_DIR=/nonexistent-pelox-bench",
                                          "PELOX_NOW=2025-03-01T12:00:00Z"};
    std::vector<char*> envp;
    for (auto& entry : env_store) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_store = {PELOX_BINARY};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_store) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, PELOX_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {}
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.max_rss_kb = usage.ru_maxrss;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void time_targets(const char* label, const std::vector<std::string>& args, int round_trips,
                  std::chrono::milliseconds delay = kDelay) {
    PortalWorld world;
    for (int f = 0; f < kFacets; ++f) {
        const auto facet_id = static_cast<std::uint64_t>(1000 + f);
        world.facet(facet_id, fmt::format("facet-{:02}", f), "DOCKER");
        for (int t = 0; t < kTargetsPerFacet; ++t) {
            const auto target_id = static_cast<std::uint64_t>(5000 + f * kTargetsPerFacet + t);
            world.target(facet_id, target_id, fmt::format("t{}", t), fmt::format("ns-{}-{}", f, t));
            world.bindings[target_id] = nlohmann::json::array({{{"secretName", "db"}, {"state", "ok"}}});
        }
    }
    world.answer_delay = delay;
    FakePortal portal;
    world.install(portal);

    std::vector<double> times;
    int exit_code = 0;
    for (int round = 0; round < kRounds; ++round) {
        const ChildRun run = run_pelox(portal.url(), args);
        exit_code = std::max(exit_code, run.exit_code);
        times.push_back(run.seconds);
    }
    const double ideal = round_trips * std::chrono::duration<double>(delay).count();
    std::printf("%-34s median %7.1f ms   ideal %6.1f ms (%d round trips x %lld ms)   exit %d\n", label,
                median(times) * 1000, ideal * 1000, round_trips, static_cast<long long>(delay.count()), exit_code);
}

// The portal of 10,000 contracts runs in a child process of its own: a
// child's peak RSS counts the memory of the process it was spawned from, so
// the spawning process stays small.
void memory_of_contracts() {
    int port_pipe[2];
    int stop_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return;
    const pid_t server = fork();
    if (server == 0) {
        close(port_pipe[0]);
        close(stop_pipe[1]);
        PortalWorld world;
        for (int i = 0; i < kContracts; ++i) {
            world.contract(static_cast<std::uint64_t>(10000 + i), fmt::format("vm-{:05}", i), i % 2 ? "VM" : "K8S",
                           {i % 3 ? "prod" : "staging"});
        }
        FakePortal portal;
        world.install(portal);
        const int port = portal.port();
        if (write(port_pipe[1], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
        char byte = 0;
        while (read(stop_pipe[0], &byte, 1) > 0) {}
        _exit(0);
    }
    close(port_pipe[1]);
    close(stop_pipe[0]);
    int port = 0;
    if (read(port_pipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) return;
    const std::string url = fmt::format("http://127.0.0.1:{}", port);

    const ChildRun floor = run_pelox(url, {"version"});
    std::printf("pelox version (the floor)              peak RSS %7.1f MB\n",
                static_cast<double>(floor.max_rss_kb) / 1024.0);
    for (const char* format : {"table", "json", "yaml", "name"}) {
        const ChildRun run = run_pelox(url, {"get", "contracts", "-A", "-o", format});
        std::printf("get contracts -A -o %-5s (%d)    peak RSS %7.1f MB   %7.1f ms   exit %d\n", format, kContracts,
                    static_cast<double>(run.max_rss_kb) / 1024.0, run.seconds * 1000, run.exit_code);
    }
    close(stop_pipe[1]);
    int status = 0;
    waitpid(server, &status, 0);
}

}  // namespace

int main() {
    const int waves = (kFacets + 3) / 4;  // four facet requests in flight at once
    std::printf("%d facets, %d targets each, %lld ms per answer, median of %d runs\n", kFacets, kTargetsPerFacet,
                static_cast<long long>(kDelay.count()), kRounds);
    time_targets("get targets -A", {"get", "targets", "-A"}, 1 + waves);
    time_targets("get targets -A -o wide (bindings)", {"get", "targets", "-A", "-o", "wide"}, 1 + waves + 1);
    // The same without any delay: the program's own cost, to subtract.
    time_targets("get targets -A, no delay", {"get", "targets", "-A"}, 1 + waves, std::chrono::milliseconds(0));
    time_targets("get targets -A -o wide, no delay", {"get", "targets", "-A", "-o", "wide"}, 1 + waves + 1,
                 std::chrono::milliseconds(0));
    memory_of_contracts();
    return 0;
}
