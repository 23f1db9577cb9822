// The job wait: poll intervals, the reference texts, and the loop against the
// fake portal (phase lines, passing trouble, deadline, outcomes).
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/job/lifecycle.hpp"
#include "fake_portal.hpp"
#include "portal/session_block_on.hpp"

namespace pelox {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::CannedAnswer;
using testing::FakePortal;

// Sets a variable, or unsets it when value is null, and on destruction restores the earlier value
// or its absence. name_ keeps only the pointer, so the name must outlive the object, as the string
// literals here do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied now, because setenv below may change what getenv's pointer
        // shows.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty means the variable was unset before, so the destructor unsets it rather than setting
    // it to "".
    std::optional<std::string> old_;
};

// Without the variable the defaults are 2 s first and 10 s longest. A plain decimal, with an
// optional "+", sets both to that many milliseconds, 0 included. Letters, an empty value, a
// leading blank or a minus sign all fall back to the defaults rather than failing.
TEST(WaitPollIntervals, EnvironmentShortensBothIntervals) {
    struct Case {
        const char* value;
        std::chrono::nanoseconds first;
        std::chrono::nanoseconds longest;
    };
    for (const Case& c : {Case{nullptr, 2s, 10s}, Case{"25", 25ms, 25ms}, Case{"+7", 7ms, 7ms}, Case{"0", 0ms, 0ms},
                          Case{"fast", 2s, 10s}, Case{"", 2s, 10s}, Case{" 5", 2s, 10s}, Case{"-5", 2s, 10s}}) {
        // Each case's ScopedEnv is destroyed at the end of its loop pass, so no case sees the
        // previous case's value.
        ScopedEnv env("PELOX_WAIT_INTERVAL_MS", c.value);
        const PollIntervals intervals = wait_poll_intervals();
        EXPECT_EQ(intervals.first, c.first) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(intervals.longest, c.longest) << (c.value ? c.value : "(unset)");
    }
    // The largest unsigned 64-bit value must still come out longer than a year, so a huge setting
    // never turns into a short interval.
    ScopedEnv huge("PELOX_WAIT_INTERVAL_MS", "18446744073709551615");
    EXPECT_GT(wait_poll_intervals().first, std::chrono::hours(24 * 365));
}

// poll_interval_grow multiplies by 1.5, so 6.75 s grows to 10.125 s, which the caller's min caps
// at 10 s; the cap is not part of grow. Zero stays zero, and the largest duration stays the
// largest instead of overflowing.
TEST(WaitPollIntervals, GrowthByHalf) {
    // The default schedule: 2 s, 3 s, 4.5 s, 6.75 s, then the 10 s cap.
    std::chrono::nanoseconds interval = 2s;
    std::vector<std::chrono::nanoseconds> seen;
    for (int i = 0; i < 6; ++i) {
        seen.push_back(interval);
        interval = std::min(poll_interval_grow(interval), std::chrono::nanoseconds(10s));
    }
    EXPECT_EQ(seen, (std::vector<std::chrono::nanoseconds>{2s, 3s, 4500ms, 6750ms, 10s, 10s}));
    EXPECT_EQ(poll_interval_grow(0ns), 0ns);
    EXPECT_EQ(poll_interval_grow(std::chrono::nanoseconds::max()), std::chrono::nanoseconds::max());
}

// Deployment is spelled "deployment" in the reference, and the resume command adds --facet only
// when a facet is set. json_status_phase returns status.phase only when it is a string; a number,
// or no status at all, gives the fallback.
TEST(JobRefTexts, ReferenceAndResumeCommand) {
    EXPECT_EQ(job_ref_text(JobRef{JobKind::Build, 1187, std::nullopt}), "build/1187");
    EXPECT_EQ(job_ref_text(JobRef{JobKind::Deployment, 40, std::nullopt}), "deployment/40");
    EXPECT_EQ(job_resume_command(JobRef{JobKind::Build, 1187, std::nullopt}), "pelox wait build/1187");
    EXPECT_EQ(job_resume_command(JobRef{JobKind::Build, 1187, std::string("shop-api")}),
              "pelox wait build/1187 --facet shop-api");
    EXPECT_EQ(json_status_phase(json::parse(R"({"status": {"phase": "Running"}})"), "x"), "Running");
    EXPECT_EQ(json_status_phase(json::parse(R"({"status": {"phase": 3}})"), "Failed"), "Failed");
    EXPECT_EQ(json_status_phase(json::object(), "Pending"), "Pending");
}

// A canned job record with id 1187. A null status leaves "job" out entirely, and the loop reports
// that as Pending.
CannedAnswer job(const char* status) {
    json record{{"id", 1187}};
    if (status) record["job"] = {{"status", status}};
    return CannedAnswer::json(record);
}

// Fixture with a fake portal and a client aimed at it. portal_ is declared before client_, so it
// is already constructed when the constructor's make_client() reads portal_.url().
class WaitLoopTest : public ::testing::Test {
protected:
    WaitLoopTest() : client_(make_client()) {}

