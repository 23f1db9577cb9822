#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "manifest_test_util.hpp"
#include "yaml_node_count.hpp"
#include "yaml_texts.hpp"
#include "yaml_to_json.hpp"

namespace pelox {
namespace {

using nlohmann::json;
using testing::billion_laughs;
using testing::repeated;

// The value of the key `v` in the one-line document "v: {scalar}".
json value_of(const std::string& scalar) {
    auto documents = yaml_documents_to_json("v: " + scalar + "\n", "t");
    if (!documents.ok()) {
        ADD_FAILURE() << documents.error();
        return json();
    }
    return documents->at(0).at("v");
}

std::string error_of(const std::string& text, const YamlLimits& limits = {}) {
    auto documents = yaml_documents_to_json(text, "t", limits);
    return documents.ok() ? std::string() : documents.error();
}

TEST(YamlScalars, CoreSchema) {
    struct Row {
        const char* scalar;
        json expected;
    };
    const Row rows[] = {
        // Only the core schema's spellings are booleans and nulls.
        {"true", true},
        {"True", true},
        {"TRUE", true},
        {"false", false},
        {"FALSE", false},
        {"yes", "yes"},
        {"no", "no"},
        {"on", "on"},
        {"off", "off"},
        {"y", "y"},
        {"tRUE", "tRUE"},
        {"~", nullptr},
        {"null", nullptr},
        {"Null", nullptr},
        {"NULL", nullptr},
        {"", nullptr},
        {"nil", "nil"},
        // Integers: decimal whatever the leading zeros, 0o and 0x.
        {"012", 12},
        {"-5", -5},
        {"+5", 5},
        {"0", 0},
        {"0x1F", 31},
        {"0o17", 15},
        {"0x", "0x"},
        {"0o8", "0o8"},
        {"-0x1F", "-0x1F"},
        {"0b101", "0b101"},
        {"1_000", "1_000"},
        {"18446744073709551615", UINT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        // Floats.
        {"1e3", 1000.0},
        {"1.5", 1.5},
        {".5", 0.5},
        {"-1.", -1.0},
        {"+1.5E-1", 0.15},
        {"1e", "1e"},
        {".", "."},
        {"99999999999999999999", 1e20},
        {".inf", INFINITY},
        {"-.Inf", -INFINITY},
        {"+.INF", INFINITY},
        // Quoted and explicitly tagged scalars.
        {"'12'", "12"},
        {"\"true\"", "true"},
        {"'~'", "~"},
        {"''", ""},
        {"!!str 5", "5"},
        {"!!int 5", 5},
        {"!!float 1", 1.0},
        {"!!bool TRUE", true},
        {"!!null ~", nullptr},
        {"! 5", "5"},
        // Anything else is text.
        {"12:30", "12:30"},
        {"1.2.3", "1.2.3"},
        {"0.1.0", "0.1.0"},
        {"2024-01-01", "2024-01-01"},
    };
    for (const auto& row : rows) {
        const json value = value_of(row.scalar);
        EXPECT_EQ(value, row.expected) << row.scalar;
        // Integers may be held signed or unsigned; the kind must match.
        auto kind = [](const json& v) { return v.is_number_integer() ? json::value_t::number_integer : v.type(); };
        EXPECT_EQ(kind(value), kind(row.expected)) << row.scalar;
    }
    EXPECT_TRUE(std::isnan(value_of(".nan").get<double>()));
    EXPECT_TRUE(value_of("1e3").is_number_float());
}

TEST(YamlStream, DocumentsAndNulls) {
    auto documents = yaml_documents_to_json("a: 1\n---\n---\nb\n--- ~\n", "t");
    ASSERT_TRUE(documents.ok()) << documents.error();
    EXPECT_EQ(*documents, (std::vector<json>{json{{"a", 1}}, json(), json("b"), json()}));
    EXPECT_EQ(yaml_documents_to_json("", "t")->size(), 0u);
}

TEST(YamlStream, TextsAnOlderReaderGotWrong) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<json> documents;
    };
    const Row rows[] = {
        // A quoted value made only of line breaks keeps them (a secret written that way).
        {"quoted_line_breaks", "v: \"\\n\\n\"\nw: \"\n\n\n  \"\n", {json{{"v", "\n\n"}, {"w", "\n\n"}}}},
        // Zero-indented lines of a folded scalar keep their breaks.
        {"folded_zero_indented", "--- >\nfolded\nline\n\nnext\n", {json("folded line\nnext\n")}},
        // A stream of only a document end holds no document.
        {"only_document_end", "...\n", {}},
    };
    for (const auto& row : rows) {
        auto documents = yaml_documents_to_json(row.text, "t");
        ASSERT_TRUE(documents.ok()) << row.name << ": " << documents.error();
        EXPECT_EQ(*documents, row.documents) << row.name;
    }
    // Typos are refused rather than read as something else.
    for (const std::string text : {"\"missing closing quote\n", "top1:\n  key1: val1\ntop2\n", "[ , a, b, c ]\n"}) {
        const auto documents = yaml_stream_to_json(text);
        ASSERT_FALSE(documents.ok()) << text;
        EXPECT_EQ(documents.error().problem, YamlProblem::Invalid) << text;
    }
}

// A scalar's text follows its style: folding, escapes, indentation and
// chomping, whatever the library would have made of it.
TEST(YamlScalars, TextsFollowTheirStyle) {
    struct Row {
        const char* name;
        std::string text;
        json value;  // of the first document
    };
    // A literal scalar indented by `spaces` as its header says, its first line one space more.
    const auto indicated = [](std::size_t spaces) {
        return fmt::format("v: |{}\n{} x\n{}y\n", spaces, std::string(spaces, ' '), std::string(spaces, ' '));
    };
    const Row rows[] = {
        // Block scalars.
        {"literal_keeps_more_indented_lines", "v: |\n  a\n    b\n\n  c\n", json{{"v", "a\n  b\n\nc\n"}}},
        {"folded_keeps_breaks_around_more_indented_lines", "--- >\n folded\n line\n\n  indented\n",
         json("folded line\n\n indented\n")},
        {"folded_joins_lines_and_keeps_empty_ones", "v: >\n  a\n  b\n\n\n  c\n", json{{"v", "a b\n\nc\n"}}},
        {"strip_clip_keep", "s: |-\n  x\n\nc: |\n  x\n\nk: |+\n  x\n\n\n",
         json{{"s", "x"}, {"c", "x\n"}, {"k", "x\n\n\n"}}},
        {"only_empty_lines", "c: |\n\n\nk: >+\n\n  \n", json{{"c", ""}, {"k", "\n\n"}}},
        {"indentation_indicator_in_a_mapping", "o:\n  v: |2\n     x\n    y\n", json{{"o", {{"v", " x\ny\n"}}}}},
        {"indentation_indicator_in_a_list", "- >1-\n  x\n- k: |1\n    y\n", json{json(" x"), json{{"k", " y\n"}}}},
        {"indentation_indicator_1", indicated(1), json{{"v", " x\ny\n"}}},
        {"indentation_indicator_2", indicated(2), json{{"v", " x\ny\n"}}},
        {"indentation_indicator_3", indicated(3), json{{"v", " x\ny\n"}}},
        {"indentation_indicator_4", indicated(4), json{{"v", " x\ny\n"}}},
        {"indentation_indicator_5", indicated(5), json{{"v", " x\ny\n"}}},
        {"indentation_indicator_6", indicated(6), json{{"v", " x\ny\n"}}},
        {"indentation_indicator_7", indicated(7), json{{"v", " x\ny\n"}}},
        {"indentation_indicator_8", indicated(8), json{{"v", " x\ny\n"}}},
        {"indentation_indicator_9", indicated(9), json{{"v", " x\ny\n"}}},
        {"indicator_after_a_key_with_a_comment_sign", "'a |-2 #': >\n  x\n  y\n", json{{"a |-2 #", "x y\n"}}},
        {"indicator_after_a_comment_with_one", "v: !!str &a # not |+ here\n  |-\n    x\n", json{{"v", "x"}}},
        {"indicator_after_an_anchor_with_a_folding_sign", "v: &a>b |-\n  x\n  y\n", json{{"v", "x\ny"}}},
        {"comment_after_the_indicator", "v: |+ # keep |-\n  x\n\n", json{{"v", "x\n\n"}}},
        {"spaces_past_the_indentation_are_text", "v: |\n  x\n     \n  y\n", json{{"v", "x\n   \ny\n"}}},
        {"tab_after_the_indentation", "v: >\n  a\n  \tb\n  c\n", json{{"v", "a\n\tb\nc\n"}}},
        {"the_end_of_the_text_ends_a_line", "v: |\n  x", json{{"v", "x\n"}}},
        {"crlf_and_cr", "v: |\r\n  a\r\n  b\rw: x\r", json{{"v", "a\nb\n"}, {"w", "x"}}},
        // A root block scalar at column 0 with a more indented line.
        {"root_literal_at_column_0", "--- |-\nc\n  k\n", json("c\n  k")},
        {"root_folded_at_column_0", "--- >-\nc\n  k\n", json("c\n  k")},
        {"root_literal_at_column_0_with_an_empty_line", "--- |\nc\n  k\n\n", json("c\n  k\n")},
        // Flow scalars.
        {"plain_folds", "v: a\n  b\n\n  c\n\n\n  d\n", json{{"v", "a b\nc\n\nd"}}},
        {"single_quoted", "v: ' a ''b''\n\n   c\t\n  d '\n", json{{"v", " a 'b'\nc d "}}},
        {"double_quoted_escapes", "v: \"\\x41\\u00e9\\U0001F600\\ud83d\\ude00\\t\\\t\\/\\\"\\\\\\N\\_\\L\\P\\0\"\n",
         json{{"v", "A\u00e9\U0001F600\U0001F600\t\t/\"\\\u0085\u00a0\u2028\u2029" + std::string(1, '\0')}}},
        // Each escape alone.
        {"escape_0", "v: \"\\0\"\n", json{{"v", std::string(1, '\0')}}},
        {"escape_a", "v: \"\\a\"\n", json{{"v", "\a"}}},
        {"escape_b", "v: \"\\b\"\n", json{{"v", "\b"}}},
        {"escape_t", "v: \"\\t\"\n", json{{"v", "\t"}}},
        {"escape_tab", "v: \"\\\t\"\n", json{{"v", "\t"}}},
        {"escape_n", "v: \"\\n\"\n", json{{"v", "\n"}}},
        {"escape_v", "v: \"\\v\"\n", json{{"v", "\v"}}},
        {"escape_f", "v: \"\\f\"\n", json{{"v", "\f"}}},
        {"escape_r", "v: \"\\r\"\n", json{{"v", "\r"}}},
        {"escape_e", "v: \"\\e\"\n", json{{"v", "\x1B"}}},
        {"escape_space", "v: \"\\ \"\n", json{{"v", " "}}},
        {"escape_double_quote", "v: \"\\\"\"\n", json{{"v", "\""}}},
        {"escape_slash", "v: \"\\/\"\n", json{{"v", "/"}}},
        {"escape_backslash", "v: \"\\\\\"\n", json{{"v", "\\"}}},
        {"escape_N", "v: \"\\N\"\n", json{{"v", "\u0085"}}},
        {"escape_underscore", "v: \"\\_\"\n", json{{"v", "\u00a0"}}},
        {"escape_L", "v: \"\\L\"\n", json{{"v", "\u2028"}}},
        {"escape_P", "v: \"\\P\"\n", json{{"v", "\u2029"}}},
        {"escape_x", "v: \"\\x41\"\n", json{{"v", "A"}}},
        {"escape_u", "v: \"\\u00e9\"\n", json{{"v", "\u00e9"}}},
        {"escape_U", "v: \"\\U0001F600\"\n", json{{"v", "\U0001F600"}}},
        {"escape_lower_case_hex_digits", "v: \"\\xfa\\ubcde\\U0001abcd\\U000fedcb\"\n",
         json{{"v", "\u00fa\ubcde\U0001abcd\U000fedcb"}}},
        {"escape_upper_case_hex_digits", "v: \"\\xFA\\uBCDE\\U0001ABCD\\U000FEDCB\"\n",
         json{{"v", "\u00fa\ubcde\U0001abcd\U000fedcb"}}},
        // A surrogate pair, at either end of either range, is one character.
        {"escape_first_high_and_first_low_surrogate", "v: \"\\uD800\\uDC00\"\n", json{{"v", "\U00010000"}}},
        {"escape_last_high_and_last_low_surrogate", "v: \"\\uDBFF\\uDFFF\"\n", json{{"v", "\U0010FFFF"}}},
        {"escape_first_high_and_last_low_surrogate", "v: \"\\uD800\\uDFFF\"\n", json{{"v", "\U000103FF"}}},
        {"escape_last_high_and_first_low_surrogate", "v: \"\\uDBFF\\uDC00\"\n", json{{"v", "\U0010FC00"}}},
        {"double_quoted_escaped_break_keeps_white_space_before_it", "v: \"a  \\\n   b \\ \n  c\n\n  d\"\n",
         json{{"v", "a  b   c\nd"}}},
        {"double_quoted_blank_ends", "v: \"\n  a\n  \"\nw: \"  \n\n  \"\n", json{{"v", " a "}, {"w", "\n"}}},
        // Under YAML 1.1 NEL breaks lines like LF; LS and PS break them and stay.
        {"yaml_1_1_line_breaks", "%YAML 1.1\n--- [\"a\u0085b\", \"a\u2028 b\", c\u2029\n d]\n",
         json{"a b", "a\u2028b", "c\u2029\nd"}},
        {"yaml_1_1_folded_keeps_a_line_separator", "%YAML 1.1\n--- >\n a\u2028 b\n", json("a\u2028b\n")},
        {"yaml_1_1_folded_keeps_a_paragraph_separator", "%YAML 1.1\n--- >\n a\u2029 b\n", json("a\u2029b\n")},
        {"yaml_1_2_line_breaks_are_text", "v: \"a\u0085b\u2028c\"\n", json{{"v", "a\u0085b\u2028c"}}},
    };
    for (const auto& row : rows) {
        auto documents = yaml_stream_to_json(row.text);
        ASSERT_TRUE(documents.ok()) << row.name << ": " << documents.error().message();
        EXPECT_EQ(documents->front(), row.value) << row.name;
    }
    // A %YAML directive holds for the documents after its own.
    auto later = yaml_stream_to_json("%YAML 1.1\n--- a\n...\n--- |\n x\u0085 y\n");
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->at(1), json("x\ny\n"));
}

