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

}  // namespace pelox
