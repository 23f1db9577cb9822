// Target bindings against the fake portal: reads of one and of many targets,
// the write body of a binding and the whole-list PUT.
#include <gtest/gtest.h>

#include <memory>

#include "kinds_portal_fixture.hpp"
#include "request_gate.hpp"
#include "runtime.hpp"
#include "vault_bindings.hpp"

namespace pelox {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::CannedAnswer;
using testing::outcome;

class BindingsTest : public testing::PortalOpsTest {};

TEST_F(BindingsTest, ReadingOneTarget) {
    // A JSON array yields its entries. An object yields zero bindings, even one holding a list,
    // and a 404 becomes NotFound with the portal's message.
    EXPECT_EQ(facetenvironment_secrets_path(31), "/user-api/facets/facetenvironment/31/secrets");
    struct Case {
        CannedAnswer answer;
        const char* outcome;
        std::size_t count;
    } cases[] = {
        {CannedAnswer::json(json::parse(R"([{"secretId": 1}, {"secretId": 2}])")), "ok", 2},
        {CannedAnswer::json(json::array()), "ok", 0},
        {CannedAnswer::json(json{{"bindings", json::array({1})}}), "ok", 0},
        {CannedAnswer::json({{"message", "no such target"}}, 404), "NotFound: no such target", 0},
    };
    for (const auto& c : cases) {
        portal_.on("GET", "/user-api/facets/facetenvironment/31/secrets", c.answer);
        auto bindings = vault_read_target_bindings(client_, 31);
        EXPECT_EQ(outcome(bindings), c.outcome);
        if (bindings.ok()) {
            EXPECT_EQ(bindings.value().size(), c.count);
        }
    }
}

TEST_F(BindingsTest, ManyTargetsAreReadTogetherWithOneResultEach) {
    // The first cap's worth of requests are held until all of them are open.
    auto gate = std::make_shared<testing::RequestGate>();
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = 1; id <= 40; ++id) {
        ids.push_back(id);
        CannedAnswer answer = id == 2 ? CannedAnswer::json({{"message", "gone"}}, 404)
                                      : CannedAnswer::json(json::array({{{"secretId", id}}}));
        // Earlier targets answer later.
        answer.delay = std::chrono::milliseconds(300 - 2 * static_cast<int>(id));
        portal_.on("GET", facetenvironment_secrets_path(id), [gate, answer](const testing::RecordedRequest&) {
            // Each handler blocks until kMaxConnectionsPerHost requests are open, so the
            // concurrency peak reaches the cap instead of staying lower because early requests
            // finish.
            gate->hold_until_arrived(static_cast<int>(kMaxConnectionsPerHost));
            return answer;
        });
    }
    const auto results = vault_bindings_of_targets(client_, ids);
    ASSERT_EQ(results.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == 2) {
            // The failure stays in target 2's slot and does not affect the others.
            EXPECT_EQ(outcome(results[i]), "NotFound: gone");
            continue;
        }
        ASSERT_TRUE(results[i].ok()) << outcome(results[i]);
        // Each target's first binding carries that target's id, so a result placed in the wrong
        // slot would fail here.
        EXPECT_EQ(results[i].value().at(0)["secretId"], ids[i]);
    }
    // All are handed to the loop at once; the connection cap decides how
    // many the portal sees together.
    EXPECT_EQ(portal_.max_concurrent(), kMaxConnectionsPerHost);
    // An empty id list gives an empty result.
    EXPECT_TRUE(vault_bindings_of_targets(client_, {}).empty());
}

TEST(BindingBody, CopiesWhatThePortalTakesBack) {
    struct Case {
        const char* binding;
        const char* body;
    } cases[] = {
        {R"({"secretId": 4, "secretName": "db", "name": "db-secret", "env": {"PW": "password"}, "mount": "/s",
             "values": {"a.b": "k"}, "plaintextInHelm": true, "state": "ok", "currentVersion": 2})",
         R"({"secretId": 4, "name": "db-secret", "env": {"PW": "password"}, "mount": "/s",
             "values": {"a.b": "k"}, "plaintextInHelm": true})"},
        {R"({"secretId": 4, "values": {}, "plaintextInHelm": false})",
         R"({"secretId": 4, "name": null, "env": null, "mount": null})"},
        {R"({"values": [1], "plaintextInHelm": "true"})",
         R"({"secretId": null, "name": null, "env": null, "mount": null})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(binding_to_api_body(json::parse(c.binding)), json::parse(c.body)) << c.binding;
    }
}

TEST_F(BindingsTest, WritingPutsTheWholeList) {
    const std::string path = "/user-api/facets/facetenvironment/31/secrets";
    struct Case {
        std::vector<json> bodies;
        CannedAnswer answer;
        const char* outcome;
        const char* sent;
        std::optional<std::size_t> answered;  // none: the answer is not a list
    } cases[] = {
        {{json{{"secretId", 1}}, json{{"secretId", 2}}},
         CannedAnswer::json(json::parse(R"([{"secretId": 1}])")),
         "ok",
         R"([{"secretId":1},{"secretId":2}])",
         1},
        {{}, CannedAnswer::json(json::array()), "ok", "[]", 0},
        {{}, CannedAnswer::empty(204), "ok", "[]", std::nullopt},
        {{}, CannedAnswer::json(json::object()), "ok", "[]", std::nullopt},
        {{}, CannedAnswer::text("oops"), "Other: unexpected answer: ", "[]", std::nullopt},
    };
    for (const auto& c : cases) {
        portal_.clear_requests();
        portal_.on("PUT", path, c.answer);
        auto written = vault_write_target_bindings(client_, 31, c.bodies);
        // Only the prefix is compared, since the error message continues after the colon.
        EXPECT_EQ(outcome(written).substr(0, std::string(c.outcome).size()), c.outcome);
        if (written.ok()) {
            EXPECT_EQ(written.value().has_value(), c.answered.has_value());
            if (written.value() && c.answered) {
                EXPECT_EQ(written.value()->size(), *c.answered);
            }
        }
        // Exactly one request per case, so a failed answer is not retried.
        ASSERT_EQ(portal_.request_count(), 1u);
        EXPECT_EQ(portal_.requests()[0].method, "PUT");
        EXPECT_EQ(portal_.requests()[0].body, c.sent);
    }
}

}  // namespace
}  // namespace pelox
