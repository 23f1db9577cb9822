// The jsonpath-eval test program: document on stdin, nodelist on stdout.
#include <string>

#include <gtest/gtest.h>

#include "process.hpp"

namespace {

using pelox::testing::ProcessOptions;
using pelox::testing::run_process;

pelox::testing::ProcessResult eval(const std::string& query, const std::string& document) {
    ProcessOptions options;
    options.stdin_text = document;
    return run_process(JSONPATH_EVAL_BINARY, {query}, options);
}

TEST(JsonPathEvalTool, PrintsTheNodelistAsOneCompactArray) {
    const auto r = eval("$.items[?@.n > 1].name", R"({"items": [{"n": 1, "name": "a"}, {"n": 2, "name": "b"},
        {"n": 3, "name": {"x": [1, 2]}}]})");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "[\"b\",{\"x\":[1,2]}]\n");
}

TEST(JsonPathEvalTool, NothingSelectedIsAnEmptyArray) {
    const auto r = eval("$.missing", "{}");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "[]\n");
}

TEST(JsonPathEvalTool, InvalidQueryPrintsInvalidAndExitsTwo) {
    const auto r = eval("$[?@.a", "{}");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "invalid\n");
}

TEST(JsonPathEvalTool, MalformedDocumentFails) {
    const auto r = eval("$", "{");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
}

}  // namespace