// Runs of empty lines cost their length once, in every style.
TEST(YamlScalars, LongRunsOfEmptyLines) {
    const std::string run(600'000, '\n');
    const struct {
        const char* name;
        std::string text;
        json value;
    } rows[] = {
        {"literal", "v: |\n  x\n" + run + "w: 1\n", json{{"v", "x\n"}, {"w", 1}}},
        {"folded_kept", "v: >+\n  x\n" + run + "  y\n", json{{"v", "x" + run + "y\n"}}},
        {"plain", "v: x\n" + run + "  y\n", json{{"v", "x" + run + "y"}}},
        {"double_quoted", "v: \"x\n" + run + "  y\"\n", json{{"v", "x" + run + "y"}}},
        {"single_quoted", "v: 'x\n" + run + "  y'\n", json{{"v", "x" + run + "y"}}},
    };
    for (const auto& row : rows) {
        auto documents = yaml_stream_to_json(row.text);
        ASSERT_TRUE(documents.ok()) << row.name << ": " << documents.error().message();
        // Compared whole, without printing a value of 600,000 line breaks.
        EXPECT_TRUE(documents->front() == row.value) << row.name;
    }
}

// A block scalar without an indentation indicator ends at its first line
// that holds more than spaces when that line stands no deeper than the block
// collection holding it: the scalar is empty, and the line is its parent's.
TEST(YamlScalars, AnEmptyBlockScalarEndsBeforeALineOfItsCollection) {
    const struct {
        const char* name;
        std::string text;
        json value;  // of the first document
    } rows[] = {
        {"key_then_a_sibling", "k0:\n  key: |\n  j: r\n", json{{"k0", {{"key", ""}, {"j", "r"}}}}},
        {"item_then_a_sibling", "k0:\n  - |\n  - x\n", json{{"k0", {"", "x"}}}},
        {"folded_then_a_comment", "k:\n  - >\n  # c\n", json{{"k", {""}}}},
        {"empty_lines_between", "k0:\n  key: |\n\n  j: r\n", json{{"k0", {{"key", ""}, {"j", "r"}}}}},
        {"each_chomping", "k0:\n  s: |-\n\n  c: >\n    \n  k: |+\n\n      \n  j: r\n",
         json{{"k0", {{"s", ""}, {"c", ""}, {"k", "\n\n"}, {"j", "r"}}}}},
        {"deeper_then_a_line_of_an_outer_collection", "a:\n  b:\n    c: >-\n    d: 1\n  e: |\n  f: 2\n",
         json{{"a", {{"b", {{"c", ""}, {"d", 1}}}, {"e", ""}, {"f", 2}}}}},
        {"compact_mapping_in_a_list", "- a: |\n  b: 1\n", json::parse(R"([{"a": "", "b": 1}])")},
        {"compact_list_in_a_list", "- - |\n  - x\n", json::parse(R"([["", "x"]])")},
        {"anchor_and_tag", "k0:\n  a: &x !!str |-\n  b: *x\n", json{{"k0", {{"a", ""}, {"b", ""}}}}},
        {"indicator_alone_on_its_line", "k0:\n  a:\n    |\n  b:\n    >\n  j: r\n",
         json{{"k0", {{"a", ""}, {"b", ""}, {"j", "r"}}}}},
        // Found where the library reads past them, and read again.
        {"explicit_key_and_value", "k0:\n  ? |\n  : >-\n  ? a\n  : |+\n\n  j: r\n",
         json{{"k0", {{"", ""}, {"a", "\n"}, {"j", "r"}}}}},
        {"many_in_a_row", "k0:\n" + repeated("  - |\n", 20), json{{"k0", json(std::vector<std::string>(20, ""))}}},
        {"crlf", "k0:\r\n  key: >\r\n  j: r\r\n", json{{"k0", {{"key", ""}, {"j", "r"}}}}},
        {"nel_under_yaml_1_1", "%YAML 1.1\n---\nk0:\u0085  key: |\u0085  j: r\n",
         json{{"k0", {{"key", ""}, {"j", "r"}}}}},
        // Block scalars with content read as they always did.
        {"content_deeper_than_the_collection", "k0:\n  key: |\n    x\n  j: r\n",
         json{{"k0", {{"key", "x\n"}, {"j", "r"}}}}},
        {"at_the_top_level", "key: |\nj: r\n", json{{"key", ""}, {"j", "r"}}},
    };
    for (const auto& row : rows) {
        auto documents = yaml_stream_to_json(row.text);
        ASSERT_TRUE(documents.ok()) << row.name << ": " << documents.error().message();
        EXPECT_EQ(documents->front(), row.value) << row.name;
    }
    // A line that cannot be the collection's is refused, never read into the scalar.
    const testing::ErrorRow refusals[] = {
        {"text_in_a_mapping", "k0:\n  key: |\n  foo\n", "t: line 3, column 3: invalid value after mapping"},
        {"item_in_a_mapping", "k0:\n  k: >\n  - x\n", "t: line 3, column 3: did not find expected key"},
        {"text_in_a_list", "k0:\n  - |\n  foo\n", "t: line 3, column 3: invalid scalar at the end of block sequence"},
        // An empty block scalar stands where its lines begin.
        {"repeated_empty_key", "k0:\n  ? |\n  : 1\n  ? >\n  : 2\n",
         "t: line 5, column 1: duplicate key `` in a mapping"},
        // Read again as written: a block scalar may not stand in a flow collection.
        {"in_a_flow_list", "k0:\n  a: [b,\n    c: |\n  ]\n", "t: line 3, column 8: plain scalar cannot start with '|'"},
        // One more than can be read again.
        {"explicit_values", "k0:\n  ? a\n  : |\n  ? b\n  : |\n  ? c\n  : |\n  ? d\n  : |\n  e: 1\n",
         "t: line 10, column 3: the YAML library would read this line into the empty block scalar before it; write "
         "that value as \"\" instead (`key: \"\"`)"},
    };
    for (const auto& row : refusals) EXPECT_EQ(error_of(row.text), row.error) << row.name;
}

// A block scalar whose indicator stands on a line of its own takes its text
// from its first line that holds more than spaces whenever that line stands
// deeper than its collection, also left of the indicator.
TEST(YamlScalars, ABlockScalarsTextMayBeginLeftOfItsIndicator) {
    // Twenty keys in a row, each with its text left of its indicator, and their value.
    const std::pair<std::string, json> many_text_left = [] {
        std::string text = "k0:\n";
        json keys;
        for (int i = 0; i < 20; ++i) {
            text += fmt::format("  k{}:\n      |\n    t{}\n", i, i);
            keys[fmt::format("k{}", i)] = fmt::format("t{}\n", i);
        }
        return std::pair{text, json{{"k0", keys}}};
    }();
    const struct {
        const char* name;
        std::string text;
        json value;  // of the first document
    } rows[] = {
        {"anchor_then_a_comment_like_line", "k:\n  &a |\n # c\n", json{{"k", "# c\n"}}},
        {"then_a_sibling", "k:\n  |\n # c\nj: v\n", json{{"k", "# c\n"}, {"j", "v"}}},
        {"kept_empty_lines", "k:\n  &a |+\n\n # c\n\nj: v\n", json{{"k", "\n# c\n\n"}, {"j", "v"}}},
        {"text_at_the_anchor", "k:\n  &a |\n  text\n", json{{"k", "text\n"}}},
        {"markdown_heading", "kind: Facet\nspec:\n  description:\n      &d |\n    # Shop API\n  owner: team\n",
         json{{"kind", "Facet"}, {"spec", {{"description", "# Shop API\n"}, {"owner", "team"}}}}},
        {"folded_lines_and_deeper_ones", "k:\n    >-\n  a\n  b\n\n    c\n  d\nj: 1\n",
         json{{"k", "a b\n\n  c\nd"}, {"j", 1}}},
        {"properties_on_a_line_of_their_own", "k:\n  &a\n  !!str\n     |\n   t\n  # u\nj: *a\n",
         json{{"k", "t\n"}, {"j", "t\n"}}},
        {"list_item", "- a\n-\n  &x |\n # c\n- *x\n", json{"a", "# c\n", "# c\n"}},
        {"compact_forms", "- k:\n      |\n   t\n  j: 1\n- -\n      >\n   u\n",
         json::parse(R"([{"k": "t\n", "j": 1}, ["u\n"]])")},
        {"explicit_key_and_value", "? \n  |\n text\n:\n     |\n  v\n", json{{"text\n", "v\n"}}},
        {"deeper", "a:\n  - k:\n      &x\n        |\n     t\n    j: 1\n", json{{"a", {{{"k", "t\n"}, {"j", 1}}}}}},
        {"text_that_looks_like_yaml", "k:\n      |\n  a: b\n  - c\n  ---\n", json{{"k", "a: b\n- c\n---\n"}}},
        {"top_level", "--- &a\n  |\nfoo\n# bar\n--- !!str\n    >\n  baz\n", json("foo\n# bar\n")},
        // The next block scalar's header is its own, not a line of this one's text.
        {"text_like_a_header_then_a_block_scalar", "-\n  |\n >-\n- |2\n   a\n  b\n", json{">-\n", " a\nb\n"}},
        {"many_in_a_row", many_text_left.first, many_text_left.second},
        {"crlf", "k:\r\n  &a |\r\n # c\r\nj: v\r\n", json{{"k", "# c\n"}, {"j", "v"}}},
        {"nel_under_yaml_1_1", "%YAML 1.1\n---\nk:\u0085  |\u0085 t\u0085j: v\n", json{{"k", "t\n"}, {"j", "v"}}},
        // Where the library reads them right, they read as they always did.
        {"text_at_the_indicator", "k:\n  |\n  t\n", json{{"k", "t\n"}}},
        {"indentation_indicator", "k:\n  |1\n  t\n", json{{"k", " t\n"}}},
        {"empty", "k:\n  |\nj: v\n", json{{"k", ""}, {"j", "v"}}},
        // Lines that are text of another scalar stay its text.
        {"in_a_quoted_scalar", "k: [ \"a\n b:\n     |\n   c\", d,\n   e,\n  ]\n", json{{"k", {"a b: | c", "d", "e"}}}},
        {"in_a_block_scalar", "d: |\n  k:\n      |\n    t\nz: 2\n", json{{"d", "k:\n    |\n  t\n"}, {"z", 2}}},
        // Comments after a quoted scalar, which the copy leaves as they are.
        {"in_quoted_scalars_then_comments", repeated("- \"a\n  b:\n      |\n    c\"\n    # d\n", 4),
         json(std::vector<std::string>(4, "a b: | c"))},
    };
    for (const auto& row : rows) {
        auto documents = yaml_stream_to_json(row.text);
        ASSERT_TRUE(documents.ok()) << row.name << ": " << documents.error().message();
        EXPECT_EQ(documents->front(), row.value) << row.name;
    }
    const testing::ErrorRow refusals[] = {
        // YAML forbids lines of spaces before the first line of text that are
        // longer than it; the library would drop that line without a word.
        {"overlong_empty_line", "k:\n  |\n     \n  # c\n",
         "t: line 3, column 1: this line of spaces holds more spaces than the first line of text of the block scalar "
         "it begins, which YAML does not allow; remove the spaces or give the scalar an indentation indicator (as in "
         "`|2`)"},
        {"overlong_empty_line_left_of_the_indicator", "k:\n    |\n \n   \n t\n",
         "t: line 4, column 1: this line of spaces holds more spaces than the first line of text of the block scalar "
         "it begins, which YAML does not allow; remove the spaces or give the scalar an indentation indicator (as in "
         "`|2`)"},
        {"directive_in_a_yaml_1_1_root", "%YAML 1.1\n--- &a\n  |\nfoo\n%TAG ! x\n",
         "t: line 5, column 1: in a YAML 1.1 document the YAML library would read this line as a directive rather "
         "than as text of the block scalar above; write that scalar's `|` or `>` in the first column"},
        // Faults after such a scalar or before it stand where they are.
        {"fault_after", "k:\n  |\n t\nj: [1\n", "t: line 5, column 1: flow sequence without a closing bracket"},
        {"fault_before", "a: b: c\nk:\n  |\n t\n",
         "t: line 1, column 5: invalid nested block mapping on the same line"},
        {"less_indented_line_after", "a:\n  b:\n      |\n    x\n   y\n",
         "t: line 5, column 4: invalid value after mapping"},
        {"in_a_flow_list", "k: [a,\n b:\n     |\n   c]\n", "t: line 3, column 6: plain scalar cannot start with '|'"},
        // A node on a line of its own stands deeper than its collection.
        {"at_the_collection's_column", "x:\n!!str | #\n a\n", "t: line 2, column 1: invalid tag indent for mapping"},
        // After a block scalar's text, a comment begins after spaces alone.
        {"tab_after_the_text", "k:\n  |\n x\n\t# c\nj: 1\n",
         "t: line 4, column 1: a tab begins this line after the text of a block scalar, which YAML does not allow; "
         "write the line with spaces"},
    };
    for (const auto& row : refusals) EXPECT_EQ(error_of(row.text), row.error) << row.name;
}

TEST(YamlStream, AliasesShareValues) {
    auto documents = yaml_documents_to_json("a: &x {k: [1, 2]}\nb: *x\n", "t");
    ASSERT_TRUE(documents.ok()) << documents.error();
    EXPECT_EQ(documents->at(0).at("b"), json::parse(R"({"k":[1,2]})"));
}

std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "x";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text + "\n";
}

