// The per-step event loop: timers, sleeps, Ctrl-C, and requests in flight
// together with results in the caller's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include "fake_portal.hpp"
#include "portal_request.hpp"
#include "request_gate.hpp"
#include "runtime.hpp"

namespace pelox {
namespace {

using namespace std::chrono_literals;
using testing::CannedAnswer;
using testing::FakePortal;

std::unique_ptr<Runtime> new_runtime() {
    auto runtime = Runtime::create();
    EXPECT_TRUE(runtime.ok());
    return std::move(runtime).value();
}

TEST(Runtime, TimersFireInDueOrderAndCancelledOnesNever) {
    auto runtime = new_runtime();
    std::vector<int> fired;
    runtime->add_timer(30ms, [&] { fired.push_back(3); });
    runtime->add_timer(10ms, [&] { fired.push_back(1); });
    auto cancelled = runtime->add_timer(20ms, [&] { fired.push_back(99); });
    runtime->add_timer(0ms, [&] {
        fired.push_back(0);
        runtime->add_timer(15ms, [&] { fired.push_back(2); });
    });
    runtime->cancel_timer(cancelled);
    EXPECT_TRUE(runtime->run_until([&] { return fired.size() == 4; }));
    EXPECT_EQ(fired, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Runtime, TimersDueTogetherFireInTheOrderAdded) {
    auto runtime = new_runtime();
    std::vector<int> fired;
    for (int i = 0; i < 5; ++i) runtime->add_timer(0ms, [&fired, i] { fired.push_back(i); });
    runtime->run_until([&] { return fired.size() == 5; });
    EXPECT_EQ(fired, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Runtime, RunUntilReturnsWhenNothingIsLeftToWaitFor) {
    auto runtime = new_runtime();
    EXPECT_FALSE(runtime->run_until([] { return false; }));
}

TEST(Runtime, SleepWaitsForItsDelay) {
    auto runtime = new_runtime();
    auto start = Runtime::Clock::now();
    EXPECT_EQ(runtime->sleep(20ms), SleepOutcome::Elapsed);
    EXPECT_GE(Runtime::Clock::now() - start, 20ms);
}

TEST(Runtime, FreshRuntimeIsCurrentOnlyDuringTheStep) {
    EXPECT_EQ(Runtime::current(), nullptr);
    auto result = run_on_fresh_runtime([] { return Runtime::current() != nullptr; });
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value());
    EXPECT_EQ(Runtime::current(), nullptr);
}

// Ctrl-C is simulated by raising SIGINT from a timer; SIGINT is ignored
// around each test so that a fault can never end the test program.
class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = std::signal(SIGINT, SIG_IGN); }
    void TearDown() override { std::signal(SIGINT, previous_); }
    void (*previous_)(int) = nullptr;
};

TEST_F(InterruptTest, CtrlCEndsASleepAndTheGuardRestoresTheHandler) {
    auto runtime = new_runtime();
    CurrentRuntimeScope scope(*runtime);
    {
        InterruptGuard guard;
        ASSERT_TRUE(guard.installed());
        runtime->add_timer(20ms, [] { std::raise(SIGINT); });
        auto start = Runtime::Clock::now();
        EXPECT_EQ(runtime->sleep(30s), SleepOutcome::Interrupted);
        EXPECT_LT(Runtime::Clock::now() - start, 10s);
        EXPECT_TRUE(runtime_interrupted());
    }
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST_F(InterruptTest, WithoutAGuardCtrlCIsNotObserved) {
    auto runtime = new_runtime();
    CurrentRuntimeScope scope(*runtime);
    runtime->add_timer(5ms, [] { std::raise(SIGINT); });
    EXPECT_EQ(runtime->sleep(30ms), SleepOutcome::Elapsed);
    EXPECT_FALSE(runtime->interrupted());
}

TEST_F(InterruptTest, CtrlCAbandonsARequestInFlight) {
    FakePortal portal;
    CannedAnswer slow = CannedAnswer::json({{"ok", true}});
    slow.delay = 5s;
    portal.on("GET", "/slow", slow);
    auto client = build_portal_client(0, portal.url(), std::nullopt);
    ASSERT_TRUE(client.ok());

    auto outcome = run_on_fresh_runtime([&] {
        InterruptGuard guard;
        Runtime::current()->add_timer(50ms, [] { std::raise(SIGINT); });
        auto result = portal_get_json(client.value(), "/slow");
        return std::make_pair(std::move(result), runtime_interrupted());
    });
    ASSERT_TRUE(outcome.ok());
    auto& [result, interrupted] = outcome.value();
    EXPECT_TRUE(interrupted);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "interrupted");
}

class JoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto built = build_portal_client(0, portal_.url(), std::nullopt);
        ASSERT_TRUE(built.ok());
        client_.emplace(std::move(built).value());
        client_->set_retry_base_delay(1ms);
    }
    void answer(const std::string& path, int id, std::chrono::milliseconds delay, int status = 200) {
        CannedAnswer a = CannedAnswer::json({{"id", id}}, status);
        a.delay = delay;
        portal_.on("GET", path, a);
    }
    FakePortal portal_;
    std::optional<PortalClient> client_;
};