    PortalClient make_client() {
        // A 1 ms retry base delay keeps the client's retries of 503 answers fast, and the empty
        // trace sink drops trace text.
        auto built = build_portal_client(0, portal_.url(), std::string("nvpat_test"));
        EXPECT_TRUE(built.ok());
        PortalClient client = std::move(built).value();
        client.set_retry_base_delay(1ms);
        client.set_trace_sink([](const std::string&) {});
        return client;
    }

    // Intervals of 1 ms keep loops from sleeping. Build uses id 1187 and Deployment uses 40,
    // matching the fake paths /facets/build/1187 and /facets/deploy/40.
    WaitSpec spec(JobKind kind, std::string wanted, std::chrono::seconds timeout = 60s) const {
        WaitSpec s;
        s.timeout = timeout;
        s.intervals = PollIntervals{1ms, 1ms};
        s.wanted_phase = std::move(wanted);
        s.job = JobRef{kind, kind == JobKind::Build ? 1187u : 40u, std::nullopt};
        return s;
    }

    // Runs the loop on its own runtime; `err` receives standard error.
    template <class F>
    WaitOutcome run(F&& loop) {
        ::testing::internal::CaptureStderr();
        // Capturing starts before the loop and ends after it, so err holds only this run's
        // standard error. A failed run is recorded, and an empty WaitOutcome is returned in its
        // place.
        auto result = session_block_on(std::forward<F>(loop));
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.ok());
        return result.ok() ? std::move(result).value() : WaitOutcome{};
    }

    // Counts the GET requests recorded for path. The counts add up across runs until
    // clear_requests is called.
    std::size_t fetches(const char* path) const { return portal_.requests_to("GET", path).size(); }

    FakePortal portal_;
    PortalClient client_;
    std::string err;
};

// The answers come in order: no status (Pending), INPROGRESS twice (Running), then SUCCESS. The
// repeated Running is printed once, the loop stops after exactly four fetches, and the record
// carries the mapped phase name, not the portal's status.
TEST_F(WaitLoopTest, PhaseLinesOnlyOnChangeUntilTheWantedPhase) {
    portal_.on("GET", "/user-api/facets/build/1187",
               std::vector<CannedAnswer>{job(nullptr), job("INPROGRESS"), job("INPROGRESS"), job("SUCCESS")});
    const WaitSpec s = spec(JobKind::Build, "Succeeded");
    const WaitOutcome outcome = run([&] { return wait_job_loop(client_, s); });
    EXPECT_EQ(outcome.kind, WaitOutcomeKind::Reached);
    EXPECT_EQ(outcome.record["status"]["phase"], "Succeeded");
    EXPECT_EQ(err, "build/1187: Pending\nbuild/1187: Running\nbuild/1187: Succeeded\n");
    EXPECT_EQ(fetches("/user-api/facets/build/1187"), 4u);
}

// SUCCESS maps to Succeeded and FAILURE to Failed. Reaching the wanted phase gives Reached. A job
// that finishes in another phase gives Ended, so SUCCESS while waiting for Running is Ended, and
// so is ABORTED while waiting for Succeeded. INPROGRESS while waiting for Running is Reached at
// once.
TEST_F(WaitLoopTest, OutcomeByPhase) {
    struct Case {
        const char* status;
        const char* wanted;
        WaitOutcomeKind expected;
    };
    for (const Case& c :
         {Case{"SUCCESS", "Running", WaitOutcomeKind::Ended}, Case{"FAILURE", "Failed", WaitOutcomeKind::Reached},
          Case{"FAILURE", "Succeeded", WaitOutcomeKind::Ended}, Case{"ABORTED", "Succeeded", WaitOutcomeKind::Ended},
          Case{"INPROGRESS", "Running", WaitOutcomeKind::Reached}}) {
        portal_.on("GET", "/user-api/facets/deploy/40", job(c.status));
        const WaitSpec s = spec(JobKind::Deployment, c.wanted);
        EXPECT_EQ(run([&] { return wait_job_loop(client_, s); }).kind, c.expected) << c.status << " " << c.wanted;
    }
}

// Three 503 answers give a single warning line with the portal's message, the client's request id
// and "still waiting", and then the wait goes on to SUCCESS. A 404 ends the wait at once as Failed
// with NotFound and prints nothing.
TEST_F(WaitLoopTest, PassingTroubleIsAWarningOtherErrorsEndTheWait) {
    portal_.on("GET", "/user-api/facets/deploy/40",
               std::vector<CannedAnswer>{CannedAnswer::json({{"message", "busy"}}, 503),
                                         CannedAnswer::json({{"message", "busy"}}, 503),
                                         CannedAnswer::json({{"message", "busy"}}, 503), job("SUCCESS")});
    const WaitSpec s = spec(JobKind::Deployment, "Succeeded");
    const WaitOutcome reached = run([&] { return wait_deployments_loop(client_, s, "deployment/40"); });
    EXPECT_EQ(reached.kind, WaitOutcomeKind::Reached);
    EXPECT_EQ(err,
              "warning: busy (request id " + client_.request_id() + "); still waiting\ndeployment/40: Succeeded\n");

    // err is replaced on each run, so the empty check below covers only the 404 run.
    portal_.on("GET", "/user-api/facets/deploy/40", CannedAnswer::json({{"message", "no such job"}}, 404));
    const WaitOutcome failed = run([&] { return wait_deployments_loop(client_, s, "x"); });
    EXPECT_EQ(failed.kind, WaitOutcomeKind::Failed);
    EXPECT_EQ(failed.error.kind, ApiErrorKind::NotFound);
    EXPECT_EQ(err, "");
}