TEST(YamlStream, Refusals) {
    const testing::ErrorRow rows[] = {
        {"duplicate_block", "a: 1\nb: 2\na: 3\n", "t: line 3, column 1: duplicate key `a` in a mapping"},
        {"duplicate_flow", "x: {a: 1, a: 2}\n", "t: line 1, column 11: duplicate key `a` in a mapping"},
        {"duplicate_quoted_and_plain", "1: a\n'1': b\n", "t: line 2, column 1: duplicate key `1` in a mapping"},
        {"null_key", "~: 1\n", "t: line 1, column 1: a mapping key must not be null"},
        {"null_key_flow", "x: {NULL: 1}\n", "t: line 1, column 5: a mapping key must not be null"},
        {"list_key", "? [a]\n: 1\n", "t: line 1, column 3: a mapping key must be a scalar, not a list or a mapping"},
        {"map_key", "{a: 1}: 2\n", "t: line 1, column 1: a mapping key must be a scalar, not a list or a mapping"},
        {"invalid_utf8", "a: b\nc: d\xff\n", "t: line 2, column 5: the text is not valid UTF-8"},
        {"surrogate_escape", "a: \"\\ud800\"\n", "t: line 1, column 5: double-quoted scalar has invalid UTF8 escape"},
        {"unknown_tag", "a: !thing x\n", "t: line 1, column 4: the tag `!thing` is not supported"},
        {"bad_int_tag", "a: !!int abc\n", "t: line 1, column 4: 'abc' is not a valid !!int"},
        {"syntax", "a: [1\n", "t: line 2, column 1: flow sequence without a closing bracket"},
        // The library warns of a directive it does not know, quoting its line.
        {"syntax_after_a_warning", "%FOO: error: x\n[1\n",
         "t: line 3, column 1: flow sequence without a closing bracket"},
        // Stray tokens where a value or a document should begin.
        {"stray_comma", ",", "t: line 1, column 1: did not find expected node content"},
        {"comma_after_list", "[a],\n", "t: line 1, column 4: missing document start"},
        {"unknown_alias", "a: *nope\n", "t: line 1, column 4: no anchor `nope` comes before this alias"},
        {"billion_laughs", billion_laughs(),
         "t: the documents hold more than 200000 values (an alias counts each time it is used)"},
        {"alias_cycle", "&a [*a]\n", "t: line 1, column 1: the nesting is deeper than 128 levels"},
        {"deep_for_us", nested(200, "[", "]"), "t: line 1, column 129: the nesting is deeper than 128 levels"},
    };
    for (const auto& row : rows) EXPECT_EQ(error_of(row.text), row.error) << row.name;
}

