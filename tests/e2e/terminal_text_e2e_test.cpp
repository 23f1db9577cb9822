// Portal text shown to a person never reaches the terminal raw: control
// characters and the marks that reorder, break or hide text, in names and
// messages, are written as visible escapes in tables, describe pages, audit
// tables, error lines, trace lines, the echo of context names and their list,
// while json, yaml, jsonpath and name output keep the text exact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "get_fixture.hpp"
#include "hostile_text.hpp"

using namespace pelox::testing;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class TerminalTextE2e : public WorldE2e {
protected:
    TerminalTextE2e() {
        for (json& contract : world.contracts) {
            if (contract["id"] == 20) {
                contract["name"] = kHostile;
                contract["defaultPlatforms"] = {kHostile};
            }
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
                                 {"get", "facets", "-o", "jsonpath={.items[*].metadata.name}"},
                                 {"get", "facets", "-o", "name"},
                                 {"get", "facets", "-o", "yaml"}});
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(runs[i].exit_code, 0) << i << runs[i].err;
        EXPECT_FALSE(has_control_byte(runs[i].out)) << i << ": " << runs[i].out;
        EXPECT_THAT(runs[i].out, HasSubstr(kShown)) << i;
    }
    // The table keeps its columns lined up around the escaped name.
    EXPECT_THAT(runs[0].out, HasSubstr(kShown + "   "));
    EXPECT_THAT(runs[2].out, HasSubstr("Name:         " + kShown + "\n"));
    // The spec's YAML escapes the controls its own way, the marks as above.
    EXPECT_THAT(runs[2].out, HasSubstr("  defaultPlatforms:\n    - " + kHostileYaml + "\n"));

    ASSERT_EQ(runs[4].exit_code, 0) << runs[4].err;
    EXPECT_EQ(json::parse(runs[4].out)["items"][2]["metadata"]["name"], kHostile);
    EXPECT_EQ(json::parse(runs[4].out)["items"][2]["spec"]["defaultPlatforms"][0], kHostile);
    EXPECT_THAT(runs[5].out, HasSubstr(kHostile));
    EXPECT_THAT(runs[6].out, HasSubstr("/" + kHostile + "\n"));
    EXPECT_THAT(runs[7].out, HasSubstr("\\x9B\u202etxt.exe\u200b\"")) << runs[7].out;
}

TEST_F(TerminalTextE2e, ErrorLinesQuotingThePortalShowEscapes) {
    portal.on("GET", "/user-api/contracts/",
              CannedAnswer::json({{"message", "gone\x1b[2J\u2029\U000E007F\nerror: fake"}}, 500));
    const auto r = pelox({"get", "facets"});
    EXPECT_EQ(r.exit_code, 9) << r.err;
    EXPECT_FALSE(has_control_byte(r.err)) << r.err;
    EXPECT_THAT(r.err, ::testing::StartsWith("error: gone\\e[2J\\u2029\\U000E007F\\nerror: fake (request id "));
    // The error line and the hint, nothing the portal slipped in between.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

TEST_F(TerminalTextE2e, TraceLinesShowJsonBodiesEscaped) {
    const auto r = pelox({"-vvv", "get", "facets"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(has_control_byte(r.err)) << r.err;
    // JSON escapes the C0 characters itself; the rest is escaped as in error lines.
    EXPECT_THAT(
        r.err,
        HasSubstr(R"("web\u061C\u2060\U000E0041\u2028\u001b]0;pwned\u0007\u001b[2J\tx\x7F\x9B\u202Etxt.exe\u200B")"));
}

TEST_F(TerminalTextE2e, TraceLinesShowOtherBodiesAndHeaderNamesEscaped) {
    CannedAnswer answer =
        CannedAnswer::text("<title>\x1b]0;pwned\x07</title>\x7f\u009b\r\n<p>\u061c\u202egnp.exe</p>", 500, "text/html");
    answer.headers = {{"X-\x1b]0;pwned\x07", "v"}};
    portal.on("GET", "/user-api/contracts/", answer);
    const auto runs = pelox_all({{"-vv", "get", "facets"}, {"-vvv", "get", "facets"}});
    for (const auto& r : runs) {
        EXPECT_EQ(r.exit_code, 9) << r.err;
        EXPECT_FALSE(has_control_byte(r.err)) << r.err;
        EXPECT_THAT(r.err, HasSubstr("\n< x-\\e]0;pwned\\x07: v\n"));
    }
    const std::string body = "< <title>\\e]0;pwned\\x07</title>\\x7F\\x9B\\r\\n<p>\\u061C\\u202Egnp.exe</p>\n";
    EXPECT_THAT(runs[0].err, Not(HasSubstr("<title>")));
    EXPECT_THAT(runs[1].err, HasSubstr("\n" + body));
}

TEST_F(TerminalTextE2e, ContextNamesAreEchoedEscaped) {
    const std::string name = "prod\x1b]0;pwned\x07\nerror: fake\u202e\u2028\U000E0041";
    const std::string shown = "prod\\e]0;pwned\\x07\\nerror: fake\\u202E\\u2028\\U000E0041";
    const auto created = pelox({"config", "set-context", name, "--server", "https://p.example"});
    EXPECT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(created.err, "Context \"" + shown + "\" created.\n");
    const auto modified = pelox({"config", "set-context", name, "--protected"});
    EXPECT_EQ(modified.err, "Context \"" + shown + "\" modified.\n");
    EXPECT_EQ(pelox({"config", "set-context", "other", "--server", "https://o.example", "--use"}).exit_code, 0);
    const auto switched = pelox({"config", "use-context", name});
    EXPECT_EQ(switched.exit_code, 0) << switched.err;
    EXPECT_EQ(switched.err, "Switched to context \"" + shown + "\".\n");
    const auto missing = pelox({"config", "use-context", name + "\u2060"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "error: context '" + shown +
                               "\\u2060' does not exist\nhint: list them with `pelox config get-contexts`\n");
    const auto table = pelox({"config", "get-contexts"});
    EXPECT_FALSE(has_control_byte(table.out)) << table.out;
    EXPECT_THAT(table.out, HasSubstr("\n*         " + shown + "   https://p.example\n"));

    // The data keeps the name exact.
    EXPECT_EQ(pelox({"config", "current-context"}).out, name + "\n");
    const auto view = pelox({"config", "view", "-o", "json"});
    ASSERT_EQ(view.exit_code, 0) << view.err;
    EXPECT_EQ(nlohmann::json::parse(view.out)["current-context"], name) << view.out;
    const auto listed = pelox({"config", "get-contexts", "-o", "json"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(nlohmann::json::parse(listed.out)[0]["name"], name) << listed.out;

    const auto deleted = pelox({"config", "delete-context", name});
    EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_FALSE(has_control_byte(deleted.err)) << deleted.err;
    EXPECT_TRUE(deleted.err.ends_with("Deleted context \"" + shown + "\" and its stored token.\n")) << deleted.err;
}

}  // namespace
