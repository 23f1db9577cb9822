// A portal client talking to the fake portal, for the portal operations'
// tests, with small helpers to answer routes and read what was sent.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "fake_portal.hpp"
#include "kinds_table.hpp"
#include "portal_client.hpp"

namespace pelox::testing {

class PortalOpsTest : public ::testing::Test {
protected:
    PortalOpsTest() : client_(make_client()) {}

    PortalClient make_client() {
        auto built = build_portal_client(0, portal_.url(), std::string("nvpat_test"));
        EXPECT_TRUE(built.ok());
        PortalClient client = std::move(built).value();
        client.set_retry_base_delay(std::chrono::milliseconds(1));
        client.set_trace_sink([](const std::string&) {});
        return client;
    }

    static const KindRow& row(const char* word) {
        const KindRow* found = find_kind_row(word);
        EXPECT_NE(found, nullptr) << word;
        return *found;
    }

    // The request targets (path and query) in the order they were received.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : portal_.requests()) out.push_back(request.target);
        return out;
    }

    // Answers GET of the path by the query: `answers` maps a query text to
    // the answer; other queries get an empty array.
    // `before`, when given, is called first for each request and may hold it.
    void on_query(const std::string& path, std::map<std::string, CannedAnswer> answers,
                  std::function<void()> before = {}) {
        portal_.on("GET", path, [answers = std::move(answers), before](const RecordedRequest& request) {
            if (before) before();
            const auto it = answers.find(request.query);
            return it != answers.end() ? it->second : CannedAnswer::json(nlohmann::json::array());
        });
    }

    FakePortal portal_;
    PortalClient client_;
};

// "{kind}: {message}" of a failed result, or "ok".
template <class T>
std::string outcome(const ApiResult<T>& result) {
    if (result.ok()) return "ok";
    static constexpr const char* kKinds[] = {"NotFound",    "Forbidden", "Unauthenticated", "Conflict", "Rejected",
                                             "Unavailable", "Transport", "BadInput",        "Other"};
    return std::string(kKinds[static_cast<int>(result.error().kind)]) + ": " + result.error().message;
}

}  // namespace pelox::testing