TEST(YamlStream, VeryDeepNestingIsRefusedWithoutCrash) {
    for (const std::string& text :
         {nested(10'000, "[", "]"), nested(10'000, "{a: ", "}"), nested(10'000, "- ", ""), nested(100'000, "[", "")}) {
        const std::string error = error_of(text);
        EXPECT_TRUE(error.starts_with("t: ")) << error;
        EXPECT_NE(error.find("nesting"), std::string::npos) << error;
    }
}

TEST(YamlStream, TextOfAliasesIsCapped) {
    const std::string text = "a: &s " + std::string(600, 'x') + "\nb: [*s, *s]\n";
    EXPECT_EQ(error_of(text, YamlLimits{.max_text_bytes = 1500}),
              "t: the documents hold more than 1500 bytes of text (an alias counts each time it is used)");
    EXPECT_EQ(error_of(text, YamlLimits{.max_text_bytes = 2000}), "");

    // Quoted and block scalars count their text alone: an anchored block
    // used again and again, a quoted scalar and a block filled to the bound.
    const std::size_t bound = YamlLimits{}.max_text_bytes;
    const std::size_t block = std::size_t{32} << 10;
    const auto up_to_the_bound = [&](std::size_t quoted) {
        const std::size_t uses = bound / block - 1;
        const std::size_t rest = bound - uses * block - quoted;  // lines of 64 bytes and one shorter
        return "- &b |\n" + testing::yaml_block_lines(block, 2) + repeated("- *b\n", uses - 1) + "- \"" +
               std::string(quoted, 'q') + "\"\n- |\n" + testing::yaml_block_lines(rest, 2) + "  " +
               std::string(rest % 64 - 1, 'z') + "\n";
    };
    EXPECT_EQ(error_of(up_to_the_bound(1000)), "");
    EXPECT_EQ(
        error_of(up_to_the_bound(1000) + "- 'x'\n"),
        fmt::format("t: the documents hold more than {} bytes of text (an alias counts each time it is used)", bound));
}

