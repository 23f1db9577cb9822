// Evaluates a parsed query on a document.
//
// Recursion follows only the syntax tree (whose nesting the parser bounds);
// walking the document, including descendant segments, is iterative.
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "iregexp.hpp"
#include "jsonpath.hpp"
#include "jsonpath_ast.hpp"
#include "jsonpath_compare.hpp"
#include "text_utf8.hpp"

namespace pelox::jsonpath {
namespace {

using json = nlohmann::json;
using NodeList = JsonPathNodeList;

// A value of the ValueType: a JSON value (borrowed from the document or the
// query, or computed) or Nothing.
class Value {
public:
    static Value nothing() { return Value(); }
    static Value borrowed(const json* v) {
        Value r;
        if (v != nullptr) r.v_ = v;
        return r;
    }
    static Value computed(json v) {
        Value r;
        r.v_ = std::move(v);
        return r;
    }

    // nullptr for Nothing.
    const json* get() const {
        if (const auto* p = std::get_if<const json*>(&v_)) return *p;
        if (const auto* j = std::get_if<json>(&v_)) return j;
        return nullptr;
    }

private:
    std::variant<std::monostate, const json*, json> v_;
};

// Position of an index in an array of `size` elements, or -1 when outside.
std::int64_t normalize_index(std::int64_t index, std::size_t size) {
    const auto n = static_cast<std::int64_t>(size);
    const std::int64_t i = index < 0 ? n + index : index;
    return (i >= 0 && i < n) ? i : -1;
}

void select_slice(const Selector& s, const json& array, NodeList& out) {
    const std::int64_t step = s.step;
    if (step == 0) return;
    const auto len = static_cast<std::int64_t>(array.size());
    const auto normalize = [len](std::int64_t i) { return i >= 0 ? i : len + i; };
    const auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
    if (step > 0) {
        const std::int64_t start = s.has_start ? normalize(s.start) : 0;
        const std::int64_t end = s.has_end ? normalize(s.end) : len;
        const std::int64_t lower = clamp(start, 0, len);
        const std::int64_t upper = clamp(end, 0, len);
        for (std::int64_t i = lower; i < upper; i += step) out.push_back(&array[static_cast<std::size_t>(i)]);
    } else {
        const std::int64_t start = s.has_start ? normalize(s.start) : len - 1;
        const std::int64_t end = s.has_end ? normalize(s.end) : -len - 1;
        const std::int64_t upper = clamp(start, -1, len - 1);
        const std::int64_t lower = clamp(end, -1, len - 1);
        for (std::int64_t i = upper; lower < i; i += step) out.push_back(&array[static_cast<std::size_t>(i)]);
    }
}

class Evaluator {
public:
    explicit Evaluator(const json& root) : root_(root) {}

    void query(const Query& q, const json& current, NodeList& out) {
        NodeList in{q.absolute ? &root_ : &current};
        NodeList next;
        for (const Segment& seg : q.segments) {
            next.clear();
            for (const json* node : in) {
                if (seg.descendant) {
                    descend(seg, *node, next);
                } else {
                    for (const Selector& sel : seg.selectors) select(sel, *node, next);
                }
            }
            std::swap(in, next);
            if (in.empty()) break;
        }
        if (out.empty()) {
            out = std::move(in);
        } else {
            out.insert(out.end(), in.begin(), in.end());
        }
    }

private:
    const json& root_;
    IRegexpCache regexps_;

    // The one node of a singular query, or nullptr; no lists are built.
    const json* singular(const Query& q, const json& current) const {
        const json* node = q.absolute ? &root_ : &current;
        for (const Segment& seg : q.segments) {
            const Selector& sel = seg.selectors.front();
            if (sel.kind == SelectorKind::Name) {
                if (!node->is_object()) return nullptr;
                const auto it = node->find(sel.name);
                if (it == node->end()) return nullptr;
                node = &*it;
            } else {
                if (!node->is_array()) return nullptr;
                const std::int64_t i = normalize_index(sel.index, node->size());
                if (i < 0) return nullptr;
                node = &(*node)[static_cast<std::size_t>(i)];
            }
        }
        return node;
    }

