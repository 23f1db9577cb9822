// The syntax tree of a parsed JSONPath query, shared by the parser and the evaluator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelox::jsonpath {

struct Expr;

enum class SelectorKind { Name, Wildcard, Index, Slice, Filter };

struct Selector {
    SelectorKind kind = SelectorKind::Wildcard;
    std::string name;        // Name
    std::int64_t index = 0;  // Index
    bool has_start = false;  // Slice: which bounds were written
    bool has_end = false;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t step = 1;
    std::unique_ptr<Expr> filter;  // Filter: a logical expression
};

struct Segment {
    bool descendant = false;
    // True when the segment is written as `.name`, `['name']` or `[index]`
    // with nothing else in the brackets: the only form a singular query uses.
    bool singular_form = false;
    std::vector<Selector> selectors;
};

struct Query {
    bool absolute = true;  // `$` rather than `@`
    std::vector<Segment> segments;

    // A query that selects at most one node, as comparisons and value
    // arguments require.
    bool singular() const {
        for (const Segment& s : segments)
            if (!s.singular_form) return false;
        return true;
    }
};

// The declared types of function parameters and results.
enum class FunctionType { Value, Logical, Nodes };

enum class Function { Length, Count, Match, Search, Value };

enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge };

struct Expr {
    enum class Kind {
        Or,       // operands: two or more logical expressions
        And,      // operands: two or more logical expressions
        Not,      // operands: one logical expression
        Compare,  // operands: two comparables
        Literal,  // literal
        Query,    // query; in a logical context it tests for existence
        Call,     // function with operands as arguments
    };
    Kind kind = Kind::Literal;
    CompareOp op = CompareOp::Eq;
    Function function = Function::Length;
    std::vector<Expr> operands;
    nlohmann::json literal;
    jsonpath::Query query;
};

FunctionType function_result_type(Function f);

}  // namespace pelox::jsonpath