// The YAML library takes a NUL byte for the end of the text; the text is
// refused instead, at the first NUL or the first byte that is not UTF-8.
TEST(YamlStream, NulBytesAreRefusedWhereTheyStand) {
    using namespace std::string_literals;
    const std::string nul = "the text holds a NUL byte, which YAML does not allow";
    const testing::ErrorRow rows[] = {
        {"first_byte", "\0a: 1\n"s, "t: line 1, column 1: " + nul},
        {"before_a_document", "a: 1\n---\n\0\n---\nb: 2\n"s, "t: line 3, column 1: " + nul},
        {"in_a_plain_scalar", "a: x\0y\nb: 2\n"s, "t: line 1, column 5: " + nul},
        {"in_a_quoted_scalar", "a: \"\u00e9\0\"\n"s, "t: line 1, column 6: " + nul},
        {"in_a_comment", "a: 1 # c\0\nb: 2\n"s, "t: line 1, column 9: " + nul},
        {"at_the_end", "a: 1\n\0"s, "t: line 2, column 1: " + nul},
        {"before_bad_utf8", "a: \0\nb: \xff\n"s, "t: line 1, column 4: " + nul},
        {"after_bad_utf8", "a: \xff\nb: \0\n"s, "t: line 1, column 4: the text is not valid UTF-8"},
        // Lines end as YAML ends them: CR LF, LF, or CR alone.
        {"after_cr_line_ends", "a: 1\rb: 2\rc: \0\r"s, "t: line 3, column 4: " + nul},
        {"after_crlf_line_ends", "a: 1\r\nb: 2\r\nc: \0\r\n"s, "t: line 3, column 4: " + nul},
        {"bad_utf8_after_cr", "a: 1\r\r\nb: \xc3\x28\n"s, "t: line 3, column 4: the text is not valid UTF-8"},
        // A later %YAML 1.2 directive makes NEL text again, as it is in YAML 1.2.
        {"after_a_nel_under_yaml_1_2_after_yaml_1_1", "%YAML 1.1\n--- a\n...\n%YAML 1.2\n--- \"x\u0085y\"\n\0\n"s,
         "t: line 6, column 1: " + nul},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_of(row.text), row.error) << row.name;
        const auto documents = yaml_stream_to_json(row.text);
        ASSERT_FALSE(documents.ok()) << row.name;
        EXPECT_EQ(documents.error().problem, YamlProblem::Invalid) << row.name;
    }
    // The escape \0 in a double-quoted scalar is YAML: it writes a NUL character.
    EXPECT_EQ(value_of("\"x\\0y\""), json("x\0y"s));
}

