/*
 * Checks the console formatting: print_table widens each column to its longest cell in characters
 * plus three blanks and drops trailing blanks, and render_json_or_yaml with false writes JSON with
 * sorted keys and a final newline.
 */
#include <gtest/gtest.h>

#include "output/console.hpp"

using namespace pelox;

// "longer-name" has 11 characters, so the first column is 14 wide and NAME is followed by ten
// blanks; its empty AGE cell leaves nothing after the name.
TEST(PrintTable, PadsByCharactersAndTrimsTrailingBlanks) {
    EXPECT_EQ(print_table({"NAME", "AGE"}, {{"a", "5m"}, {"longer-name", ""}}),
              "NAME          AGE\n"
              "a             5m\n"
              "longer-name\n");
    // "é" is two bytes but one character.
    EXPECT_EQ(print_table({"N", "X"}, {{"éé", "1"}, {"abc", "2"}}),
              "N     X\n"
              "éé    1\n"
              "abc   2\n");
}

// A row shorter than the header simply ends after its last cell.
TEST(PrintTable, HeaderOnlyAndShortRows) {
    EXPECT_EQ(print_table({"A", "B", "C"}, {}), "A   B   C\n");
    EXPECT_EQ(print_table({"A", "B", "C"}, {{"x"}}), "A   B   C\nx\n");
}

TEST(RenderJson, EmptyObjectAndSortedKeys) {
    EXPECT_EQ(*render_json_or_yaml(nlohmann::json::object(), false), "{}\n");
    nlohmann::json v = {{"b", 1}, {"a", "x"}};
    EXPECT_EQ(*render_json_or_yaml(v, false), "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n");
}