TEST_F(JoinTest, ResultsComeInTheCallersOrderWhateverOrderAnswersArrive) {
    // All six are held until all have arrived, then answered last first.
    auto gate = std::make_shared<testing::RequestGate>();
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back("/item/" + std::to_string(i));
        portal_.on("GET", paths.back(), [gate, i](const testing::RecordedRequest&) {
            gate->hold_until_arrived(6);
            gate->release_in_turn(5 - i);
            return CannedAnswer::json({{"id", i}});
        });
    }
    auto results = run_on_fresh_runtime([&] { return portal_get_json_joined(*client_, paths, JoinOptions{}); });
    ASSERT_TRUE(results.ok());
    ASSERT_EQ(results->size(), 6u);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(results.value()[i].ok());
        EXPECT_EQ(results.value()[i].value()["id"], i);
    }
    // All at once: every request was open together.
    EXPECT_EQ(portal_.max_concurrent(), 6);
}

TEST_F(JoinTest, AtMostTheLimitAreInFlight) {
    // The first four are held until all four have arrived, and a moment
    // longer, in which a fifth would be seen among them.
    auto gate = std::make_shared<testing::RequestGate>();
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        paths.push_back("/item/" + std::to_string(i));
        portal_.on("GET", paths.back(), [gate, i](const testing::RecordedRequest&) {
            if (gate->hold_until_arrived(4)) std::this_thread::sleep_for(100ms);
            return CannedAnswer::json({{"id", i}});
        });
    }
    auto results = run_on_fresh_runtime([&] { return portal_get_json_joined(*client_, paths, JoinOptions{4, false}); });
    ASSERT_TRUE(results.ok());
    EXPECT_EQ(portal_.request_count(), 10u);
    EXPECT_EQ(portal_.max_concurrent(), 4);
    auto values = join_first_failure(std::move(results).value());
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(values->at(9)["id"], 9);
}

TEST_F(JoinTest, AllAtOnceKeepsOneResultPerCallEvenAfterFailures) {
    answer("/a", 1, 0ms);
    answer("/b", 2, 0ms, 404);
    answer("/c", 3, 30ms);
    auto results = run_on_fresh_runtime([&] {
        return portal_get_json_joined(*client_, {"/a", "/b", "/c"}, JoinOptions{});
    });
    ASSERT_TRUE(results.ok());
    EXPECT_TRUE(results.value()[0].ok());
    ASSERT_FALSE(results.value()[1].ok());
    EXPECT_EQ(results.value()[1].error().kind, ApiErrorKind::NotFound);
    EXPECT_TRUE(results.value()[2].ok());
}