// A limit or a repeated key ends the read where it is written: the fault that
// closes each text below lies beyond, and is never reached.
TEST(YamlStream, BreachesStopTheReadWhereTheyAreWritten) {
    const YamlLimits limits{.max_values = 20'000};
    const std::string unread = "\n- [unclosed\n";
    std::string items = "[";
    for (int i = 0; i < 30'000; ++i) items += "1,\n";
    std::string repeated_key = "{";
    for (int i = 0; i < 1'000; ++i) repeated_key += "a: 1, ";
    std::string documents;
    for (int i = 0; i < 30'000; ++i) documents += "---\n";
    std::string repeated_block_key;
    for (int i = 0; i < 1'000; ++i) repeated_block_key += "k: v\n";
    const std::string values = "t: the documents hold more than 20000 values (an alias counts each time it is used)";
    const testing::ErrorRow rows[] = {
        {"values_in_a_list", items + unread, values},
        {"values_through_aliases", billion_laughs() + unread, values},
        {"empty_documents", documents + unread, values},
        {"repeated_flow_key", repeated_key + unread, "t: line 1, column 8: duplicate key `a` in a mapping"},
        {"repeated_block_key", repeated_block_key + unread, "t: line 2, column 1: duplicate key `k` in a mapping"},
        {"key_that_is_a_list", "{[a]: 1" + unread,
         "t: line 1, column 2: a mapping key must be a scalar, not a list or a mapping"},
        {"alias_to_itself", "&a [*a, " + unread, "t: line 1, column 1: the nesting is deeper than 128 levels"},
    };
    for (const auto& row : rows) EXPECT_EQ(error_of(row.text, limits), row.error) << row.name;
}

// The library holds every token of a long line until the line ends, so a
// text is read only up to a long line's limit. A fault found well before the
// cut stands; one the cut may have made (a key read short) does not.
TEST(YamlStream, LongLinesAreReadOnlyUpToTheirLimit) {
    const std::size_t limit = kYamlMaxLineBytes;
    std::string ones = "a: 1\nb: [";
    while (ones.size() < 2 * limit) ones += "1,";
    std::string repeated_key = "{a: 1";
    while (repeated_key.size() < 2 * limit) repeated_key += ", a: 1";
    // Distinct keys up to the cut, which falls inside a key that then reads as the first one.
    std::string cut_key = "{k: 1";
    for (int i = 0; cut_key.size() < limit - 20; ++i) cut_key += fmt::format(", k{}: 1", i);
    cut_key += ", " + std::string(limit - cut_key.size() - 3, ' ') + "k" + std::string(limit, 'x') + ": 2}";
    const std::string too_long = "the line is longer than 524288 bytes; break it across lines";
    const testing::ErrorRow rows[] = {
        {"values_on_one_line", ones,
         "t: the documents hold more than 200000 values (an alias counts each time it is used)"},
        {"repeated_key_on_one_line", repeated_key, "t: line 1, column 8: duplicate key `a` in a mapping"},
        {"one_long_scalar", "a: 1\nb: " + std::string(limit, 'x') + "\n", "t: line 2, column 1: " + too_long},
        {"key_cut_short", cut_key, "t: line 1, column 1: " + too_long},
        {"long_line_of_an_invalid_text", "a: [1\n" + std::string(limit + 1, 'x'), "t: line 2, column 1: " + too_long},
    };
    for (const auto& row : rows) EXPECT_EQ(error_of(row.text), row.error) << row.name;
    EXPECT_EQ(error_of(std::string(limit, 'x') + "\n"), "");
    // A line is what the library reads as one: under YAML 1.1 a NEL ends it too.
    const YamlLimits short_lines{.read = {.line_bytes = 64}};
    const std::string words = repeated("a word\u0085", 20) + "\n";
    EXPECT_EQ(error_of("%YAML 1.1\n--- " + words, short_lines), "");
    EXPECT_EQ(error_of("%YAML 1.2\n--- " + words, short_lines),
              "t: line 2, column 1: the line is longer than 64 bytes; break it across lines");
}

// Texts that make the YAML library hold back every token it reads are
// refused once it would hold more than its memory allows, where what it
// holds begins: the read never reaches the unclosed quote at their end,
// which the library would otherwise report after holding the whole text.
TEST(YamlStream, ReadingPastTheLibrarysMemoryIsRefusedWhereWhatItHoldsBegins) {
    const YamlLimits limits{.read = {.library_bytes = std::size_t{1} << 20}};
    const std::string unread = "\n\"unclosed\n";
    const std::string items = repeated("  x,\n", 20'000) + "]\n";
    const std::string refused =
        "reading on from here takes the YAML library more than 1 MiB of memory; write long or deeply nested flow "
        "collections as block collections";
    const testing::ErrorRow rows[] = {
        {"nested_lists", repeated(std::string(50, '[') + "\n", 400) + unread, "t: line 1, column 1: " + refused},
        {"nested_lists_one_per_line", repeated("[\n", 20'000) + unread, "t: line 1, column 1: " + refused},
        {"nested_mappings", repeated(std::string(50, '{') + "\n", 400) + unread, "t: line 1, column 1: " + refused},
        {"quoted_scalars", repeated("\"a\"\n", 20'000) + unread, "t: line 1, column 1: " + refused},
        {"empty_lists", repeated("[]\n", 20'000) + unread, "t: line 1, column 1: " + refused},
        {"anchors", repeated("&a\n", 20'000) + unread, "t: line 1, column 1: " + refused},
        {"items_without_commas", "[ \"a\"\n" + repeated("  \"b\"\n", 20'000) + unread,
         "t: line 1, column 1: " + refused},
        {"anchored_list", "- a\n- &a [\n" + items + unread, "t: line 2, column 3: " + refused},
        {"anchored_list_after_a_byte_order_mark", "\xEF\xBB\xBF- &a [\n" + items + unread,
         "t: line 1, column 4: " + refused},
        {"anchored_list_after_a_quote_in_a_block_scalar", "&m key: |\n  \"quoted text\nk2:\n  &a [\n" + items + unread,
         "t: line 4, column 3: " + refused},
        // Under YAML 1.1 NEL, LS and PS end lines too.
        {"anchored_list_after_nel_ls_and_ps_under_yaml_1_1",
         "%YAML 1.1\n---\u0085# c\u2028- a\u2029- &a [\n" + items + unread, "t: line 5, column 3: " + refused},
        {"anchored_list_after_nel_under_yaml_1_2", "%YAML 1.2\n---\n- a\u0085b\n- &a [\n" + items + unread,
         "t: line 4, column 3: " + refused},
        // A warning is no fault, even when its quoted line looks like one.
        {"anchored_list_after_a_warning", "%FOO: error: x\n- &a [\n" + items + unread,
         "t: line 2, column 3: " + refused},
    };
    for (const auto& row : rows) EXPECT_EQ(error_of(row.text, limits), row.error) << row.name;
}

// A fault the library or the reader meets before what the library holds
// comes first.
TEST(YamlStream, AFaultBeforeWhatTheLibraryHoldsComesFirst) {
    const YamlLimits limits{.read = {.library_bytes = std::size_t{1} << 20}};
    const std::string held = "- &a [\n" + repeated("  x,\n", 20'000) + "  ]\n";
    const testing::ErrorRow rows[] = {
        {"unknown_escape", "- \"a\\q\"\n" + held, "t: line 1, column 5: invalid escape 'q' in double-quoted string"},
        {"unknown_alias", "- *nope\n" + held, "t: line 1, column 3: no anchor `nope` comes before this alias"},
        {"nested_key", "- a: b: c\n" + held, "t: line 1, column 7: invalid nested block mapping on the same line"},
    };
    for (const auto& row : rows) EXPECT_EQ(error_of(row.text, limits), row.error) << row.name;
}

// Valid texts read as they are, whatever they look like, as long as the
// library holds little of them.
TEST(YamlStream, ValidTextsAreRead) {
    const std::string keys = repeated("k: v\n", 1) + [] {
        std::string text;
        for (int i = 0; i < 25'000; ++i) text += fmt::format("k{}: v{}\n", i, i);
        return text;
    }();
    const struct {
        const char* name;
        std::string text;
        std::size_t members;  // of the first document's root
    } rows[] = {
        {"plain_continuation_with_a_tag_and_a_bracket",
         "description: See the logo\n  ![logo](https://example.com/logo.png)\n" + keys, 25'002},
        {"explicit_key_then_a_flow_list", "? a\n: b\nc: [\n" + repeated("  x,\n", 60'000) + "  ]\n", 2},
        {"block_scalar_that_looks_like_an_anchored_list", "script: |2\n  &x [y\n" + keys, 25'002},
        {"anchored_list_at_the_end_of_a_flow_list", "[\n" + repeated("  x,\n", 60'000) + "  a, &x [ c,\n  d ]\n]\n",
         60'002},
        {"line_and_paragraph_separators_and_nel", "a: x\u2028y\u2029z\u0085w\n" + keys, 25'002},
        {"tag_directive_lookalikes_in_a_root_scalar", "--- a\n" + repeated("%TAG !t! x\n", 101), 0},
        {"tag_directive_lookalikes_in_a_root_block_scalar", "--- |\n" + repeated("%TAG !t! x\n", 101), 0},
        {"a_plain_scalar_of_commas_and_colons", "k: a\n  [b\n" + repeated("  x" + repeated(",:", 500) + "x\n", 1'000),
         1},
    };
    for (const auto& row : rows) {
        const auto documents = yaml_stream_to_json(row.text);
        ASSERT_TRUE(documents.ok()) << row.name << ": " << documents.error().message();
        ASSERT_EQ(documents->size(), 1u) << row.name;
        EXPECT_EQ(documents->front().size(), row.members == 0 ? 1 : row.members) << row.name;
    }
}

// The library compares each %TAG directive with all those before it, so the
// directives before one document are capped where the library reads
// directives: at the start, after a document's end marker, and after the
// content of a YAML 1.1 document, on the lines the version asks for (NEL, LS
// and PS end them too under 1.1), but not inside a scalar. What comes before
// the directive past the cap is read first: a fault of its own comes first.
TEST(YamlStream, TagDirectivesBeforeADocumentAreCapped) {
    std::string tags;  // kYamlMaxTagDirectives of them
    for (std::size_t i = 0; i < kYamlMaxTagDirectives; ++i) tags += fmt::format("%TAG !t{}! tag:x,{}:\n", i, i);
    const std::string one_more = "%TAG !u! tag:u:\n";
    std::string joined_by_nel;  // one more than the cap, on one line but for NEL
    for (std::size_t i = 0; i <= kYamlMaxTagDirectives; ++i) joined_by_nel += fmt::format("%TAG !t{}! x\u0085", i);
    joined_by_nel += "\n--- a\n";
    const auto refused_at = [](std::size_t line) {
        return fmt::format("t: line {}, column 1: more than 100 %TAG directives before a document", line);
    };
    const testing::ErrorRow rows[] = {
        {"as_many_as_the_cap_before_each_document", tags + "--- a\n...\n" + tags + "--- b\n", ""},
        {"one_more_at_the_start", tags + one_more + "--- a\n", refused_at(101)},
        {"one_more_after_a_document_end", "--- a\n...\n# c\n" + tags + one_more + "--- b\n", refused_at(104)},
        {"one_more_after_a_yaml_1_1_document", "%YAML 1.1\n--- a\n" + tags + one_more + "--- b\n", refused_at(103)},
        {"one_more_after_a_yaml_1_1_root_flow_list", "%YAML 1.1\n--- [a]\n" + tags + one_more + "--- b\n",
         refused_at(103)},
        {"one_more_after_a_yaml_1_1_root_block_scalar_indented_on_its_second_line",
         "%YAML 1.1\n--- |\nx\n  y\n" + tags + one_more + "--- b\n", refused_at(105)},
        // Under 1.1 the library reads a document marker after LS in a quoted scalar as text.
        {"joined_by_nel_after_a_yaml_1_2_line_in_a_quoted_scalar",
         "%YAML 1.1\n--- a\n...\n--- \"x\u2028...\u2028%YAML 1.2\u2028y\"\n...\n" + joined_by_nel, refused_at(109)},
        // The version as the library reads it: digits, a dot and digits.
        {"joined_by_nel_under_yaml_1_1", "%YAML 1.1\n" + joined_by_nel, refused_at(102)},
        {"joined_by_nel_under_yaml_01_1", "%YAML 01.1\n" + joined_by_nel, refused_at(102)},
        {"joined_by_nel_under_yaml_1_01", "%YAML\t1.01 # c\n" + joined_by_nel, refused_at(102)},
        {"joined_by_nel_under_yaml_1_2", "%YAML 1.2\n" + joined_by_nel,
         "t: line 2, column 12: garbage after tag directive"},
        // The first fault in reading order comes first.
        {"after_a_duplicate_tag_directive", "%TAG !a! tag:a\n%TAG !a! tag:b\n" + tags + "--- a\n",
         "t: line 2, column 6: duplicate tag directive"},
        {"after_a_duplicate_yaml_directive", "%YAML 1.2\n%YAML 1.2\n" + tags + one_more + "--- a\n",
         "t: line 2, column 7: duplicate version directive"},
        {"after_a_duplicate_key", "a: 1\na: 2\n...\n" + tags + tags + "--- b\n",
         "t: line 2, column 1: duplicate key `a` in a mapping"},
        // Lines that only look like directives.
        {"in_a_quoted_scalar", "\"a\n" + tags + tags + "\"\n", ""},
        {"in_a_yaml_1_1_root_block_scalar", "%YAML 1.1\n--- |\n" + tags + tags + "--- b\n", ""},
        {"in_a_yaml_1_1_root_quoted_scalar", "%YAML 1.1\n--- 'a\n" + tags + tags + "'\n", ""},
        {"in_an_anchored_yaml_1_1_root_quoted_scalar", "%YAML 1.1\n--- &a 'x\n" + tags + one_more + "'\n", ""},
        {"in_a_yaml_1_1_root_quoted_scalar_after_a_quote_written_twice",
         "%YAML 1.1\n--- 'a''b\n" + tags + one_more + "'\n", ""},
        {"in_a_quoted_scalar_in_a_yaml_1_1_root_flow_list", "%YAML 1.1\n--- [a, \"b\n" + tags + tags + "\"]\n", ""},
        {"after_a_byte_order_mark_past_the_start",
         "--- a\n...\n\xEF\xBB\xBF" + repeated("%TAG !t! x\n", 101) + "--- b\n", ""},
        {"without_a_blank_after_the_name", repeated("%TAG\n", 101) + "--- a\n", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(error_of(row.text), row.error) << row.name;
}

// Counts what the reader tells; refuses the node it is told at `refuse_at`.
struct CountingWatcher final : YamlNodeWatcher {
    std::size_t visits = 0;
    std::size_t leaves = 0;
    std::size_t refuse_at = 0;

    Result<void, YamlError> visit(const YamlNode& node) override {
        if (++visits == refuse_at) return Err{YamlError{YamlProblem::Refused, node.mark, "enough"}};
        return {};
    }
    Result<void, YamlError> leave(const YamlNode&) override {
        ++leaves;
        return {};
    }
};

TEST(YamlStream, WatcherIsToldEachUseOfANodeAndStopsTheRead) {
    CountingWatcher watcher;
    // The root, a, the list, 1, 2, b, and the list again with 1 and 2.
    ASSERT_TRUE(parse_yaml_stream("a: &x [1, 2]\nb: *x\n", {}, &watcher).ok());
    EXPECT_EQ(watcher.visits, 9u);
    EXPECT_EQ(watcher.leaves, 3u);

    CountingWatcher stopping;
    stopping.refuse_at = 3;
    const auto stopped = parse_yaml_stream("[1, 2, 3, 4]\n--- [unclosed\n", {}, &stopping);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message(), "line 1, column 5: enough");
    EXPECT_EQ(stopping.visits, 3u);

    // A text read again (here, without a stand-in for a block scalar that
    // turns out to stand in a flow list): the nodes before are told once.
    CountingWatcher again;
    ASSERT_FALSE(parse_yaml_stream("k0: [a,\n  b: |\n  ]\n", {}, &again).ok());
    // The root, k0, the list, a, the mapping of b, and b.
    EXPECT_EQ(again.visits, 6u);

    // Read again without the lines of text that a quoted scalar holds.
    CountingWatcher without;
    ASSERT_TRUE(parse_yaml_stream("k0: [a, \"b\n c:\n     |\n   d\",\n   e]\n", {}, &without).ok());
    // The root, k0, the list, a, the quoted scalar, and e.
    EXPECT_EQ(without.visits, 6u);
}

// The count behind every reader's bounds: a mapping's keys are text but not
// values (also after a key that is a list), a use of an alias counts all it
// names again, and an explicit tag counts whole, however short its handle.
TEST(YamlNodeCount, CountsEachUseOfValuesAndText) {
    const struct {
        const char* name;
        std::string text;
        std::size_t values;      // the values the text produces
        std::size_t text_bytes;  // the bytes of text it produces
    } rows[] = {
        {"keys", "{ab: 1, c: 2}\n", 3, 5},
        {"aliases", "a: &x [1, 22]\nb: *x\n", 7, 8},
        {"list_key", "? [a, b]\n: c\n", 4, 3},
        {"tag_handle", "%TAG !e! tag:example.com,2024:\n--- !e!x [a]\n", 2, 23},
        {"empty_documents", "---\n---\n", 2, 0},
    };
    const auto error_with = [](const std::string& text, YamlCountBounds bounds) {
        YamlNodeCount count(bounds);
        const auto stream = parse_yaml_stream(text, {}, &count);
        return stream.ok() ? std::string() : stream.error().message();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(error_with(row.text, {.max_values = row.values, .max_text_bytes = row.text_bytes}), "");
        EXPECT_EQ(error_with(row.text, {.max_values = row.values - 1, .max_text_bytes = row.text_bytes}),
                  fmt::format("the documents hold more than {} values (an alias counts each time it is used)",
                              row.values - 1));
        if (row.text_bytes == 0) continue;
        EXPECT_EQ(error_with(row.text, {.max_values = row.values, .max_text_bytes = row.text_bytes - 1}),
                  fmt::format("the documents hold more than {} bytes of text (an alias counts each time it is used)",
                              row.text_bytes - 1));
    }
}

TEST(YamlStream, ManifestReaderRefusesYamlProblemsWithItsLabel) {
    EXPECT_EQ(testing::read_error("a: 1\na: 2\n"), "m.yaml: line 2, column 1: duplicate key `a` in a mapping");
    EXPECT_EQ(testing::read_error(billion_laughs()),
              "m.yaml: the documents hold more than 200000 values (an alias counts each time it is used)");
}

}  // namespace
}  // namespace pelox
