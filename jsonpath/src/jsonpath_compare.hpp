// Comparison semantics of filter expressions: deep equality, numbers by
// value, strings by code point, and the empty result ("Nothing").
#pragma once

#include <nlohmann/json.hpp>

#include "jsonpath_ast.hpp"

namespace pelox::jsonpath {

// Deep equality: numbers by value (1 == 1.0), arrays element by element,
// objects by their set of members. Iterative, so any depth is safe.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

// Applies a comparison operator. A null pointer stands for an empty nodelist
// or Nothing: only == (with both sides empty) and != can then be true.
bool compare_values(const nlohmann::json* a, const nlohmann::json* b, CompareOp op);

}  // namespace pelox::jsonpath