    void select(const Selector& sel, const json& node, NodeList& out) {
        switch (sel.kind) {
            case SelectorKind::Name:
                if (node.is_object()) {
                    const auto it = node.find(sel.name);
                    if (it != node.end()) out.push_back(&*it);
                }
                return;
            case SelectorKind::Wildcard:
                if (node.is_structured()) {
                    for (const json& child : node) out.push_back(&child);
                }
                return;
            case SelectorKind::Index:
                if (node.is_array()) {
                    const std::int64_t i = normalize_index(sel.index, node.size());
                    if (i >= 0) out.push_back(&node[static_cast<std::size_t>(i)]);
                }
                return;
            case SelectorKind::Slice:
                if (node.is_array()) select_slice(sel, node, out);
                return;
            case SelectorKind::Filter:
                if (node.is_structured()) {
                    for (const json& child : node)
                        if (logical(*sel.filter, child)) out.push_back(&child);
                }
                return;
        }
    }

    // Applies the segment's selectors to the node and to all its descendants,
    // each node before its children, arrays in order.
    void descend(const Segment& seg, const json& start, NodeList& out) {
        std::vector<const json*> pending{&start};
        while (!pending.empty()) {
            const json* node = pending.back();
            pending.pop_back();
            for (const Selector& sel : seg.selectors) select(sel, *node, out);
            if (node->is_array()) {
                for (auto it = node->rbegin(); it != node->rend(); ++it) pending.push_back(&*it);
            } else if (node->is_object()) {
                for (auto it = node->rbegin(); it != node->rend(); ++it) pending.push_back(&it.value());
            }
        }
    }

    bool exists(const Query& q, const json& current) {
        if (q.singular()) return singular(q, current) != nullptr;
        NodeList nodes;
        query(q, current, nodes);
        return !nodes.empty();
    }

    bool logical(const Expr& e, const json& current) {
        switch (e.kind) {
            case Expr::Kind::Or:
                for (const Expr& operand : e.operands)
                    if (logical(operand, current)) return true;
                return false;
            case Expr::Kind::And:
                for (const Expr& operand : e.operands)
                    if (!logical(operand, current)) return false;
                return true;
            case Expr::Kind::Not: return !logical(e.operands.front(), current);
            case Expr::Kind::Compare: {
                const Value a = value(e.operands[0], current);
                const Value b = value(e.operands[1], current);
                return compare_values(a.get(), b.get(), e.op);
            }
            case Expr::Kind::Query: return exists(e.query, current);
            case Expr::Kind::Call: return call_logical(e, current);
            case Expr::Kind::Literal: break;  // the parser lets no bare literal through
        }
        return false;
    }

    Value value(const Expr& e, const json& current) {
        switch (e.kind) {
            case Expr::Kind::Literal: return Value::borrowed(&e.literal);
            case Expr::Kind::Query: return Value::borrowed(singular(e.query, current));
            case Expr::Kind::Call: return call_value(e, current);
            default: return Value::nothing();
        }
    }

    NodeList nodes(const Expr& e, const json& current) {
        NodeList out;
        if (e.kind == Expr::Kind::Query) query(e.query, current, out);
        return out;
    }

    Value call_value(const Expr& e, const json& current) {
        switch (e.function) {
            case Function::Length: {
                const Value arg = value(e.operands[0], current);
                const json* v = arg.get();
                if (v == nullptr) return Value::nothing();
                if (v->is_string()) return Value::computed(utf8_length(v->get_ref<const std::string&>()));
                if (v->is_structured()) return Value::computed(v->size());
                return Value::nothing();
            }
            case Function::Count: return Value::computed(nodes(e.operands[0], current).size());
            case Function::Value: {
                const NodeList list = nodes(e.operands[0], current);
                return list.size() == 1 ? Value::borrowed(list.front()) : Value::nothing();
            }
            case Function::Match:
            case Function::Search: break;
        }
        return Value::nothing();
    }

    bool call_logical(const Expr& e, const json& current) {
        if (e.function != Function::Match && e.function != Function::Search) return false;
        const Value subject = value(e.operands[0], current);
        const Value pattern = value(e.operands[1], current);
        const json* s = subject.get();
        const json* p = pattern.get();
        if (s == nullptr || p == nullptr || !s->is_string() || !p->is_string()) return false;
        const IRegexp* re = regexps_.get(p->get_ref<const std::string&>(), e.function == Function::Match);
        return re != nullptr && re->matches(s->get_ref<const std::string&>());
    }
};

}  // namespace
}  // namespace pelox::jsonpath

namespace pelox {

JsonPathNodeList jsonpath_evaluate(const JsonPathQuery& query, const nlohmann::json& root) {
    jsonpath::Evaluator evaluator(root);
    JsonPathNodeList out;
    evaluator.query(query.ast(), root, out);
    return out;
}

}  // namespace pelox
