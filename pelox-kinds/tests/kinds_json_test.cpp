/*
 * Pins down the JSON helpers shared by the kind code. These are dotted path lookups, object id
 * parsing, building objects without absent members, value equality that keeps number kinds apart,
 * and the name-and-id sort keys and finders. The cursor functions that step through secret data
 * entries and string lists are covered too, along with the error shortcuts. Most tests compare a
 * helper's result with a small hand-written document.
 */
#include "json_access.hpp"
#include "kinds_errors.hpp"
#include "kinds_steps.hpp"
#include "sort_keys.hpp"

#include <gtest/gtest.h>

namespace pelox {
namespace {

using nlohmann::json;

TEST(KindsJson, PathLookups) {
    // Paths are dot-separated keys. An empty segment, as in "a..b", names the key "" of the object
    // it passes through.
    const json doc = json::parse(R"({
        "metadata": {"name": null, "flag": false, "zero": 0, "empty": "", "": {"x": 1}},
        "str": "text", "a": {"": {"b": 7}}, "blank": " \u00a0 ", "padded": "  v  "})");
    EXPECT_EQ(json_path(json::parse(R"({"metadata": "x"})"), "metadata.name"), nullptr);
    // A null member counts as missing and gives nullptr, while false, 0 and "" come back as found
    // values. A path that runs through a string or a non-object also gives nullptr.
    EXPECT_EQ(json_path(doc, "metadata.name"), nullptr);
    EXPECT_EQ(*json_path(doc, "metadata.flag"), json(false));
    EXPECT_EQ(*json_path(doc, "metadata.zero"), json(0));
    EXPECT_EQ(*json_path(doc, "metadata.empty"), json(""));
    EXPECT_EQ(*json_path(doc, "a..b"), json(7));
    EXPECT_EQ(*json_path(doc, "metadata..x"), json(1));
    EXPECT_EQ(json_path(doc, "str.x"), nullptr);
    EXPECT_EQ(json_path(doc, "missing"), nullptr);

    EXPECT_EQ(json_path_str(doc, "str"), "text");
    EXPECT_EQ(json_path_str(doc, "metadata.zero"), std::nullopt);
    EXPECT_EQ(json_path_trimmed_string(doc, "padded"), json("v"));
    // A text of spaces and a no-break space trims to nothing and gives nullopt, so trimming covers
    // more than ASCII blanks. A non-string also gives nullopt.
    EXPECT_EQ(json_path_trimmed_string(doc, "blank"), std::nullopt);
    EXPECT_EQ(json_path_trimmed_string(doc, "metadata.zero"), std::nullopt);
    EXPECT_EQ(json_path_string_or_empty(doc, "missing"), "");
    EXPECT_EQ(json_path_cloned(doc, "a"), json::parse(R"({"": {"b": 7}})"));

