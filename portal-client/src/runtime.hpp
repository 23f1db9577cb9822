// The per-step runtime: a small event loop over libcurl's multi interface
// with a timer queue and an optional Ctrl-C signal. One runtime is built for
// one step of a command, becomes the thread's current runtime while the step
// runs, and is torn down with everything it still holds when the step ends.
#pragma once

#include <curl/curl.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "result.hpp"

namespace pelox {

// Loads and initialises libcurl once for the process; the system's
// description of a failure otherwise.
Result<void, std::string> http_engine_init();

// The most connections a command keeps open to one host at once.
inline constexpr long kMaxConnectionsPerHost = 16;

enum class SleepOutcome : std::uint8_t { Elapsed, Interrupted };

class Runtime {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = std::uint64_t;

    // A runtime, or the system's description of why none could be built.
    static Result<std::unique_ptr<Runtime>, std::string> create();

    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime of the step that runs on this thread, or nullptr.
    static Runtime* current();

    // Calls `callback` from the loop once `delay` has passed. Timers that
    // fall due together fire in the order they were added.
    TimerId add_timer(Clock::duration delay, std::function<void()> callback);
    void cancel_timer(TimerId id);

    // Hands a prepared easy handle to the loop; `on_done` is called from the
    // loop with the transfer's result once it has ended. The caller keeps
    // the handle and must keep it alive until then, or abort it first.
    Result<void, std::string> start_transfer(CURL* easy, std::function<void(CURLcode)> on_done);
    // Stops a transfer that has not ended; its callback is never called.
    void abort_transfer(CURL* easy);
    std::size_t transfers_in_flight() const { return transfers_.size(); }

    // Drives the loop until `done` returns true, the loop has nothing left
    // to wait for, or (while an InterruptGuard is installed) Ctrl-C was
    // pressed. Returns whether `done` returned true.
    bool run_until(const std::function<bool()>& done);

    // Waits for `delay` on the loop's timer; ends early with Interrupted
    // when Ctrl-C is pressed while an InterruptGuard is installed.
    SleepOutcome sleep(Clock::duration delay);

    // Whether Ctrl-C was pressed while an InterruptGuard was installed.
    bool interrupted() const { return interrupted_; }

private:
    friend class InterruptGuard;
    Runtime() = default;

    void fire_due_timers();
    void collect_finished_transfers();
    void drain_interrupt_pipe();

    CURLM* multi_ = nullptr;
    int interrupt_pipe_[2] = {-1, -1};
    bool interrupt_watched_ = false;
    bool interrupted_ = false;
    TimerId next_timer_id_ = 1;
    std::map<std::pair<Clock::time_point, TimerId>, std::function<void()>> timers_;
    std::unordered_map<TimerId, Clock::time_point> timer_due_;
    std::unordered_map<CURL*, std::function<void(CURLcode)>> transfers_;
};

// Makes a runtime the thread's current one for its lifetime.
class CurrentRuntimeScope {
public:
    explicit CurrentRuntimeScope(Runtime& runtime);
    ~CurrentRuntimeScope();
    CurrentRuntimeScope(const CurrentRuntimeScope&) = delete;
    CurrentRuntimeScope& operator=(const CurrentRuntimeScope&) = delete;

private:
    Runtime* previous_;
};

// While it lives, SIGINT is caught and reported to the current runtime
// instead of ending the process: `Runtime::sleep` and the portal requests end
// early and `Runtime::interrupted()` turns true. The previous handling of
// SIGINT comes back when the guard goes away. Needs a current runtime.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    bool installed() const { return installed_; }

private:
    Runtime* runtime_ = nullptr;
    bool installed_ = false;
    struct ::sigaction previous_ {};
};

// Whether the current runtime saw Ctrl-C (false without a runtime).
bool runtime_interrupted();

// Runs `operation` on a fresh runtime made current for the call, then tears
// the runtime down. Returns the operation's result unchanged, or the
// system's description of why no runtime could be built (the operation is
// then never called).
template <class F>
auto run_on_fresh_runtime(F&& operation) -> Result<std::invoke_result_t<F>, std::string> {
    auto runtime = Runtime::create();
    if (!runtime.ok()) return Err{std::move(runtime).error()};
    std::unique_ptr<Runtime> owned = std::move(runtime).value();
    CurrentRuntimeScope scope(*owned);
    return std::forward<F>(operation)();
}

}  // namespace pelox