// With a zero timeout the deadline has passed by the first fetch. INPROGRESS is not the wanted
// phase, so the loop stops as TimedOut with that Running record after a single fetch.
TEST_F(WaitLoopTest, DeadlineGivesTheLastRecordOrOneMoreFetch) {
    // A zero timeout ends right after the first fetch.
    portal_.on("GET", "/user-api/facets/build/1187", job("INPROGRESS"));
    const WaitSpec zero = spec(JobKind::Build, "Succeeded", 0s);
    const WaitOutcome timed_out = run([&] { return wait_job_loop(client_, zero); });
    EXPECT_EQ(timed_out.kind, WaitOutcomeKind::TimedOut);
    EXPECT_EQ(timed_out.record["status"]["phase"], "Running");
    EXPECT_EQ(fetches("/user-api/facets/build/1187"), 1u);

    // Only passing trouble so far: one more fetch decides, and its record is
    // judged like every other one.
    const struct {
        const char* status;
        WaitOutcomeKind kind;
        const char* phase;
    } last_tries[] = {
        {"SUCCESS", WaitOutcomeKind::Reached, "Succeeded"},
        {"FAILURE", WaitOutcomeKind::Ended, "Failed"},
        {"INPROGRESS", WaitOutcomeKind::TimedOut, "Running"},
    };
    // Even with a zero timeout, the one record read here still gets its phase line in err.
    for (const auto& c : last_tries) {
        portal_.clear_requests();
        portal_.on("GET", "/user-api/facets/build/1187",
                   std::vector<CannedAnswer>{CannedAnswer::empty(503), CannedAnswer::empty(503),
                                             CannedAnswer::empty(503), job(c.status)});
        const WaitOutcome last_try = run([&] { return wait_job_loop(client_, zero); });
        EXPECT_EQ(last_try.kind, c.kind) << c.status;
        EXPECT_EQ(last_try.record["status"]["phase"], c.phase);
        EXPECT_NE(err.find(std::string("build/1187: ") + c.phase + "\n"), std::string::npos) << err;
    }

    // If the extra fetch meets 503 as well, no record was ever read, and the outcome is Failed
    // with Unavailable rather than TimedOut.
    portal_.on("GET", "/user-api/facets/build/1187", CannedAnswer::empty(503));
    const WaitOutcome still_down = run([&] { return wait_job_loop(client_, zero); });
    EXPECT_EQ(still_down.kind, WaitOutcomeKind::Failed);
    EXPECT_EQ(still_down.error.kind, ApiErrorKind::Unavailable);
}

// With a facet, the contracts list is searched by slug. Facet "shop-api" is shown by its name
// "shop", and each branch's gitRepositoryRefId is matched to the image whose buildContextRef id is
// equal, so r1 becomes api. An unknown facet leaves the branches without images and prints no
// warning, so err holds only the phase line.
TEST_F(WaitLoopTest, BuildWithFacetShowsTheFacetAndItsImages) {
    portal_.on_json("GET", "/user-api/contracts/",
                    json::parse(R"([{"id": 10, "name": "shop", "slug": "shop-api", "type": "DOCKER",
                                     "dockerList": [{"imageName": "api", "buildContextRef": {"id": "r1"}}]}])"));
    portal_.on_json("GET", "/user-api/facets/build/1187", json::parse(R"({"id": 1187, "job": {"status": "SUCCESS"},
                                    "dockerContextBranches": [{"gitRepositoryRefId": "r1", "branchName": "main"}]})"));
    WaitSpec s = spec(JobKind::Build, "Succeeded");
    s.job.facet = "shop-api";
    const WaitOutcome outcome = run([&] { return wait_job_loop(client_, s); });
    ASSERT_EQ(outcome.kind, WaitOutcomeKind::Reached);
    EXPECT_EQ(outcome.record["metadata"]["facet"], "shop");
    EXPECT_EQ(outcome.record["spec"]["branches"], json::parse(R"([{"image": "api", "branch": "main"}])"));

    // A facet that cannot be found leaves the images unnamed, silently.
    s.job.facet = "gone";
    const WaitOutcome unnamed = run([&] { return wait_job_loop(client_, s); });
    ASSERT_EQ(unnamed.kind, WaitOutcomeKind::Reached);
    EXPECT_EQ(unnamed.record["spec"]["branches"], json::parse(R"([{"branch": "main"}])"));
    EXPECT_EQ(err, "build/1187: Succeeded\n");
}

}  // namespace
}  // namespace pelox
