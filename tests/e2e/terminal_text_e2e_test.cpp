// Portal text shown to a person never reaches the terminal raw: control
// characters in names and messages are written as visible escapes in tables,
// describe pages, audit tables and error lines, while json, yaml and
// jsonpath output keep the text exact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "get_fixture.hpp"

using namespace pelox::testing;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// Would retitle the terminal and clear the screen.
const std::string kHostile = "web\x1b]0;pwned\x07\x1b[2J\tx\x7f\u009b";
const std::string kShown = "web\\e]0;pwned\\x07\\e[2J\\tx\\x7F\\x9B";

bool has_control_byte(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) {
                           const auto byte = static_cast<unsigned char>(c);
                           return (byte < 0x20 && byte != '\n') || byte == 0x7F;
                       }) ||
           text.find("\u009b") != std::string::npos;
}

class TerminalTextE2e : public WorldE2e {
protected:
    TerminalTextE2e() {
        for (json& contract : world.contracts) {
            if (contract["id"] == 20) contract["name"] = kHostile;
        }
        world.audits[70][0]["principal"] = kHostile;
        serve();
    }
};

TEST_F(TerminalTextE2e, TablesAndPagesShowEscapesWhileDataStaysExact) {
    const auto runs = pelox_all({{"get", "facets"},
                                 {"get", "facets", "-o", "wide"},
                                 {"describe", "facet", kHostile},
                                 {"audit", "secret", "db-password", "-e", "prod"},
                                 {"get", "facets", "-o", "json"},
                                 {"get", "facets", "-o", "jsonpath={.items[*].metadata.name}"}});
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(runs[i].exit_code, 0) << i << runs[i].err;
        EXPECT_FALSE(has_control_byte(runs[i].out)) << i << ": " << runs[i].out;
        EXPECT_THAT(runs[i].out, HasSubstr(kShown)) << i;
    }
    // The table keeps its columns lined up around the escaped name.
    EXPECT_THAT(runs[0].out, HasSubstr(kShown + "   "));
    EXPECT_THAT(runs[2].out, HasSubstr("Name:         " + kShown + "\n"));

    ASSERT_EQ(runs[4].exit_code, 0) << runs[4].err;
    EXPECT_EQ(json::parse(runs[4].out)["items"][2]["metadata"]["name"], kHostile);
    EXPECT_THAT(runs[5].out, HasSubstr(kHostile));
}

TEST_F(TerminalTextE2e, ErrorLinesQuotingThePortalShowEscapes) {
    portal.on("GET", "/user-api/contracts/", CannedAnswer::json({{"message", "gone\x1b[2J\nerror: fake"}}, 500));
    const auto r = pelox({"get", "facets"});
    EXPECT_EQ(r.exit_code, 9) << r.err;
    EXPECT_FALSE(has_control_byte(r.err)) << r.err;
    EXPECT_THAT(r.err, ::testing::StartsWith("error: gone\\e[2J\\nerror: fake (request id "));
    // The error line and the hint, nothing the portal slipped in between.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

}  // namespace
