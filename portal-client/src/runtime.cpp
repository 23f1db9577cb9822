#include "runtime.hpp"

#include "curl_library.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pelox {

namespace {

thread_local Runtime* g_current_runtime = nullptr;

// The write end of the self-pipe of the runtime whose InterruptGuard is
// installed; -1 when none is.
std::atomic<int> g_interrupt_fd{-1};

extern "C" void on_sigint(int) {
    int saved = errno;
    int fd = g_interrupt_fd.load();
    if (fd >= 0) {
        char byte = 1;
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// The loop wakes at least this often even with nothing due.
constexpr std::chrono::milliseconds kLongestPoll{1000};

}  // namespace

Result<void, std::string> http_engine_init() {
    if (auto loaded = curl_library_load(); !loaded.ok()) return Err{std::move(loaded).error()};
    return {};
}

Result<std::unique_ptr<Runtime>, std::string> Runtime::create() {
    PELOX_TRY_VOID(http_engine_init());
    std::unique_ptr<Runtime> runtime(new Runtime());
    if (::pipe2(runtime->interrupt_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        runtime->interrupt_pipe_[0] = runtime->interrupt_pipe_[1] = -1;
        return Err{std::string(std::strerror(errno))};
    }
    runtime->multi_ = curl().curl_multi_init();
    if (runtime->multi_ == nullptr) return Err{std::string("the HTTP engine could not be initialised")};
    // Requests beyond the cap wait in the loop for a connection to come free
    // instead of opening more; idle connections stay for the next step.
    curl().curl_multi_setopt(runtime->multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
    curl().curl_multi_setopt(runtime->multi_, CURLMOPT_MAXCONNECTS, kMaxConnectionsPerHost);
    return runtime;
}

Runtime::~Runtime() {
    if (multi_ != nullptr) {
        for (auto& entry : transfers_) curl().curl_multi_remove_handle(multi_, entry.first);
        curl().curl_multi_cleanup(multi_);
    }
    transfers_.clear();
    timers_.clear();
    for (int fd : interrupt_pipe_) {
        if (fd >= 0) ::close(fd);
    }
    if (g_current_runtime == this) g_current_runtime = nullptr;
}

Runtime* Runtime::current() { return g_current_runtime; }

Runtime::TimerId Runtime::add_timer(Clock::duration delay, std::function<void()> callback) {
    TimerId id = next_timer_id_++;
    auto due = Clock::now() + std::max(delay, Clock::duration::zero());
    timers_.emplace(std::make_pair(due, id), std::move(callback));
    timer_due_.emplace(id, due);
    return id;
}

void Runtime::cancel_timer(TimerId id) {
    auto it = timer_due_.find(id);
    if (it == timer_due_.end()) return;
    timers_.erase(std::make_pair(it->second, id));
    timer_due_.erase(it);
}

Result<void, std::string> Runtime::start_transfer(CURL* easy, std::function<void(CURLcode)> on_done) {
    CURLMcode code = curl().curl_multi_add_handle(multi_, easy);
    if (code != CURLM_OK) return Err{std::string(curl().curl_multi_strerror(code))};
    transfers_[easy] = std::move(on_done);
    return {};
}

void Runtime::abort_transfer(CURL* easy) {
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) return;
    curl().curl_multi_remove_handle(multi_, easy);
    transfers_.erase(it);
}

void Runtime::fire_due_timers() {
    // Only timers due now fire; a callback that adds a timer with no delay
    // gets it on the next turn of the loop.
    const auto now = Clock::now();
    std::vector<TimerId> due;
    for (const auto& [key, callback] : timers_) {
        if (key.first > now) break;
        due.push_back(key.second);
    }
    for (TimerId id : due) {
        auto it = timer_due_.find(id);
        if (it == timer_due_.end()) continue;  // cancelled by an earlier callback
        auto node = timers_.extract(std::make_pair(it->second, id));
        timer_due_.erase(it);
        if (!node.empty()) node.mapped()();
    }
}

void Runtime::collect_finished_transfers() {
    int remaining = 0;
    while (CURLMsg* message = curl().curl_multi_info_read(multi_, &remaining)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto it = transfers_.find(easy);
        curl().curl_multi_remove_handle(multi_, easy);
        if (it == transfers_.end()) continue;
        auto callback = std::move(it->second);
        transfers_.erase(it);
        callback(result);
    }
}

void Runtime::drain_interrupt_pipe() {
    char buffer[64];
    bool got = false;
    while (::read(interrupt_pipe_[0], buffer, sizeof buffer) > 0) got = true;
    if (got && interrupt_watched_) interrupted_ = true;
}

bool Runtime::run_until(const std::function<bool()>& done) {
    while (true) {
        if (done()) return true;
        if (interrupt_watched_ && interrupted_) return false;
        fire_due_timers();
        if (done()) return true;
        if (!transfers_.empty()) {
            int running = 0;
            curl().curl_multi_perform(multi_, &running);
            collect_finished_transfers();
            if (done()) return true;
        }
        if (transfers_.empty() && timers_.empty() && !interrupt_watched_) return false;

        auto wait = kLongestPoll;
        if (!timers_.empty()) {
            auto until_next = timers_.begin()->first.first - Clock::now();
            if (until_next <= Clock::duration::zero()) continue;
            // Round up so that the timer is due when the poll returns.
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(until_next);
            wait = std::min(wait, ms);
        }
        curl_waitfd extra{};
        extra.fd = interrupt_pipe_[0];
        extra.events = CURL_WAIT_POLLIN;
        curl().curl_multi_poll(multi_, &extra, 1, static_cast<int>(wait.count()), nullptr);
        drain_interrupt_pipe();
    }
}

SleepOutcome Runtime::sleep(Clock::duration delay) {
    bool elapsed = false;
    TimerId id = add_timer(delay, [&elapsed] { elapsed = true; });
    run_until([&elapsed] { return elapsed; });
    if (!elapsed) {
        cancel_timer(id);
        return SleepOutcome::Interrupted;
    }
    return SleepOutcome::Elapsed;
}

CurrentRuntimeScope::CurrentRuntimeScope(Runtime& runtime) : previous_(g_current_runtime) {
    g_current_runtime = &runtime;
}

CurrentRuntimeScope::~CurrentRuntimeScope() { g_current_runtime = previous_; }

InterruptGuard::InterruptGuard() : runtime_(Runtime::current()) {
    if (runtime_ == nullptr || runtime_->interrupt_pipe_[1] < 0) return;
    int expected = -1;
    if (!g_interrupt_fd.compare_exchange_strong(expected, runtime_->interrupt_pipe_[1])) return;
    struct ::sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &previous_) != 0) {
        g_interrupt_fd.store(-1);
        return;
    }
    runtime_->interrupt_watched_ = true;
    installed_ = true;
}

InterruptGuard::~InterruptGuard() {
    if (!installed_) return;
    ::sigaction(SIGINT, &previous_, nullptr);
    g_interrupt_fd.store(-1);
    runtime_->interrupt_watched_ = false;
}

bool runtime_interrupted() {
    Runtime* runtime = Runtime::current();
    return runtime != nullptr && runtime->interrupted();
}

}  // namespace pelox