TEST_F(JoinTest, FirstFailureInCallerOrderWinsAndLaterCallsAreNotStarted) {
    // /0 answers well after /1 has failed, so that its slot frees only once
    // the failure is known.
    auto gate = std::make_shared<testing::RequestGate>();
    portal_.on("GET", "/0", [gate](const testing::RecordedRequest&) {
        gate->release_in_turn(1);
        std::this_thread::sleep_for(1s);
        return CannedAnswer::json({{"id", 0}});
    });
    portal_.on("GET", "/1", [gate](const testing::RecordedRequest&) {
        gate->release_in_turn(0);
        return CannedAnswer::json({{"id", 1}}, 409);
    });
    for (int i = 2; i < 6; ++i) answer("/" + std::to_string(i), i, 0ms);
    std::vector<std::string> paths = {"/0", "/1", "/2", "/3", "/4", "/5"};
    auto results = run_on_fresh_runtime([&] { return portal_get_json_joined(*client_, paths, JoinOptions{2, true}); });
    ASSERT_TRUE(results.ok());
    EXPECT_TRUE(results.value()[0].ok());  // earlier calls still run to their end
    ASSERT_FALSE(results.value()[1].ok());
    EXPECT_EQ(results.value()[1].error().kind, ApiErrorKind::Conflict);
    for (int i = 2; i < 6; ++i) {
        ASSERT_FALSE(results.value()[i].ok());
        EXPECT_EQ(results.value()[i].error().message, kJoinSkippedMessage);
    }
    EXPECT_EQ(portal_.request_count(), 2u);
    auto first = join_first_failure(std::move(results).value());
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().kind, ApiErrorKind::Conflict);
}

TEST_F(JoinTest, AnEarlierFailureReplacesALaterOne) {
    answer("/0", 0, 80ms, 404);
    answer("/1", 1, 0ms, 409);
    auto results = run_on_fresh_runtime([&] {
        return join_first_failure(portal_get_json_joined(*client_, {"/0", "/1"}, JoinOptions{4, true}));
    });
    ASSERT_TRUE(results.ok());
    ASSERT_FALSE(results->ok());
    EXPECT_EQ(results->error().kind, ApiErrorKind::NotFound);
}

// Answers read item by item: each answer as soon as it is in, whatever its
// place, so that a slow early answer never keeps later ones waiting whole.
class JoinedItemsTest : public JoinTest {
protected:
    // Runs portal_get_json_items_joined, keeping (place, item) of each item.
    ApiResult<void> read(const std::vector<std::string>& paths, const JoinOptions& options) {
        auto result = run_on_fresh_runtime([&] {
            return portal_get_json_items_joined(*client_, paths, options, [&](std::size_t i, nlohmann::json& item) {
                std::lock_guard<std::mutex> guard(lock_);
                items_.emplace_back(i, item.get<int>());
                changed_.notify_all();
            });
        });
        EXPECT_TRUE(result.ok());
        return result.ok() ? std::move(result).value() : ApiResult<void>();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<std::size_t, int>> items_;
};

TEST_F(JoinedItemsTest, LaterAnswersAreReadWhileAnEarlierOneIsInFlight) {
    // "/0" answers only once the six items of the three others have been read;
    // with two calls in flight, "/2" and "/3" are sent only as the answers
    // before them come in. The wait is far longer than reading three tiny
    // answers takes: only a join that holds the later answers back until
    // "/0" is in ever sees it end.
    portal_.on("GET", "/0", [this](const testing::RecordedRequest&) {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait_for(lock, 60s, [this] { return items_.size() == 6; });
        return CannedAnswer::json(nlohmann::json::array({0}));
    });
    for (int i = 1; i < 4; ++i) portal_.on_json("GET", "/" + std::to_string(i), nlohmann::json::array({i, i * 10}));
    EXPECT_TRUE(read({"/0", "/1", "/2", "/3"}, JoinOptions{2, true}).ok());
    using Item = std::pair<std::size_t, int>;
    EXPECT_EQ(items_, (std::vector<Item>{{1, 1}, {1, 10}, {2, 2}, {2, 20}, {3, 3}, {3, 30}, {0, 0}}));
}

TEST_F(JoinedItemsTest, AnAnswerThatDoesNotDecodeFailsInItsPlace) {
    // The first failure in the caller's order is the result, whether the
    // call failed or its answer did not decode.
    portal_.on("GET", "/text", CannedAnswer::text("not json", 200, "application/json"));
    answer("/conflict", 0, 0ms, 409);
    portal_.on_json("GET", "/ok", nlohmann::json::array({1}));
    const struct {
        std::vector<std::string> paths;
        ApiErrorKind kind;
        const char* message_start;
    } cases[] = {
        {{"/ok", "/text", "/conflict"}, ApiErrorKind::Other, "unexpected answer from GET /text: "},
        {{"/ok", "/conflict", "/text"}, ApiErrorKind::Conflict, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths[1]);
        const auto result = read(c.paths, JoinOptions{4, true});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().message.rfind(c.message_start, 0), 0u) << result.error().message;
    }