    // json_index returns a null value rather than a pointer, so lookups chain through missing
    // members and arrays without checks.
    EXPECT_TRUE(json_index(doc, "missing").is_null());
    EXPECT_TRUE(json_index(json::array({1}), "x").is_null());
    EXPECT_TRUE(json_index(json_index(doc, "missing"), "y").is_null());
    EXPECT_EQ(json_get(doc, "metadata") != nullptr, true);
    EXPECT_TRUE(json_get(doc, "metadata")->is_object());
    EXPECT_EQ(json_get(json(3), "x"), nullptr);
}

TEST(KindsJson, ObjectIds) {
    // Ids are non-negative whole numbers, or decimal texts with an optional leading '+'. A leading
    // space, a minus sign, any float (even 12.0), an empty text, and 18446744073709551616 (one
    // past the largest uint64) are all rejected.
    const std::pair<json, std::optional<std::uint64_t>> cases[] = {
        {json(12), 12},
        {json("12"), 12},
        {json("+12"), 12},
        {json(" 12"), std::nullopt},
        {json("-1"), std::nullopt},
        {json(-1), std::nullopt},
        {json(1.5), std::nullopt},
        {json(12.0), std::nullopt},
        {json(""), std::nullopt},
        {json("18446744073709551616"), std::nullopt},
        {json(nullptr), std::nullopt},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(json_object_id(json{{"id", id}}), expected) << id.dump();
    }
    EXPECT_EQ(json_metadata_id(json{{"metadata", {{"id", 12}}}}), 12u);
    // Unlike json_object_id, json_metadata_id takes only numeric ids, so the text "12" gives
    // nullopt.
    EXPECT_EQ(json_metadata_id(json{{"metadata", {{"id", "12"}}}}), std::nullopt);
}

TEST(KindsJson, ObjectFromFieldsLeavesOutAbsentParts) {
    // Absent, null and empty-object members are dropped, but an empty array and an empty string
    // are kept.
    const json object = json_object_from_fields({
        {"absent", std::nullopt},
        {"null", json(nullptr)},
        {"emptyObject", json::object()},
        {"emptyArray", json::array()},
        {"emptyString", json("")},
        {"value", json(1)},
    });
    EXPECT_EQ(object, json::parse(R"({"emptyArray": [], "emptyString": "", "value": 1})"));
    EXPECT_EQ(json_into_array(json(3)), json::array_t{});
    EXPECT_EQ(json_into_array(json::array({1, 2})).size(), 2u);
    EXPECT_EQ(opt_string_to_json(std::nullopt), json(nullptr));
    EXPECT_EQ(strings_to_json_array({"a", "b"}), json::array({"a", "b"}));
    EXPECT_EQ(env_map_to_json({{"A", "x"}}), json::parse(R"({"A": "x"})"));
}

TEST(KindsJson, ValueEqualityKeepsNumberKindsApart) {
    // Signed and unsigned 1 compare equal, but an integer never equals a float of the same value,
    // at any depth. The library's own == counts 1 and 1.0 as equal.
    EXPECT_TRUE(json_value_eq(json(1), json(1u)));
    EXPECT_FALSE(json_value_eq(json(1), json(1.0)));
    EXPECT_FALSE(json_value_eq(json::parse("[1]"), json::parse("[1.0]")));
    EXPECT_FALSE(json_value_eq(json::parse(R"({"a": 2})"), json::parse(R"({"a": 2.0})")));
    EXPECT_TRUE(json_value_eq(json::parse(R"({"a": [-1, 2.5, "x"]})"), json::parse(R"({"a": [-1, 2.5, "x"]})")));
    EXPECT_FALSE(json_value_eq(json::parse(R"({"a": 1})"), json::parse(R"({"b": 1})")));
    EXPECT_FALSE(json_value_eq(json("1"), json(1)));
}

TEST(SortKeys, NameIdOrder) {
    const NameIdKey a_none{"a", std::nullopt}, a1{"a", 1}, a2{"a", 2}, b_none{"b", std::nullopt}, upper_b{"B", 9};
    // A missing id sorts before any id. Names compare byte by byte, so capitals come before lower
    // case and a prefix comes before the longer name.
    EXPECT_TRUE(name_id_key_cmp(a_none, a1) < 0);
    EXPECT_TRUE(name_id_key_cmp(a1, a2) < 0);
    EXPECT_TRUE(name_id_key_cmp(a2, b_none) < 0);
    EXPECT_TRUE(name_id_key_cmp(upper_b, a_none) < 0);
    EXPECT_TRUE(name_id_key_cmp(a1, a1) == 0);
    EXPECT_TRUE(name_id_key_cmp(NameIdKey{"ab", {}}, NameIdKey{"abc", {}}) < 0);
    // Bytes above 0x7F sort after ASCII.
    EXPECT_TRUE(name_id_key_cmp(NameIdKey{"z", {}}, NameIdKey{"\xC3\xA9", {}}) < 0);

    std::vector<json> objects{
        json::parse(R"({"metadata": {"name": "b"}})"),
        json::parse(R"({"metadata": {"name": "a", "id": 2}})"),
        json::parse(R"({"metadata": {"name": "a", "id": "1"}})"),
        json::parse(R"({"metadata": {"name": "B", "id": 5}})"),
    };
    sort_kind_objects_by_name(objects);
    std::vector<std::string> order;
    for (const auto& o : objects)
        order.push_back(o["metadata"]["name"].get<std::string>() +
                        (o["metadata"].contains("id") ? o["metadata"]["id"].dump() : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"B5", "a\"1\"", "a2", "b"}));

    // json_u64_less ranks the text id "12" below the number 1, so it does not read a text id as a
    // number. metadata_facet_id_less compares the facet before the id, so facet "a" with id 9
    // comes first.
    EXPECT_TRUE(json_u64_less(json::parse(R"({"metadata": {"id": "12"}})"), json::parse(R"({"metadata": {"id": 1}})")));
    EXPECT_TRUE(name_id_less(json::parse(R"({"name": "x", "id": "3"})"), json::parse(R"({"name": "x", "id": 4})")));
    EXPECT_TRUE(metadata_facet_id_less(json::parse(R"({"metadata": {"facet": "a", "id": 9}})"),
                                       json::parse(R"({"metadata": {"facet": "b", "id": 1}})")));
    EXPECT_TRUE(four_text_less({"a", "b", "c", "d"}, {"a", "b", "c", "e"}));
    // four_text_less is a strict order: four equal texts are not less than each other.
    EXPECT_FALSE(four_text_less({"a", "b", "c", "d"}, {"a", "b", "c", "d"}));
}

