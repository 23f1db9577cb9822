// What the compliance suite does not reach: our error texts, hostile nesting,
// deep and large documents, number comparisons across representations.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jsonpath.hpp"

namespace {

using nlohmann::json;

json run(const std::string& query, const json& doc) {
    const auto q = pelox::jsonpath_parse(query);
    EXPECT_TRUE(q.ok()) << query << ": " << (q.ok() ? "" : q.error());
    json out = json::array();
    if (!q.ok()) return out;
    for (const json* n : pelox::jsonpath_evaluate(*q, doc)) out.push_back(*n);
    return out;
}

std::string parse_error(const std::string& query) {
    const auto q = pelox::jsonpath_parse(query);
    return q.ok() ? "<parsed>" : q.error();
}

TEST(JsonPathParseErrors, DescribeTheProblemAndWhereItIs) {
    const struct {
        std::string query;
        std::string error;
    } cases[] = {
        {"", "a query must start with '$' at position 1"},
        {" $", "a query must start with '$' at position 1"},
        {"$ ", "white space at the end of the query at position 2"},
        {"$.a b", "expected '.', '[' or the end of the query, found 'b' at position 5"},
        {"$.", "expected a member name or '*' after '.', found the end of the query at position 3"},
        {"$..", "expected a member name, '*' or '[' after '..', found the end of the query at position 4"},
        {"$[1", "expected ',' or ']', found the end of the query at position 4"},
        {"$[01]", "an integer must not have leading zeros at position 3"},
        {"$[-0]", "-0 is not a valid index or slice bound at position 3"},
        {"$[9007199254740992]",
         "integer out of range (indices and slice bounds must lie within "
         "-9007199254740991..9007199254740991) at position 3"},
        {"$['abc", "unterminated string literal at position 3"},
        {"$['\\x']", "invalid escape sequence '\\x' at position 4"},
        {"$['\\uD800']", "high surrogate in \\u escape without a low surrogate after it at position 4"},
        {"$['\\uDC00']", "unpaired low surrogate in \\u escape at position 4"},
        {"$[\"a\tb\"]", "control character U+0009 in a string literal (write it as an escape) at position 5"},
        {"$[?1]", "a literal on its own is not a test; compare it with something at position 4"},
        {"$[?length(@)]", "the result of length() is a value and must be compared at position 4"},
        {"$[?match(@,'a') == true]", "the result of match() is a logical value and cannot be compared at position 4"},
        {"$[?@.* == 1]",
         "only a singular query (single names and indices, no blanks inside brackets) can be compared "
         "at position 4"},
        {"$[?@[ 0 ] == 1]",
         "only a singular query (single names and indices, no blanks inside brackets) can be compared "
         "at position 4"},
        {"$[?foo(@)]", "unknown function 'foo' at position 4"},
        {"$[?count(1) == 1]", "argument 1 of count() must be a query at position 10"},
        {"$[?length((@.a)) == 1]", "argument 1 of length() must be a value, not a logical expression at position 11"},
        {"$[?length(@, @) == 1]", "length() takes 1 argument, not 2 at position 4"},
        {"$[?@ == True]", "expected a query, a literal or a function call, found 'T' at position 9"},
        {"$[?(@.a]", "expected ')', found ']' at position 8"},
        // Positions count characters, not bytes.
        {"$.☺☺ x", "expected '.', '[' or the end of the query, found 'x' at position 6"},
        {"$[☺]", "expected a selector (name, '*', index, slice or '?' filter), found '☺' at position 3"},
        {"$['\xff']", "the query is not valid UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.query), c.error) << c.query;
}

// Builds "$[?" + "(" * n + "@" + ")" * n + "]" and the like.
std::string nested(const std::string& open, const std::string& middle, const std::string& close, int n) {
    std::string s = "$[?";
    for (int i = 0; i < n; ++i) s += open;
    s += middle;
    for (int i = 0; i < n; ++i) s += close;
    return s + "]";
}

TEST(JsonPathNesting, IsBoundedWithAClearError) {
    const std::string limit = "the query nests filters, parentheses or function calls more than 256 levels deep";
    const json doc = json::array({1, 2});

    // Within the limit the query works.
    EXPECT_EQ(run(nested("(", "@ == 1", ")", 200), doc), json::array({1}));
    EXPECT_EQ(run(nested("!(", "@ == 1", ")", 101), doc), json::array({2}));
    json nested_arrays = 1;
    for (int i = 0; i < 251; ++i) nested_arrays = json::array({nested_arrays});  // 1 at depth 251
    EXPECT_EQ(run(nested("@[?", "@ == 1", "]", 250), nested_arrays).size(), 1u);
    EXPECT_EQ(run(nested("@[?", "@ == 2", "]", 250), nested_arrays).size(), 0u);

    // Far beyond it, every nesting construct fails cleanly instead of
    // exhausting the stack.
    const int deep = 100000;
    for (const std::string& query : {
             nested("(", "@", ")", deep),
             nested("!(", "@", ")", deep),
             nested("length(", "@", ")", deep),
             nested("@[?", "@", "]", deep),
         }) {
        const std::string error = parse_error(query);
        EXPECT_EQ(error.substr(0, limit.size()), limit);
    }
}

// 100000 arrays nested in one another with an object at the bottom. Built
// by moves: copying or printing such a value would itself recurse.
json deep_document(int depth, int leaf) {
    json doc = {{"leaf", leaf}};
    for (int i = 0; i < depth; ++i) {
        json outer = json::array();
        outer.push_back(std::move(doc));
        doc = std::move(outer);
    }
    return doc;
}

std::size_t count_selected(const std::string& query, const json& doc) {
    const auto q = pelox::jsonpath_parse(query);
    EXPECT_TRUE(q.ok()) << query;
    return q.ok() ? pelox::jsonpath_evaluate(*q, doc).size() : 0;
}

TEST(JsonPathDeepDocuments, AreWalkedWithoutRecursion) {
    const int depth = 100000;
    const json doc = deep_document(depth, 7);
    EXPECT_EQ(run("$..leaf", doc), json::array({7}));
    EXPECT_EQ(run("$..[?@.leaf == 7].leaf", doc), json::array({7}));
    EXPECT_EQ(count_selected("$..*", doc), static_cast<std::size_t>(depth + 1));

    // Deep equality of two deep values.
    json pair = json::object();
    pair["a"] = deep_document(depth, 7);
    pair["b"] = deep_document(depth, 7);
    EXPECT_EQ(count_selected("$[?@ == $.b]", pair), 2u);
    pair["b"] = deep_document(depth, 8);
    EXPECT_EQ(count_selected("$[?@ == $.b]", pair), 1u);
}

TEST(JsonPathLargeDocuments, FilterEveryNode) {
    json items = json::array();
    for (int i = 0; i < 100000; ++i) {
        items.push_back({{"name", "item-" + std::to_string(i)}, {"n", i}, {"even", i % 2 == 0}});
    }
    const json doc = {{"items", items}};
    EXPECT_EQ(run("$.items[?@.n >= 99998].name", doc), json::array({"item-99998", "item-99999"}));
    EXPECT_EQ(run("$.items[?@.even == true && match(@.name, 'item-9999[0-9]')].n", doc),
              json::array({99990, 99992, 99994, 99996, 99998}));
    EXPECT_EQ(run("$.items[-1:].n", doc), json::array({99999}));
    EXPECT_EQ(run("$[?count(@[*]) == 100000]", doc).size(), 1u);
}

TEST(JsonPathComparison, NumbersCompareByValueAcrossRepresentations) {
    const json doc = {
        {"i", 1},
        {"f", 1.0},
        {"u", std::uint64_t{18446744073709551615u}},
        {"neg", -1},
        {"big", 9007199254740993},     // 2^53 + 1: not representable as a double
        {"bigf", 9007199254740992.0},  // 2^53
    };
    const struct {
        std::string filter;
        bool selected;
    } cases[] = {
        {"@.i == @.f", true},
        {"@.i == 1.0", true},
        {"@.f == 1", true},
        {"@.u > @.neg", true},
        {"@.neg < @.u", true},
        {"@.u == 18446744073709551615", true},
        {"@.u > 1e19", true},
        {"@.u > 1e20", false},
        {"@.big == @.bigf", false},
        {"@.big > @.bigf", true},
        {"@.i < 1e400", true},
        {"-1e400 < @.neg", true},
        {"@.i == '1'", false},
        {"@.missing == @.also_missing", true},
        {"@.missing != 1", true},
        {"@.missing <= @.also_missing", true},
        {"@.missing < @.also_missing", false},
    };
    for (const auto& c : cases) {
        const json got = run("$[?" + c.filter + "]", json::array({doc}));
        EXPECT_EQ(got.size(), c.selected ? 1u : 0u) << c.filter;
    }
}

TEST(JsonPathEvaluate, NodesPointIntoTheDocument) {
    const json doc = {{"a", {{"b", 1}}}};
    const auto q = pelox::jsonpath_parse("$.a.b");
    ASSERT_TRUE(q.ok());
    const auto nodes = pelox::jsonpath_evaluate(*q, doc);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0], &doc["a"]["b"]);
    // A parsed query can be used on other documents.
    EXPECT_TRUE(pelox::jsonpath_evaluate(*q, json::array()).empty());
}

}  // namespace

TEST(JsonPathSplitsOverMemberItems, OnlyQueriesThatLookAtOneItemAtATime) {
    const struct {
        const char* query;
        bool splits;
    } cases[] = {
        {"$.items[*].metadata.name", true},
        {"$.items.*", true},
        {"$['items'][?@.a == 1].b", true},
        {"$.items[?length(@.a) > 1 && @.b]..c", true},
        {"$.items[?@.a[?@.b == 1]]", true},
        {"$.items", false},
        {"$", false},
        {"$.kind", false},
        {"$.other[*].a", false},
        {"$.items[0].a", false},
        {"$.items[-1:]", false},
        {"$.items[*, *]", false},
        {"$.items[*, 0]", false},
        {"$.items..name", false},
        {"$..items[*]", false},
        {"$[*].items", false},
        {"$.items[?@.a == $.items[0].a]", false},
        {"$.items[*][?@.a == $.kind]", false},
        {"$.items[?@.a[?@.b == $.c]]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto query = pelox::jsonpath_parse(c.query);
        ASSERT_TRUE(query.ok()) << query.error();
        EXPECT_EQ(pelox::jsonpath_splits_over_member_items(*query, "items"), c.splits);
    }
}