    // Like any failure, it stops the calls after it. (Paths of their own: a
    // call the cases above stopped may still reach the portal late.)
    portal_.on("GET", "/text-again", CannedAnswer::text("not json", 200, "application/json"));
    portal_.on_json("GET", "/ok-again", nlohmann::json::array({1}));
    EXPECT_FALSE(read({"/text-again", "/ok-again", "/ok-again"}, JoinOptions{1, true}).ok());
    const std::vector<std::string> sent = portal_.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "GET /text-again"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "GET /ok-again"), 0);
}

// One pool of connections per client: the steps of a command, each on a
// runtime of its own, reuse the connections of the steps before them, and a
// fan-out wider than the cap waits for a connection instead of opening more.
TEST_F(JoinTest, StepsOfOneClientShareItsConnections) {
    for (int i = 0; i < 3; ++i) answer("/item/" + std::to_string(i), i, 0ms);
    for (int step = 0; step < 3; ++step) {
        auto result = run_on_fresh_runtime([&] { return portal_get_json(*client_, "/item/" + std::to_string(step)); });
        ASSERT_TRUE(result.ok());
        ASSERT_TRUE(result->ok());
    }
    EXPECT_EQ(portal_.request_count(), 3u);
    EXPECT_EQ(portal_.connection_count(), 1u);
}

TEST_F(JoinTest, AFanOutWiderThanTheCapQueuesForAConnection) {
    // The first cap's worth of requests are held until all of them have
    // arrived, and a moment longer, in which a request on a connection past
    // the cap would be seen among them; the rest are answered at once.
    auto gate = std::make_shared<testing::RequestGate>();
    const int cap = static_cast<int>(kMaxConnectionsPerHost);
    const int wide = cap * 2 + 3;
    std::vector<std::string> paths;
    for (int i = 0; i < wide; ++i) {
        paths.push_back("/item/" + std::to_string(i));
        portal_.on("GET", paths.back(), [gate, cap, i](const testing::RecordedRequest&) {
            if (gate->hold_until_arrived(cap)) std::this_thread::sleep_for(100ms);
            return CannedAnswer::json({{"id", i}});
        });
    }
    auto results = run_on_fresh_runtime([&] { return portal_get_json_joined(*client_, paths, JoinOptions{}); });
    ASSERT_TRUE(results.ok());
    auto values = join_first_failure(std::move(results).value());
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(values->at(static_cast<std::size_t>(wide - 1))["id"], wide - 1);
    EXPECT_EQ(portal_.max_concurrent(), kMaxConnectionsPerHost);
    EXPECT_EQ(portal_.connection_count(), static_cast<std::size_t>(kMaxConnectionsPerHost));
}

}  // namespace
}  // namespace pelox
