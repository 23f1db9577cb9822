// Whether a query can be evaluated one item of a list at a time.
#include "jsonpath.hpp"
#include "jsonpath_ast.hpp"

namespace pelox {

namespace {

bool refers_to_root(const jsonpath::Query& query);

bool expression_refers_to_root(const jsonpath::Expr& expr) {
    if (expr.kind == jsonpath::Expr::Kind::Query && refers_to_root(expr.query)) return true;
    for (const jsonpath::Expr& operand : expr.operands) {
        if (expression_refers_to_root(operand)) return true;
    }
    return false;
}

bool segments_refer_to_root(const jsonpath::Query& query, std::size_t from) {
    for (std::size_t i = from; i < query.segments.size(); ++i) {
        for (const jsonpath::Selector& selector : query.segments[i].selectors) {
            if (selector.filter && expression_refers_to_root(*selector.filter)) return true;
        }
    }
    return false;
}

// Whether the query is absolute or holds an absolute query in a filter.
bool refers_to_root(const jsonpath::Query& query) { return query.absolute || segments_refer_to_root(query, 0); }

}  // namespace

bool jsonpath_splits_over_member_items(const JsonPathQuery& query, std::string_view member) {
    const jsonpath::Query& ast = query.ast();
    if (!ast.absolute || ast.segments.size() < 2) return false;
    const jsonpath::Segment& first = ast.segments[0];
    if (first.descendant || first.selectors.size() != 1 || first.selectors[0].kind != jsonpath::SelectorKind::Name ||
        first.selectors[0].name != member) {
        return false;
    }
    const jsonpath::Segment& second = ast.segments[1];
    if (second.descendant || second.selectors.size() != 1) return false;
    const jsonpath::SelectorKind kind = second.selectors[0].kind;
    if (kind != jsonpath::SelectorKind::Wildcard && kind != jsonpath::SelectorKind::Filter) return false;
    return !segments_refer_to_root(ast, 1);
}

}  // namespace pelox
