// What the benchmarks share: running a program as a whole process (wall
// time, peak resident set size), figures as median with min–max, and a fake
// portal served from a child process of its own. A benchmark that cannot run
// what it measures stops with a message and a failing exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_portal.hpp"
#include "portal_world.hpp"

namespace pelox::bench {

[[noreturn]] inline void fail(const std::string& message) {
    std::fprintf(stderr, "benchmark failed: %s\n", message.c_str());
    std::exit(1);
}

struct ChildRun {
    int exit_code = -1;
    double seconds = 0;
    double peak_mib = 0;
};

// Runs `argv` (argv[0] is the program's path) with its output thrown away.
// A program that cannot be started ends the benchmark.
inline ChildRun run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> argv_store = argv;
    std::vector<std::string> env_store = env;
    std::vector<char*> args;
    for (auto& arg : argv_store) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env_store) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) fail(fmt::format("cannot start {}: {}", argv.front(), std::strerror(spawned)));
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {}
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

inline std::vector<std::string> pelox_env(const std::string& server) {
    return {"PATH=/usr/bin:/bin",
            "HOME=/tmp",
            "PELOX_SERVER=" + server,
            "PELOX_TOKEN=nvpat_bench",
            "PELOX_CONFIG_DIR=/nonexistent-pelox-bench",
            "PELOX_NOW=2025-03-01T12:00:00Z"};
}

// Runs pelox; a run that does not succeed ends the benchmark: its figures
// would measure a failure.
inline ChildRun run_pelox(const std::string& server, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PELOX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildRun run = run_child(argv, pelox_env(server));
    if (run.exit_code != 0) {
        std::string line;
        for (const auto& arg : args) line += " " + arg;
        fail(fmt::format("pelox{} exited with {}", line, run.exit_code));
    }
    return run;
}

// Median with min–max of a figure over several runs.
struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

inline std::string shown(const Spread& s, const char* unit, double scale = 1.0) {
    return fmt::format("{:.1f} {} ({:.1f}–{:.1f})", s.median * scale, unit, s.min * scale, s.max * scale);
}

struct Timed {
    Spread seconds;
    Spread peak_mib;
};

// `rounds` runs of `run` after one warm-up.
inline Timed time_runs(int rounds, const std::function<ChildRun()>& run) {
    run();
    std::vector<double> seconds, peaks;
    for (int i = 0; i < rounds; ++i) {
        const ChildRun one = run();
        seconds.push_back(one.seconds);
        peaks.push_back(one.peak_mib);
    }
    return {spread_of(seconds), spread_of(peaks)};
}

// A fake portal with the world's data, served from a child process: a
// child's peak memory counts the memory of the process it was spawned from,
// so the spawning process stays small. Stops the server when destroyed.
class ServedWorld {
public:
    explicit ServedWorld(const std::function<void(testing::PortalWorld&)>& build) {
        int port_pipe[2];
        if (pipe(port_pipe) != 0 || pipe(stop_pipe_) != 0) fail("cannot make pipes");
        server_ = fork();
        if (server_ < 0) fail("cannot fork the fake portal");
        if (server_ == 0) {
            close(port_pipe[0]);
            close(stop_pipe_[1]);
            testing::PortalWorld world;
            build(world);
            testing::FakePortal portal;
            world.install(portal);
            const int port = portal.port();
            if (write(port_pipe[1], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
            char byte = 0;
            while (read(stop_pipe_[0], &byte, 1) > 0) {}
            _exit(0);
        }
        close(port_pipe[1]);
        close(stop_pipe_[0]);
        int port = 0;
        if (read(port_pipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
            fail("the fake portal did not start");
        }
        close(port_pipe[0]);
        url_ = fmt::format("http://127.0.0.1:{}", port);
    }
    ~ServedWorld() {
        close(stop_pipe_[1]);
        int status = 0;
        waitpid(server_, &status, 0);
    }
    ServedWorld(const ServedWorld&) = delete;
    ServedWorld& operator=(const ServedWorld&) = delete;

    const std::string& url() const { return url_; }

private:
    int stop_pipe_[2] = {-1, -1};
    pid_t server_ = -1;
    std::string url_;
};

// Facets "facet-00", "facet-01", … (ids from 1000), each with its targets
// and one secret binding per target.
inline void add_facets_with_targets(testing::PortalWorld& world, int facets, int targets_per_facet) {
    for (int f = 0; f < facets; ++f) {
        const auto facet_id = static_cast<std::uint64_t>(1000 + f);
        world.facet(facet_id, fmt::format("facet-{:02}", f), "DOCKER");
        for (int t = 0; t < targets_per_facet; ++t) {
            const auto target_id = static_cast<std::uint64_t>(100000 + f * targets_per_facet + t);
            world.target(facet_id, target_id, fmt::format("t{}", t), fmt::format("ns-{}-{}", f, t));
            world.bindings[target_id] = nlohmann::json::array({{{"secretName", "db"}, {"state", "ok"}}});
        }
    }
}

// The built pelox must exist before anything is measured.
inline void require_pelox() {
    if (access(PELOX_BINARY, X_OK) != 0) fail(fmt::format("no program at {}: build pelox first", PELOX_BINARY));
}

}  // namespace pelox::bench
