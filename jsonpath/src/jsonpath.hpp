// RFC 9535 JSONPath: parse a query once, evaluate it on any number of documents.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace pelox {

namespace jsonpath {
struct Query;
}

// A parsed, well-typed query. Cheap to copy (the syntax tree is shared).
class JsonPathQuery {
public:
    explicit JsonPathQuery(std::shared_ptr<const jsonpath::Query> ast) : ast_(std::move(ast)) {}
    const jsonpath::Query& ast() const { return *ast_; }

private:
    std::shared_ptr<const jsonpath::Query> ast_;
};

// The nodes a query selects, in the order the RFC defines. The pointers point
// into the document that was queried and live as long as it does.
using JsonPathNodeList = std::vector<const nlohmann::json*>;

// Nesting limit for parentheses, filters and function calls in one query.
inline constexpr int kJsonPathMaxNesting = 256;

// Parses a query. The error is a one-line description such as
// "unexpected character '}' at position 3".
Result<JsonPathQuery, std::string> jsonpath_parse(std::string_view text);

// Evaluates a parsed query on a document. Never fails: a query that selects
// nothing gives an empty list.
JsonPathNodeList jsonpath_evaluate(const JsonPathQuery& query, const nlohmann::json& root);

// Whether the query selects in a document exactly what it selects, item by
// item in order, in the documents that hold one item each of the array at
// the top-level `member` (and the document's other members): it starts with
// that member and then one wildcard or filter selector, and none of its
// filters looks at the document's root.
bool jsonpath_splits_over_member_items(const JsonPathQuery& query, std::string_view member);

}  // namespace pelox
