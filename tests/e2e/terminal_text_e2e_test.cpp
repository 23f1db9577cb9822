// Portal text shown to a person never reaches the terminal raw: control
// characters and the marks that reorder or hide text, in names and messages,
// are written as visible escapes in tables, describe pages, audit tables,
// error lines, trace lines and the echo of context names, while json, yaml,
// jsonpath and name output keep the text exact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "get_fixture.hpp"

using namespace pelox::testing;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Would retitle the terminal and clear the screen, then show "exe.txt" for
// "txt.exe".
const std::string kHostile = "web\x1b]0;pwned\x07\x1b[2J\tx\x7f\u009b\u202etxt.exe\u200b";
const std::string kShown = "web\\e]0;pwned\\x07\\e[2J\\tx\\x7F\\x9B\\u202Etxt.exe\\u200B";

bool has_control_byte(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) {
                           const auto byte = static_cast<unsigned char>(c);
                           return (byte < 0x20 && byte != '\n') || byte == 0x7F;
                       }) ||
           text.find("\u009b") != std::string::npos || text.find("\u202e") != std::string::npos ||
           text.find("\u200b") != std::string::npos;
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

    ASSERT_EQ(runs[4].exit_code, 0) << runs[4].err;
    EXPECT_EQ(json::parse(runs[4].out)["items"][2]["metadata"]["name"], kHostile);
    EXPECT_THAT(runs[5].out, HasSubstr(kHostile));
    EXPECT_THAT(runs[6].out, HasSubstr("/" + kHostile + "\n"));
    EXPECT_THAT(runs[7].out, HasSubstr("\\x9B\u202etxt.exe\u200b\"")) << runs[7].out;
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

TEST_F(TerminalTextE2e, TraceLinesShowJsonBodiesEscaped) {
    const auto r = pelox({"-vvv", "get", "facets"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(has_control_byte(r.err)) << r.err;
    // JSON escapes the C0 characters itself; the rest is escaped as in error lines.
    EXPECT_THAT(r.err, HasSubstr(R"("web\u001b]0;pwned\u0007\u001b[2J\tx\x7F\x9B\u202Etxt.exe\u200B")"));
}

TEST_F(TerminalTextE2e, TraceLinesShowOtherBodiesAndHeaderNamesEscaped) {
    CannedAnswer answer =
        CannedAnswer::text("<title>\x1b]0;pwned\x07</title>\x7f\u009b\r\n<p>\u202egnp.exe</p>", 500, "text/html");
    answer.headers = {{"X-\x1b]0;pwned\x07", "v"}};
    portal.on("GET", "/user-api/contracts/", answer);
    const auto runs = pelox_all({{"-vv", "get", "facets"}, {"-vvv", "get", "facets"}});
    for (const auto& r : runs) {
        EXPECT_EQ(r.exit_code, 9) << r.err;
        EXPECT_FALSE(has_control_byte(r.err)) << r.err;
        EXPECT_THAT(r.err, HasSubstr("\n< x-\\e]0;pwned\\x07: v\n"));
    }
    const std::string body = "< <title>\\e]0;pwned\\x07</title>\\x7F\\x9B\\r\\n<p>\\u202Egnp.exe</p>\n";
    EXPECT_THAT(runs[0].err, Not(HasSubstr("<title>")));
    EXPECT_THAT(runs[1].err, HasSubstr("\n" + body));
}

TEST_F(TerminalTextE2e, ContextNamesAreEchoedEscaped) {
    const std::string name = "prod\x1b]0;pwned\x07\nerror: fake\u202e";
    const std::string shown = "prod\\e]0;pwned\\x07\\nerror: fake\\u202E";
    const auto created = pelox({"config", "set-context", name, "--server", "https://p.example"});
    EXPECT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(created.err, "Context \"" + shown + "\" created.\n");
    const auto modified = pelox({"config", "set-context", name, "--protected"});
    EXPECT_EQ(modified.err, "Context \"" + shown + "\" modified.\n");
    EXPECT_EQ(pelox({"config", "set-context", "other", "--server", "https://o.example", "--use"}).exit_code, 0);
    const auto switched = pelox({"config", "use-context", name});
    EXPECT_EQ(switched.exit_code, 0) << switched.err;
    EXPECT_EQ(switched.err, "Switched to context \"" + shown + "\".\n");

    // The data keeps the name exact.
    EXPECT_EQ(pelox({"config", "current-context"}).out, name + "\n");
    const auto view = pelox({"config", "view", "-o", "json"});
    ASSERT_EQ(view.exit_code, 0) << view.err;
    EXPECT_EQ(nlohmann::json::parse(view.out)["current-context"], name) << view.out;

    const auto deleted = pelox({"config", "delete-context", name});
    EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_FALSE(has_control_byte(deleted.err)) << deleted.err;
    EXPECT_TRUE(deleted.err.ends_with("Deleted context \"" + shown + "\" and its stored token.\n")) << deleted.err;
}

}  // namespace
