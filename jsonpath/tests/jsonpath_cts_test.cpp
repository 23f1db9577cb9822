// Runs the RFC 9535 compliance test suite, when it is present beside the
// project (always in CI), over the parser and evaluator.
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "conformance_suite.hpp"
#include "jsonpath.hpp"

namespace {

using nlohmann::json;

json values_of(const pelox::JsonPathNodeList& nodes) {
    json out = json::array();
    for (const json* n : nodes) out.push_back(*n);
    return out;
}

TEST(JsonPathComplianceSuite, EveryCasePasses) {
    const std::optional<json> suite_cases = pelox::testing::conformance_suite_cases("jsonpath-cts.json");
    if (!suite_cases) GTEST_SKIP() << "compliance suite not found";
    const json& cases = *suite_cases;
    ASSERT_FALSE(cases.empty());

    for (const json& c : cases) {
        const std::string name = c.at("name").get<std::string>();
        const std::string selector = c.at("selector").get<std::string>();
        SCOPED_TRACE(name + ": " + selector);
        const auto query = pelox::jsonpath_parse(selector);
        if (c.value("invalid_selector", false)) {
            EXPECT_FALSE(query.ok()) << "an invalid selector was accepted";
            continue;
        }
        ASSERT_TRUE(query.ok()) << "a valid selector was refused: " << query.error();
        const json got = values_of(pelox::jsonpath_evaluate(*query, c.at("document")));
        if (c.contains("result")) {
            EXPECT_EQ(got, c.at("result"));
        } else {
            bool allowed = false;
            for (const json& r : c.at("results")) allowed = allowed || got == r;
            EXPECT_TRUE(allowed) << "result " << got.dump() << " is none of " << c.at("results").dump();
        }
    }
}

}  // namespace
