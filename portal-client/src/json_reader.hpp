// Reading JSON text from the portal. Error descriptions name the position and
// the kind of the problem, never bytes of the text (an answer may hold
// secrets).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace pelox {

// How deeply arrays and objects may nest in a document we read; far more
// than any record of the portal needs, and it keeps every recursive walk of a
// value (printers, redaction, conversions) on a bounded stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Exactly one JSON value with nothing but whitespace around it, nested at
// most kMaxJsonDepth deep. A text holding a NUL byte anywhere is refused.
Result<nlohmann::json, std::string> parse_json_document(std::string_view text);

// The items of a document that is an array, each handed to `each` as soon
// as it is read and dropped after it, so that the array is never held whole
// (`each` may move the item away). A document of any other type has no
// items. Fails as parse_json_document does; `each` may have had items then.
using JsonItemSink = std::function<void(nlohmann::json& item)>;
Result<void, std::string> parse_json_array_items(std::string_view text, const JsonItemSink& each);

// The same as parse_json_document, and also lists the member names that occur twice in one object
// (the parsed value keeps the last of them), each with its nesting depth: 1
// for members of the top-level object, 3 for members of an object in an
// array held by a top-level member, and so on.
struct DuplicateMember {
    int depth = 0;
    std::string name;
};
struct ParsedJsonDocument {
    nlohmann::json value;
    std::vector<DuplicateMember> duplicate_members;
};
Result<ParsedJsonDocument, std::string> parse_json_document_checked(std::string_view text);

}  // namespace pelox