TEST(SortKeys, Finders) {
    const json list = json::parse(R"([
        {"name": "alpha", "slug": "a-1", "id": 41},
        {"name": "42", "slug": "s"},
        {"name": "beta", "slug": "alpha", "id": "42"},
        {"metadata": {"name": "m", "uid": "u"}, "x": 5, "y": "first"}])");
    const auto items = json_array_items(list);
    EXPECT_EQ(find_by_name_or_slug(items, "a-1"), &list[0]);
    EXPECT_EQ(find_by_slug_or_name(items, "alpha"), &list[0]);  // the first object matches by name
    EXPECT_EQ(find_by_name_or_slug(items, "nope"), nullptr);
    EXPECT_EQ(find_by_metadata_name_or_uid(items, "u"), &list[3]);

    auto ref = [](const char* text) { return *parse_resource_ref(text); };
    // The name "42" of object 1 wins over the text id "42" of object 2, so names are tried before
    // ids. In by_id, "42" matches a text id and "+7" matches the number 7, while "x/7" matches
    // nothing.
    EXPECT_EQ(find_by_resource_ref(items, ref("42")), &list[1]);  // the name "42" comes first
    const json by_id = json::parse(R"([{"name": "x", "id": 7}, {"name": "y", "id": "42"}])");
    EXPECT_EQ(find_by_resource_ref(json_array_items(by_id), ref("42")), &by_id[1]);
    EXPECT_EQ(find_by_resource_ref(json_array_items(by_id), ref("+7")), &by_id[0]);
    EXPECT_EQ(find_by_resource_ref(json_array_items(by_id), ref("x/7")), nullptr);

    EXPECT_EQ(first_str_at_path(items, "y"), "first");
    // first_str_at_path skips objects whose value there is not a string; x holds only the number
    // 5.
    EXPECT_EQ(first_str_at_path(items, "x"), std::nullopt);
    EXPECT_EQ(first_slug(items), "a-1");
}

TEST(KindsSteps, DataEntriesAndTexts) {
    const std::vector<SecretDataEntry> entries{
        {"user", std::string("admin")},
        {"password", GenerateSource{32}},
        {"token", GenerateSource{std::nullopt}},
        {"host", std::string("db")},
    };
    std::vector<GeneratedKey> generated;
    // Each cursor function advances the index it is given and returns nullopt when done, which
    // ends the loop. Generated keys come out in entry order, each with its optional length.
    for (std::size_t i = 0; auto key = next_generated_key(entries, i);) generated.push_back(*key);
    EXPECT_EQ(generated, (std::vector<GeneratedKey>{{"password", 32}, {"token", std::nullopt}}));

    const std::vector<std::string> skip{"password"};
    std::size_t pos = 0;
    // pos carries over between calls, so the second call resumes after "token" and finds nothing.
    // "password" is skipped because it is in the list.
    EXPECT_EQ(next_generated_key_not_in(entries, &skip, pos), (GeneratedKey{"token", std::nullopt}));
    EXPECT_EQ(next_generated_key_not_in(entries, &skip, pos), std::nullopt);

    std::vector<std::pair<std::string, json>> given;
    for (std::size_t i = 0; auto kv = next_given_data_value_json(entries, i);) given.push_back(*kv);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[1].first, "host");
    EXPECT_EQ(given[1].second, json("db"));

    std::vector<std::string> strings;
    const json array = json::parse(R"(["a", 1, null, "b"])");
    for (std::size_t i = 0; auto s = next_array_string(array, i);) strings.push_back(*s);
    EXPECT_EQ(strings, (std::vector<std::string>{"a", "b"}));

    const std::vector<std::string> texts{" x ", "\xC2\xA0", "", "y"};
    strings.clear();
    // The text holding only a no-break space trims to empty and is skipped, like the empty text.
    for (std::size_t i = 0; auto s = next_trimmed_nonempty_string(texts, i);) strings.push_back(*s);
    EXPECT_EQ(strings, (std::vector<std::string>{"x", "y"}));

    const std::vector<std::vector<std::string>> lists{{"a"}, {}, {"b", "c"}};
    strings.clear();
    // The empty inner list is passed over, so the flattened order is a, b, c.
    for (FlattenCursor c; auto s = next_flattened_string(lists, c);) strings.push_back(*s);
    EXPECT_EQ(strings, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(KindsErrors, Shortcuts) {
    const ApiError e = api_error_bad_input("bad", "r-1");
    EXPECT_EQ(e.kind, ApiErrorKind::BadInput);
    EXPECT_EQ(e.message, "bad");
    EXPECT_EQ(e.request_id, "r-1");
    EXPECT_FALSE(e.status.has_value());
    EXPECT_EQ(api_error_other("x", "r").kind, ApiErrorKind::Other);
    EXPECT_EQ(api_error_of_kind(ApiErrorKind::NotFound, "y", "r").kind, ApiErrorKind::NotFound);
}

}  // namespace
}  // namespace pelox
