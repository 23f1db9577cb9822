#include <gtest/gtest.h>

#include <limits>

#include "output/yaml_writer.hpp"
#include "yaml_to_json.hpp"
#include "yaml_tree.hpp"

using nlohmann::json;
using nlohmann::ordered_json;
using pelox::yaml_text;

namespace {

// Strings that a plain scalar would turn into another type or alter.
const std::vector<std::string> kTrickyStrings = {
    "",
    " ",
    " lead",
    "trail ",
    "\tx",
    "1187",
    "0755",
    "0o17",
    "0x1F",
    "0b101",
    "12:30",
    "1:20:30.5",
    "1e3",
    "1E+3",
    "-1",
    "+1",
    "1_000",
    ".5",
    "-.5",
    "3.14",
    "1.4.0",
    "2001-12-14",
    ".inf",
    "-.Inf",
    "+.INF",
    ".nan",
    ".NaN",
    "~",
    "null",
    "Null",
    "NULL",
    "true",
    "True",
    "FALSE",
    "yes",
    "Yes",
    "YES",
    "no",
    "No",
    "on",
    "ON",
    "off",
    "Off",
    "y",
    "Y",
    "n",
    "N",
    "<<",
    "=",
    "- item",
    "-",
    "--",
    "---",
    "...",
    "? q",
    "?",
    ":x",
    "a: b",
    "a:",
    "a #b",
    "#comment",
    "&anchor",
    "*alias",
    "!tag",
    "!!str",
    "|",
    ">",
    "'single'",
    "\"double\"",
    "%YAML",
    "@at",
    "`tick",
    "[a]",
    "{a: 1}",
    ",x",
    "line\nbreak",
    "cr\rx",
    "tab\tinside",
    "nul\x01x",
    "bell\x07",
    "del\x7f",
    "next\xc2\x85line",
    "ls\xe2\x80\xa8x",
    "bom\xef\xbb\xbfx",
    "trailing\n",
    // Floats to a YAML 1.2 reader that takes `_` as a digit separator.
    "._",
    "+._",
    ".__",
    "-._",
};

// Strings that may stay plain and must still read back unchanged.
const std::vector<std::string> kPlainStrings = {"shop-api",
                                                "v1",
                                                "apps.nortavel.dev/v1alpha1",
                                                "a:b",
                                                "a#b",
                                                "x-1",
                                                "über",
                                                "日本",
                                                "a b c",
                                                "http://x/y?z=1",
                                                "back\\slash \"q\" 'a'"};

// The first document of a text, read back by our own reader.
json read_back(const std::string& text) {
    auto documents = pelox::yaml_stream_to_json(text);
    if (!documents.ok()) {
        ADD_FAILURE() << documents.error().message();
        return json();
    }
    return documents->empty() ? json() : documents->front();
}

json load_value(const std::string& text) { return read_back(text).value("k", json()); }

// The tag of the value under `k` ("!" for a quoted scalar).
std::string value_tag(const std::string& text) {
    auto stream = pelox::parse_yaml_stream(text);
    if (!stream.ok() || stream->documents.empty() || stream->documents.front()->members.empty()) return "";
    return stream->documents.front()->members.front().second->tag;
}

}  // namespace

TEST(YamlWriter, TrickyStringsAreQuotedAndReadBackUnchanged) {
    for (const auto& s : kTrickyStrings) {
        json doc = {{"k", s}};
        const std::string text = yaml_text(doc);
        SCOPED_TRACE(text);
        EXPECT_EQ(load_value(text), json(s));
        EXPECT_EQ(value_tag(text), "!") << "must be a quoted scalar";
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line only";
    }
}

TEST(YamlWriter, PlainStringsReadBackUnchanged) {
    for (const auto& s : kPlainStrings) {
        const std::string text = yaml_text(json{{"k", s}});
        SCOPED_TRACE(text);
        EXPECT_EQ(load_value(text), json(s));
        EXPECT_EQ(text, "k: " + s + "\n");
    }
}

TEST(YamlWriter, TrickyStringsAsKeysAndSequenceItems) {
    json doc = json::object();
    json items = json::array();
    for (const auto& s : kTrickyStrings) {
        doc[s] = s;
        items.push_back(s);
    }
    EXPECT_EQ(read_back(yaml_text(doc)), doc);
    EXPECT_EQ(read_back(yaml_text(items)), items);
}

TEST(YamlWriter, InvalidUtf8IsReplaced) {
    const std::string text = yaml_text(json{{"k", std::string("a\xff") + "b"}});
    EXPECT_EQ(load_value(text), json("a\xef\xbf\xbd"
                                     "b"));
}

TEST(YamlWriter, BlockLayout) {
    ordered_json doc;
    doc["name"] = "shop-api";
    doc["id"] = 1187;
    doc["ratio"] = 0.5;
    doc["big"] = 1e20;
    doc["ok"] = true;
    doc["none"] = nullptr;
    doc["emptyMap"] = ordered_json::object();
    doc["emptyList"] = ordered_json::array();
    doc["list"] = {"a", 1, ordered_json::object(), ordered_json::array()};
    doc["maps"] = ordered_json::array({{{"x", 1}, {"y", {{"z", "w"}}}}, {{"q", ordered_json::array({1, 2})}}});
    doc["nested"] = ordered_json::array({ordered_json::array({1, 2}), "s"});
    doc["spec"] = {{"labels", {{"app", "web"}}}};
    const std::string expected =
        "name: shop-api\n"
        "id: 1187\n"
        "ratio: 0.5\n"
        "big: 1.0e+20\n"
        "ok: true\n"
        "none: null\n"
        "emptyMap: {}\n"
        "emptyList: []\n"
        "list:\n"
        "  - a\n"
        "  - 1\n"
        "  - {}\n"
        "  - []\n"
        "maps:\n"
        "  - x: 1\n"
        "    'y':\n"
        "      z: w\n"
        "  - q:\n"
        "      - 1\n"
        "      - 2\n"
        "nested:\n"
        "  - - 1\n"
        "    - 2\n"
        "  - s\n"
        "spec:\n"
        "  labels:\n"
        "    app: web\n";
    EXPECT_EQ(yaml_text(doc), expected);

    EXPECT_EQ(read_back(expected), json::parse(doc.dump()));
}

TEST(YamlWriter, TopLevelValues) {
    EXPECT_EQ(yaml_text(json::object()), "{}\n");
    EXPECT_EQ(yaml_text(json::array()), "[]\n");
    EXPECT_EQ(yaml_text(json(nullptr)), "null\n");
    EXPECT_EQ(yaml_text(json("1187")), "'1187'\n");
    EXPECT_EQ(yaml_text(json(-3)), "-3\n");
    EXPECT_EQ(yaml_text(json(std::numeric_limits<double>::infinity())), ".inf\n");
    EXPECT_EQ(yaml_text(json::array({"x"})), "- x\n");
}

TEST(YamlWriter, SortedAndDeclaredKeyOrder) {
    json sorted = {{"b", 1}, {"a", 2}};
    EXPECT_EQ(yaml_text(sorted), "a: 2\nb: 1\n");
    ordered_json declared;
    declared["b"] = 1;
    declared["a"] = 2;
    EXPECT_EQ(yaml_text(declared), "b: 1\na: 2\n");
}

TEST(YamlWriter, VeryLongKeyUsesExplicitForm) {
    const std::string key(1500, 'k');
    EXPECT_EQ(read_back(yaml_text(json{{key, "v"}})), (json{{key, "v"}}));
}
