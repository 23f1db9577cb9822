// Holds requests in the fake portal on events rather than for a time, so that
// a test sees its requests open together, or answered in the order it wants,
// however slowly the client gets to them on a busy machine. Used from the
// fake portal's handlers; thread-safe. Share it through a shared_ptr.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pelox::testing {

class RequestGate {
public:
    // Counts an arrival; one of the first `count` is held until `count` have
    // arrived. Returns whether it was one of them.
    bool hold_until_arrived(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool held = ++arrived_ <= count;
        changed_.notify_all();
        if (held) changed_.wait_for(lock, kLongest, [&] { return arrived_ >= count; });
        return held;
    }

    // Holds until `turn` requests were released before this one, then
    // releases it.
    void release_in_turn(int turn) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kLongest, [&] { return released_ >= turn; });
        ++released_;
        changed_.notify_all();
    }

private:
    // Only a client that never sends what is waited for meets this bound.
    static constexpr std::chrono::seconds kLongest{60};

    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    int released_ = 0;
};

}  // namespace pelox::testing
