/*
 * Checks that KindObjectList gives back the JSON objects it holds unchanged, and reads their name
 * and metadata id. It also checks that the list sorts in the same order as the free sort
 * functions, keeps equal objects apart on replace, and reorders index runs. Objects go in by
 * constructor or push_back and come out through at or take_all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kind_object_list.hpp"
#include "sort_keys.hpp"

namespace pelox {
namespace {

using nlohmann::json;

// Builds a minimal kind object with metadata.facet set. Name and id are set only when not null, so
// passing nullptr leaves that member out.
json object_named(const json& name, const json& id, const char* facet = "f") {
    json object = {{"apiVersion", "v1"}, {"kind", "Thing"}, {"metadata", {{"facet", facet}}}, {"spec", json::object()}};
    if (!name.is_null()) object["metadata"]["name"] = name;
    if (!id.is_null()) object["metadata"]["id"] = id;
    return object;
}

TEST(KindObjectList, ObjectsComeBackAsTheyWentIn) {
    const std::vector<json> objects = {
        object_named("web", 3),
        object_named(nullptr, nullptr),
        {{"metadata", {{"name", "caf\xc3\xa9 \xff"}}},
         {"spec", {{"numbers", {0, -3, 1.5, -0.0, 0.1, 1e300, 18446744073709551615ull, -9223372036854775807ll - 1}}}},
         {"status", {{"nested", {{"a", json::array({json::object(), json::array(), nullptr, true, false, ""})}}}}}},
        json::object(),
    };
    KindObjectList list(objects);
    ASSERT_EQ(list.size(), objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.at(i), objects[i]);
        // Dumps are compared too, because JSON equality can treat numbers of different kinds, or a
        // negative zero, as equal while their text differs. The replace handler keeps dump from
        // throwing on the third object's invalid UTF-8 bytes.
        EXPECT_EQ(list.at(i).dump(2, ' ', false, json::error_handler_t::replace),
                  objects[i].dump(2, ' ', false, json::error_handler_t::replace));
    }
    EXPECT_EQ(list.key_text(0), "web");
    EXPECT_EQ(list.key_text(1), "");
    EXPECT_EQ(list.metadata_id(0), 3u);
    EXPECT_EQ(list.metadata_id(1), std::nullopt);
    // take_all hands back every object in order and leaves the list empty.
    EXPECT_EQ(list.take_all(), objects);
    EXPECT_TRUE(list.empty());
}

TEST(KindObjectList, SortsAsTheObjectSortsDo) {
    // Byte order of names, a missing id before any id, equal keys kept in
    // their order (told apart by the facet member).
    const std::vector<json> objects = {
        object_named("b", 2, "1"),       object_named("a", nullptr, "2"), object_named("\xc3\xa9", 1, "3"),
        object_named("a", 10, "4"),      object_named("a", 9, "5"),       object_named(nullptr, 1, "6"),
        object_named("a", nullptr, "7"), object_named(5, 1, "8"),         object_named("a", -1, "9"),
        object_named("B", 1, "10"),      object_named("a", 9, "11"),
    };
    std::vector<json> expected = objects;
    sort_kind_objects_by_name(expected);
    KindObjectList by_name(objects);
    by_name.sort_by_key_and_id();
    EXPECT_EQ(by_name.take_all(), expected);

    expected = objects;
    sort_kind_objects_by_facet(expected);
    // This list takes the facet path as its key and is filled one push_back at a time. It must
    // still match sort_kind_objects_by_facet.
    KindObjectList by_facet("metadata.facet");
    for (const json& object : objects) by_facet.push_back(object);
    by_facet.sort_by_key_and_id();
    EXPECT_EQ(by_facet.take_all(), expected);
}

TEST(KindObjectList, AlikeObjectsShareTheirBytesAndStayApart) {
    const json empty = object_named(nullptr, nullptr);
    const json named = object_named("x", 1);
    KindObjectList list;
    for (const json& object : {empty, empty, named, empty, empty}) list.push_back(object);
    // Slots 0, 1, 3 and 4 held equal objects. Replacing slot 1 must leave slots 0 and 3 untouched.
    list.replace(1, named);
    list.replace(4, object_named("y", 2));
    EXPECT_EQ(list.take_all(), (std::vector<json>{empty, named, named, empty, object_named("y", 2)}));
}

TEST(KindObjectList, RunsArrangedInTheirOrderKeepTheirOwnOrder) {
    // Objects 0..6 as runs in list order; each case gives the runs in the
    // wanted order (empty runs included) and the object numbers it yields.
    const struct {
        // Runs are half-open index ranges: {0, 7} covers objects 0 to 6 and {3, 3} is empty. In
        // the third case, {4,5} yields 4, {6,7} yields 6, {0,3} yields 0, 1, 2, {5,6} yields 5 and
        // {3,4} yields 3.
        std::vector<IndexRange> runs;
        std::vector<int> order;
    } cases[] = {
        {{{0, 7}}, {0, 1, 2, 3, 4, 5, 6}},
        {{{5, 7}, {0, 2}, {2, 5}}, {5, 6, 0, 1, 2, 3, 4}},
        {{{4, 5}, {3, 3}, {6, 7}, {0, 3}, {5, 6}, {3, 4}}, {4, 6, 0, 1, 2, 5, 3}},
        {{{6, 7}, {5, 6}, {4, 5}, {3, 4}, {2, 3}, {1, 2}, {0, 1}, {0, 0}}, {6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        KindObjectList list("metadata.facet");
        // Each object's name is its index, so the order after arrange_runs reads back as numbers.
        for (int i = 0; i < 7; ++i) list.push_back(object_named(i, nullptr));
        list.arrange_runs(c.runs);
        std::vector<int> order;
        for (const json& object : list.take_all()) order.push_back(object["metadata"]["name"].get<int>());
        EXPECT_EQ(order, c.order);
    }
}

}  // namespace
}  // namespace pelox
