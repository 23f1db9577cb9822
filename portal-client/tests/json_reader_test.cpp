// The JSON readers of answers: nothing but whitespace may follow the
// document, and a NUL byte never ends the text early.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_reader.hpp"

namespace pelox {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;

// Each reader's error for the text; none when it reads.
std::vector<std::string> errors_of_every_reader(const std::string& text) {
    std::vector<std::string> errors;
    auto whole = parse_json_document(text);
    errors.push_back(whole.ok() ? "" : whole.error());
    auto items = parse_json_array_items(text, [](nlohmann::json&) {});
    errors.push_back(items.ok() ? "" : items.error());
    auto checked = parse_json_document_checked(text);
    errors.push_back(checked.ok() ? "" : checked.error());
    return errors;
}

TEST(JsonReader, AnyByteAfterTheDocumentRefusesIt) {
    struct Case {
        std::string text;
        std::string error;  // a part of the error of every reader
    };
    const std::vector<Case> cases = {
        {"[1]\0 junk"s, "parse error at line 1, column 4: unexpected NUL byte"},
        {"[1]\0"s, "parse error at line 1, column 4: unexpected NUL byte"},
        {"{\"a\": 1}\n \0[2]"s, "parse error at line 2, column 2: unexpected NUL byte"},
        {"5\0"s, "parse error at line 1, column 2: unexpected NUL byte"},
        {"\0[1]"s, "parse error at line 1, column 1: unexpected NUL byte"},
        {"[\"a\0b\"]"s, "parse error at line 1, column 4: unexpected NUL byte"},
        {"[1] x", "line 1, column 5"},
        {"[1]\n[2]", "line 2, column 1"},
        {"{} {}", "line 1, column 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const std::string& error : errors_of_every_reader(c.text)) EXPECT_THAT(error, HasSubstr(c.error));
    }
}

TEST(JsonReader, WhitespaceAroundTheDocumentIsAllowed) {
    const std::string text = " \t\r\n[1, {\"a\": \"\\u0000\"}] \n\t\r ";
    for (const std::string& error : errors_of_every_reader(text)) EXPECT_EQ(error, "");
    std::vector<nlohmann::json> items;
    ASSERT_TRUE(parse_json_array_items(text, [&](nlohmann::json& item) { items.push_back(item); }).ok());
    EXPECT_EQ(items, (std::vector<nlohmann::json>{1, {{"a", "\0"s}}}));
}

}  // namespace
}  // namespace pelox
