#include "jsonpath_compare.hpp"

#include <compare>
#include <cstdint>
#include <utility>
#include <vector>

namespace pelox::jsonpath {
namespace {

using json = nlohmann::json;

// Orders two JSON numbers by value, whatever their stored representation.
std::partial_ordering compare_numbers(const json& a, const json& b) {
    if (a.is_number_float() || b.is_number_float()) {
        // long double holds every 64-bit integer exactly on the targets we build for.
        const auto as_long_double = [](const json& n) -> long double {
            if (n.is_number_float()) return n.get<double>();
            if (n.is_number_unsigned()) return static_cast<long double>(n.get<std::uint64_t>());
            return static_cast<long double>(n.get<std::int64_t>());
        };
        return as_long_double(a) <=> as_long_double(b);
    }
    const bool a_unsigned = a.is_number_unsigned();
    const bool b_unsigned = b.is_number_unsigned();
    if (a_unsigned && b_unsigned) return a.get<std::uint64_t>() <=> b.get<std::uint64_t>();
    if (!a_unsigned && !b_unsigned) return a.get<std::int64_t>() <=> b.get<std::int64_t>();
    if (a_unsigned) {
        const std::int64_t bi = b.get<std::int64_t>();
        if (bi < 0) return std::partial_ordering::greater;
        return a.get<std::uint64_t>() <=> static_cast<std::uint64_t>(bi);
    }
    const std::int64_t ai = a.get<std::int64_t>();
    if (ai < 0) return std::partial_ordering::less;
    return static_cast<std::uint64_t>(ai) <=> b.get<std::uint64_t>();
}

bool scalar_equal(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json::value_t::null: return true;
        case json::value_t::boolean: return a.get<bool>() == b.get<bool>();
        case json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        default: return a == b;
    }
}

bool less_than(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) return compare_numbers(a, b) < 0;
    if (a.is_string() && b.is_string()) {
        // Byte order of UTF-8 is code point order.
        return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
    }
    return false;
}

}  // namespace

bool json_equal(const json& a, const json& b) {
    std::vector<std::pair<const json*, const json*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x->is_array() && y->is_array()) {
            if (x->size() != y->size()) return false;
            for (std::size_t i = 0; i < x->size(); ++i) pending.emplace_back(&(*x)[i], &(*y)[i]);
        } else if (x->is_object() && y->is_object()) {
            if (x->size() != y->size()) return false;
            // Both objects keep their members sorted by key.
            auto xi = x->begin();
            auto yi = y->begin();
            for (; xi != x->end(); ++xi, ++yi) {
                if (xi.key() != yi.key()) return false;
                pending.emplace_back(&xi.value(), &yi.value());
            }
        } else if (x->is_structured() || y->is_structured()) {
            return false;
        } else if (!scalar_equal(*x, *y)) {
            return false;
        }
    }
    return true;
}

bool compare_values(const json* a, const json* b, CompareOp op) {
    const auto equal = [&] { return (a == nullptr || b == nullptr) ? a == b : json_equal(*a, *b); };
    const auto less = [&](const json* x, const json* y) { return x != nullptr && y != nullptr && less_than(*x, *y); };
    switch (op) {
        case CompareOp::Eq: return equal();
        case CompareOp::Ne: return !equal();
        case CompareOp::Lt: return less(a, b);
        case CompareOp::Le: return less(a, b) || equal();
        case CompareOp::Gt: return less(b, a);
        case CompareOp::Ge: return less(b, a) || equal();
    }
    return false;
}

}  // namespace pelox::jsonpath
