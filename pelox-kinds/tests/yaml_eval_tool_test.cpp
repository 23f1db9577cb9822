// The yaml-eval test program: a YAML stream on stdin, its documents as one
// JSON array on stdout; invalid and refused streams are told apart.
#include <string>

#include <gtest/gtest.h>

#include "process.hpp"

namespace {

using pelox::testing::ProcessOptions;
using pelox::testing::run_process;

pelox::testing::ProcessResult eval(const std::string& stream) {
    ProcessOptions options;
    options.stdin_text = stream;
    return run_process(YAML_EVAL_BINARY, {}, options);
}

TEST(YamlEvalTool, Outcomes) {
    struct Row {
        const char* name;
        std::string stream;
        int exit_code;
        std::string out;
        std::string err;
    };
    const Row rows[] = {
        {"documents", "a: [1, '2', 0x1F]\n---\n---\nb: ~\n", 0, "[{\"a\":[1,\"2\",31]},null,{\"b\":null}]\n", ""},
        {"empty_stream", "", 0, "[]\n", ""},
        {"unterminated_quote", "\"missing closing quote\n", 2, "", "invalid: "},
        {"stray_line", "top1:\n  key1: val1\ntop2\n", 2, "", "invalid: "},
        {"duplicate_key", "a: 1\na: 2\n", 3, "", "refused: line 2, column 1: duplicate key `a` in a mapping\n"},
        {"local_tag", "a: !thing x\n", 3, "", "refused: line 1, column 4: the tag `!thing` is not supported\n"},
        {"null_key", "? \n: x\n", 3, "", "refused: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = eval(row.stream);
        EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
        EXPECT_EQ(r.out, row.out);
        EXPECT_TRUE(r.err.starts_with(row.err)) << r.err;
        if (row.exit_code != 0) {
            EXPECT_EQ(r.err.back(), '\n');
        }
    }
}

}  // namespace
