// Carrying out one plan group against the fake portal: order headers,
// "{created}" substitution, the verbose call lines and the stop at the first
// failure.
#include <gtest/gtest.h>

#include "plan_execute.hpp"
#include "plan_test_support.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;
using testing::CannedAnswer;

// Builds one group that orders a facet. The order's first call gets the new id, the second call
// and the later change's PUT use "{created}", and the PUT uses it twice, so every occurrence must
// be replaced. The order carries the quote "q-1" and the key "pelox:q-1" that the tests expect as
// headers.
PlanGroup order_group() {
    PlanGroup group;
    group.key = "Facet/shop";
    group.order = PlanOrder{"Docker facet shop", "q-1", "pelox:q-1", "12", std::nullopt};
    // The empty path and '+' make this the creation change, printed as "+ : order" in plan text.
    PlanChange create{"", "order", {}, '+'};
    create.calls.push_back(PlanCall{"/user-api/contracts", std::nullopt, json{{"type", "DOCKER"}}, "POST"});
    create.calls.push_back(
        PlanCall{"/user-api/contracts/{created}/semver-counter", std::nullopt, json{{"a", 1}}, "POST"});
    group.changes.push_back(create);
    PlanChange later{"spec.x", "x", {}, '~'};
    later.calls.push_back(PlanCall{"/user-api/x/{created}/{created}", std::nullopt, json::object(), "PUT"});
    group.changes.push_back(later);
    return group;
}

class PlanExecuteTest : public testing::PlanTest {
protected:
    // Sends each echoed line into echoed_. With verbose off by default, a test can check that
    // nothing was echoed.
    PlanStepOutcome run(const PlanGroup& group, bool verbose = false) {
        return plan_execute_step(client_, group, verbose, [this](const std::string& line) { echoed_ += line; });
    }
    std::string echoed_;
};

// The id arrives as the JSON string "4711" and still fills "{created}". The semver-counter
// answer's id -3 is ignored: the PUT still goes to /x/4711/4711, so only the first call's answer
// supplies the id.
TEST_F(PlanExecuteTest, OrderHeadersAndCreatedId) {
    portal_.on_json("POST", "/user-api/contracts", {{"id", "4711"}});
    portal_.on_json("POST", "/user-api/contracts/4711/semver-counter", {{"id", -3}});
    portal_.on_json("PUT", "/user-api/x/4711/4711", json::object());
    const auto outcome = run(order_group(), true);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error().message;
    // Three calls across two changes give 3, so applied counts calls, not changes.
    EXPECT_EQ(outcome.applied, 3u);
    const auto requests = portal_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("X-Quote-Id"), "q-1");
    EXPECT_EQ(requests[0].header("Idempotency-Key"), "pelox:q-1");
    EXPECT_EQ(json::parse(requests[0].body), json({{"type", "DOCKER"}}));
    // Only the first request, the order itself, may carry the quote and idempotency headers.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_FALSE(requests[i].has_header("X-Quote-Id"));
        EXPECT_FALSE(requests[i].has_header("Idempotency-Key"));
    }
    // Verbose lines echo the path templates with "{created}" left in, one indented line per call.
    EXPECT_EQ(echoed_,
              "  POST /user-api/contracts\n  POST /user-api/contracts/{created}/semver-counter\n"
              "  PUT /user-api/x/{created}/{created}\n");
}

TEST_F(PlanExecuteTest, AnAnswerWithBytesAfterTheDocumentGivesNoId) {
    // The 18 bytes are the 12-byte JSON object, a NUL, and " junk". Trailing bytes after the
    // document mean no id is read, so the group stops after the order request.
    portal_.on("POST", "/user-api/contracts",
               CannedAnswer::text(std::string("{\"id\": 4711}\0 junk", 18), 201, "application/json"));
    const auto outcome = run(order_group());
    ASSERT_FALSE(outcome.status.ok());
    EXPECT_EQ(outcome.status.error().message, "the portal did not return the id of what it created");
    EXPECT_EQ(portal_.request_count(), 1u);
}

TEST_F(PlanExecuteTest, MissingIdAndFailuresStopTheGroup) {
    // No id in the answer: the first "{created}" call fails without a request.
    portal_.on("POST", "/user-api/contracts", CannedAnswer::text("created", 201));
    auto outcome = run(order_group());
    ASSERT_FALSE(outcome.status.ok());
    EXPECT_EQ(outcome.status.error().kind, ApiErrorKind::Other);
    EXPECT_EQ(outcome.status.error().message, "the portal did not return the id of what it created");
    // The order call counts as applied even though its answer had no id. No second request is
    // sent.
    EXPECT_EQ(outcome.applied, 1u);
    EXPECT_EQ(portal_.request_count(), 1u);
    EXPECT_TRUE(echoed_.empty());

    // A failing call ends the group at once.
    portal_.clear_requests();
    // The canned answers stay too, so the third part below still gets id 8 from this order answer.
    portal_.on_json("POST", "/user-api/contracts", {{"id", 8}});
    portal_.on("POST", "/user-api/contracts/8/semver-counter", CannedAnswer::json({{"message", "stale"}}, 409));
    outcome = run(order_group());
    ASSERT_FALSE(outcome.status.ok());
    // A 409 answer becomes a Conflict error. applied stays 1 because the failed call is not
    // counted, while request_count 2 includes it.
    EXPECT_EQ(outcome.status.error().kind, ApiErrorKind::Conflict);
    EXPECT_EQ(outcome.applied, 1u);
    EXPECT_EQ(portal_.request_count(), 2u);

    // Without an order nothing carries the order headers.
    portal_.clear_requests();
    PlanGroup plain = order_group();
    // With no order, "{created}" is still filled from the first call's answer (8), but no request
    // carries order headers.
    plain.order.reset();
    portal_.on_json("POST", "/user-api/contracts/8/semver-counter", json::object());
    portal_.on_json("PUT", "/user-api/x/8/8", json::object());
    outcome = run(plain);
    ASSERT_TRUE(outcome.status.ok());
    for (const auto& request : portal_.requests()) EXPECT_FALSE(request.has_header("Idempotency-Key"));
}

}  // namespace
}  // namespace pelox
