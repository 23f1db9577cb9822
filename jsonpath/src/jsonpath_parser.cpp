// Recursive-descent parser for RFC 9535 queries, with the well-typedness
// checks of the function extensions done while parsing.
//
// Errors: every parse function returns false after recording the first error
// in `error_`; nothing throws. Nesting of parentheses, filters and function
// calls is bounded by kJsonPathMaxNesting so hostile input cannot exhaust the
// stack.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "jsonpath.hpp"
#include "jsonpath_ast.hpp"
#include "text_utf8.hpp"

namespace pelox::jsonpath {

FunctionType function_result_type(Function f) {
    switch (f) {
        case Function::Match:
        case Function::Search: return FunctionType::Logical;
        case Function::Length:
        case Function::Count:
        case Function::Value: break;
    }
    return FunctionType::Value;
}

namespace {

// I-JSON's exact integer range, which indices and slice bounds must keep to.
constexpr std::int64_t kMaxExactInteger = 9007199254740991;

struct FunctionSignature {
    std::string_view name;
    Function function;
    std::size_t arity;
    std::array<FunctionType, 2> params;
};

constexpr std::array<FunctionSignature, 5> kFunctions{{
    {"length", Function::Length, 1, {FunctionType::Value, FunctionType::Value}},
    {"count", Function::Count, 1, {FunctionType::Nodes, FunctionType::Nodes}},
    {"match", Function::Match, 2, {FunctionType::Value, FunctionType::Value}},
    {"search", Function::Search, 2, {FunctionType::Value, FunctionType::Value}},
    {"value", Function::Value, 1, {FunctionType::Nodes, FunctionType::Nodes}},
}};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_alpha(char c) { return c >= 'a' && c <= 'z'; }
bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_first(char32_t c) { return is_alpha(c) || c == '_' || c >= 0x80; }
bool is_name_char(char32_t c) { return is_name_first(c) || (c >= '0' && c <= '9'); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string describe_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
        static const char* hex = "0123456789ABCDEF";
        return std::string("U+00") + hex[u >> 4] + hex[u & 0xF];
    }
    return std::string("'") + c + "'";
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool parse_query(Query& out) {
        if (peek() != '$') return fail("a query must start with '$'");
        ++pos_;
        out.absolute = true;
        if (!parse_segments(out)) return false;
        if (at_end()) return true;
        std::size_t rest = pos_;
        while (rest < text_.size() && is_blank(text_[rest])) ++rest;
        if (rest == text_.size()) return fail("white space at the end of the query");
        pos_ = rest;
        return unexpected("'.', '[' or the end of the query");
    }

    const std::string& error() const { return error_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::string error_;

    // ---- helpers -----------------------------------------------------------

    bool at_end() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    void skip_blanks() {
        while (!at_end() && is_blank(text_[pos_])) ++pos_;
    }
    char32_t peek_code_point(std::size_t& len) const {
        char32_t cp = 0;
        len = utf8_decode_at(text_, pos_, cp);
        return len == 0 ? 0 : cp;
    }

    // Positions are counted in characters from 1, as a user reads the query.
    std::size_t position_of(std::size_t byte_offset) const { return utf8_length(text_.substr(0, byte_offset)) + 1; }

    bool fail_at(std::size_t byte_offset, std::string_view message) {
        if (error_.empty()) {
            error_ = std::string(message) + " at position " + std::to_string(position_of(byte_offset));
        }
        return false;
    }
    bool fail(std::string_view message) { return fail_at(pos_, message); }

    bool unexpected(std::string_view expected) {
        if (at_end()) return fail(std::string("expected ") + std::string(expected) + ", found the end of the query");
        std::size_t len = 0;
        peek_code_point(len);
        const std::string found = len > 1 ? "'" + std::string(text_.substr(pos_, len)) + "'" : describe_char(peek());
        return fail(std::string("expected ") + std::string(expected) + ", found " + found);
    }

    bool expect(char c) {
        if (peek() != c) return unexpected(std::string("'") + c + "'");
        ++pos_;
        return true;
    }

    // Bounds the nesting of filters, parentheses and function calls.
    class Nesting {
    public:
        explicit Nesting(Parser& p) : p_(p) { ++p_.depth_; }
        ~Nesting() { --p_.depth_; }
        bool ok() const {
            return p_.depth_ <= kJsonPathMaxNesting ||
                   p_.fail("the query nests filters, parentheses or function calls more than " +
                           std::to_string(kJsonPathMaxNesting) + " levels deep");
        }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& p_;
    };

    // ---- segments and selectors --------------------------------------------

    bool parse_segments(Query& q) {
        for (;;) {
            const std::size_t save = pos_;
            skip_blanks();
            if (peek() != '.' && peek() != '[') {
                pos_ = save;
                return true;
            }
            Segment seg;
            if (!parse_segment(seg)) return false;
            q.segments.push_back(std::move(seg));
        }
    }

    bool parse_segment(Segment& seg) {
        if (peek() == '[') return parse_bracketed(seg);
        ++pos_;  // '.'
        if (peek() == '.') {
            ++pos_;
            seg.descendant = true;
            if (peek() == '[') return parse_bracketed(seg);
            if (!parse_shorthand(seg)) return unexpected("a member name, '*' or '[' after '..'");
            return true;
        }
        if (!parse_shorthand(seg)) return unexpected("a member name or '*' after '.'");
        seg.singular_form = seg.selectors.front().kind == SelectorKind::Name;
        return true;
    }

    // `*` or a member-name shorthand; false (without an error) when neither
    // starts here.
    bool parse_shorthand(Segment& seg) {
        Selector sel;
        if (peek() == '*') {
            ++pos_;
            sel.kind = SelectorKind::Wildcard;
            seg.selectors.push_back(std::move(sel));
            return true;
        }
        std::size_t len;
        if (!is_name_first(peek_code_point(len)) || len == 0) return false;
        sel.kind = SelectorKind::Name;
        const std::size_t start = pos_;
        pos_ += len;
        for (;;) {
            const char32_t cp = peek_code_point(len);
            if (len == 0 || !is_name_char(cp)) break;
            pos_ += len;
        }
        sel.name = std::string(text_.substr(start, pos_ - start));
        seg.selectors.push_back(std::move(sel));
        return true;
    }

    bool parse_bracketed(Segment& seg) {
        const std::size_t open = pos_;
        ++pos_;  // '['
        skip_blanks();
        for (;;) {
            Selector sel;
            if (!parse_selector(sel)) return false;
            seg.selectors.push_back(std::move(sel));
            skip_blanks();
            if (peek() == ',') {
                ++pos_;
                skip_blanks();
                continue;
            }
            if (peek() == ']') break;
            return unexpected("',' or ']'");
        }
        ++pos_;  // ']'
        // A singular query segment has nothing but the one selector in its
        // brackets, not even white space.
        const SelectorKind kind = seg.selectors.front().kind;
        seg.singular_form = !seg.descendant && seg.selectors.size() == 1 &&
                            (kind == SelectorKind::Name || kind == SelectorKind::Index) && !is_blank(text_[open + 1]) &&
                            !is_blank(text_[pos_ - 2]);
        return true;
    }

    bool parse_selector(Selector& sel) {
        const char c = peek();
        if (c == '\'' || c == '"') {
            sel.kind = SelectorKind::Name;
            return parse_string(sel.name);
        }
        if (c == '*') {
            ++pos_;
            sel.kind = SelectorKind::Wildcard;
            return true;
        }
        if (c == '?') {
            ++pos_;
            skip_blanks();
            sel.kind = SelectorKind::Filter;
            sel.filter = std::make_unique<Expr>();
            return parse_logical(*sel.filter);
        }
        if (c == '-' || c == ':' || is_digit(c)) return parse_index_or_slice(sel);
        return unexpected("a selector (name, '*', index, slice or '?' filter)");
    }

    bool parse_index_or_slice(Selector& sel) {
        if (peek() != ':') {
            if (!parse_int(sel.start)) return false;
            sel.has_start = true;
            const std::size_t save = pos_;
            skip_blanks();
            if (peek() != ':') {
                pos_ = save;
                sel.kind = SelectorKind::Index;
                sel.index = sel.start;
                return true;
            }
        }
        ++pos_;  // ':'
        sel.kind = SelectorKind::Slice;
        skip_blanks();
        if (peek() == '-' || is_digit(peek())) {
            if (!parse_int(sel.end)) return false;
            sel.has_end = true;
            skip_blanks();
        }
        if (peek() == ':') {
            ++pos_;
            const std::size_t save = pos_;
            skip_blanks();
            if (peek() == '-' || is_digit(peek())) {
                if (!parse_int(sel.step)) return false;
            } else {
                pos_ = save;
            }
        }
        return true;
    }

    // int = "0" / ["-"] DIGIT1 *DIGIT, within the exact integer range.
    bool parse_int(std::int64_t& out) {
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) ++pos_;
        if (!is_digit(peek())) return unexpected("a digit");
        if (peek() == '0') {
            ++pos_;
            if (negative) return fail_at(start, "-0 is not a valid index or slice bound");
            if (is_digit(peek())) return fail_at(start, "an integer must not have leading zeros");
            out = 0;
            return true;
        }
        std::int64_t value = 0;
        bool too_large = false;
        while (is_digit(peek())) {
            if (!too_large) {
                value = value * 10 + (peek() - '0');
                too_large = value > kMaxExactInteger;
            }
            ++pos_;
        }
        if (too_large) {
            return fail_at(start,
                           "integer out of range (indices and slice bounds must lie within "
                           "-9007199254740991..9007199254740991)");
        }
        out = negative ? -value : value;
        return true;
    }

    // ---- string literals -----------------------------------------------------

    bool parse_string(std::string& out) {
        const std::size_t start = pos_;
        const char quote = peek();
        ++pos_;
        for (;;) {
            if (at_end()) return fail_at(start, "unterminated string literal");
            const char c = text_[pos_];
            if (c == quote) {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                ++pos_;
                if (!parse_escape(quote, out)) return false;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character " + describe_char(c) + " in a string literal (write it as an escape)");
            }
            std::size_t len;
            peek_code_point(len);  // the query was checked to be UTF-8
            out.append(text_.substr(pos_, len));
            pos_ += len;
        }
    }

    bool parse_escape(char quote, std::string& out) {
        const std::size_t start = pos_ - 1;
        if (at_end()) return fail_at(start, "unterminated string literal");
        const char c = text_[pos_++];
        switch (c) {
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case '/': out += '/'; return true;
            case '\\': out += '\\'; return true;
            case 'u': break;
            default:
                if (c == quote) {
                    out += c;
                    return true;
                }
                return fail_at(start, "invalid escape sequence '\\" + std::string(1, c) + "'");
        }
        char32_t cp;
        if (!parse_hex4(start, cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(start, "unpaired low surrogate in \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (peek() != '\\' || peek(1) != 'u') {
                return fail_at(start, "high surrogate in \\u escape without a low surrogate after it");
            }
            pos_ += 2;
            char32_t low;
            if (!parse_hex4(start, low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail_at(start, "high surrogate in \\u escape without a low surrogate after it");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8_append(out, cp);
        return true;
    }

    bool parse_hex4(std::size_t escape_start, char32_t& cp) {
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_value(peek());
            if (h < 0) return fail_at(escape_start, "a \\u escape needs four hexadecimal digits");
            cp = cp * 16 + static_cast<char32_t>(h);
            ++pos_;
        }
        return true;
    }

    // ---- filter expressions --------------------------------------------------

    // logical-expr = logical-and-expr *(S "||" S logical-and-expr)
    bool parse_logical(Expr& out) {
        Nesting nesting(*this);
        if (!nesting.ok()) return false;
        Expr first;
        if (!parse_and(first)) return false;
        return parse_or_rest(std::move(first), out);
    }

    bool parse_or_rest(Expr first, Expr& out) {
        return parse_chain(std::move(first), out, '|', Expr::Kind::Or, &Parser::parse_and);
    }

    bool parse_and(Expr& out) {
        Expr first;
        if (!parse_basic(first)) return false;
        return parse_and_rest(std::move(first), out);
    }

    bool parse_and_rest(Expr first, Expr& out) {
        return parse_chain(std::move(first), out, '&', Expr::Kind::And, &Parser::parse_basic);
    }

    bool parse_chain(Expr first, Expr& out, char op, Expr::Kind kind, bool (Parser::*next)(Expr&)) {
        std::vector<Expr> operands;
        operands.push_back(std::move(first));
        for (;;) {
            const std::size_t save = pos_;
            skip_blanks();
            if (peek() != op || peek(1) != op) {
                pos_ = save;
                break;
            }
            pos_ += 2;
            skip_blanks();
            Expr operand;
            if (!(this->*next)(operand)) return false;
            operands.push_back(std::move(operand));
        }
        if (operands.size() == 1) {
            out = std::move(operands.front());
        } else {
            out.kind = kind;
            out.operands = std::move(operands);
        }
        return true;
    }

    // basic-expr = paren-expr / comparison-expr / test-expr
    bool parse_basic(Expr& out) {
        if (peek() == '!') {
            ++pos_;
            skip_blanks();
            Expr operand;
            if (peek() == '(') {
                if (!parse_paren(operand)) return false;
            } else {
                const std::size_t start = pos_;
                if (!parse_primary(operand)) return false;
                if (!check_test(operand, start)) return false;
            }
            out.kind = Expr::Kind::Not;
            out.operands.push_back(std::move(operand));
            return true;
        }
        if (peek() == '(') return parse_paren(out);
        const std::size_t start = pos_;
        Expr primary;
        if (!parse_primary(primary)) return false;
        return finish_basic(std::move(primary), start, out);
    }

    bool parse_paren(Expr& out) {
        ++pos_;  // '('
        skip_blanks();
        if (!parse_logical(out)) return false;
        skip_blanks();
        return expect(')');
    }

    // Completes a basic expression whose first operand is already parsed:
    // either a comparison or a test of that operand.
    bool finish_basic(Expr primary, std::size_t start, Expr& out) {
        const std::size_t save = pos_;
        skip_blanks();
        const std::optional<CompareOp> op = parse_compare_op();
        if (!op) {
            pos_ = save;
            if (!check_test(primary, start)) return false;
            out = std::move(primary);
            return true;
        }
        if (!check_comparable(primary, start)) return false;
        skip_blanks();
        const std::size_t rhs_start = pos_;
        Expr rhs;
        if (!parse_primary(rhs)) return false;
        if (!check_comparable(rhs, rhs_start)) return false;
        out.kind = Expr::Kind::Compare;
        out.op = *op;
        out.operands.push_back(std::move(primary));
        out.operands.push_back(std::move(rhs));
        return true;
    }

    std::optional<CompareOp> parse_compare_op() {
        const char c = peek();
        const bool eq_next = peek(1) == '=';
        std::optional<CompareOp> op;
        if (c == '=' && eq_next)
            op = CompareOp::Eq;
        else if (c == '!' && eq_next)
            op = CompareOp::Ne;
        else if (c == '<')
            op = eq_next ? CompareOp::Le : CompareOp::Lt;
        else if (c == '>')
            op = eq_next ? CompareOp::Ge : CompareOp::Gt;
        if (op) pos_ += (eq_next ? 2 : 1);
        return op;
    }

    bool check_test(const Expr& e, std::size_t start) {
        if (e.kind == Expr::Kind::Literal) {
            return fail_at(start, "a literal on its own is not a test; compare it with something");
        }
        if (e.kind == Expr::Kind::Call && function_result_type(e.function) == FunctionType::Value) {
            return fail_at(start, "the result of " + function_name(e.function) + "() is a value and must be compared");
        }
        return true;
    }

    bool check_comparable(const Expr& e, std::size_t start) {
        if (e.kind == Expr::Kind::Query && !e.query.singular()) {
            return fail_at(
                start, "only a singular query (single names and indices, no blanks inside brackets) can be compared");
        }
        if (e.kind == Expr::Kind::Call && function_result_type(e.function) != FunctionType::Value) {
            return fail_at(
                start, "the result of " + function_name(e.function) + "() is a logical value and cannot be compared");
        }
        return true;
    }

    // A literal, a filter query or a function expression.
    bool parse_primary(Expr& out) {
        const char c = peek();
        if (c == '@' || c == '$') {
            ++pos_;
            out.kind = Expr::Kind::Query;
            out.query.absolute = c == '$';
            return parse_segments(out.query);
        }
        if (c == '\'' || c == '"') {
            std::string s;
            if (!parse_string(s)) return false;
            out.kind = Expr::Kind::Literal;
            out.literal = std::move(s);
            return true;
        }
        if (c == '-' || is_digit(c)) {
            out.kind = Expr::Kind::Literal;
            return parse_number(out.literal);
        }
        if (is_lower_alpha(c)) {
            const std::size_t start = pos_;
            while (is_lower_alpha(peek()) || is_digit(peek()) || peek() == '_') ++pos_;
            const std::string_view word = text_.substr(start, pos_ - start);
            if (peek() == '(') return parse_call(word, start, out);
            out.kind = Expr::Kind::Literal;
            if (word == "true")
                out.literal = true;
            else if (word == "false")
                out.literal = false;
            else if (word == "null")
                out.literal = nullptr;
            else
                return fail_at(start,
                               "unknown word '" + std::string(word) + "' (a function name needs '(' right after it)");
            return true;
        }
        return unexpected("a query, a literal or a function call");
    }

    // number = (int / "-0") [ frac ] [ exp ]
    bool parse_number(nlohmann::json& out) {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (!is_digit(peek())) return unexpected("a digit");
        if (peek() == '0') {
            ++pos_;
            if (is_digit(peek())) return fail_at(start, "a number must not have leading zeros");
        } else {
            while (is_digit(peek())) ++pos_;
        }
        bool integral = true;
        if (peek() == '.') {
            ++pos_;
            if (!is_digit(peek())) return unexpected("a digit after the decimal point");
            while (is_digit(peek())) ++pos_;
            integral = false;
        }
        bool negative_exponent = false;
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') {
                negative_exponent = peek() == '-';
                ++pos_;
            }
            if (!is_digit(peek())) return unexpected("a digit in the exponent");
            while (is_digit(peek())) ++pos_;
            integral = false;
        }
        const std::string_view text = text_.substr(start, pos_ - start);
        const char* first = text.data();
        const char* last = text.data() + text.size();
        if (integral) {
            std::int64_t i = 0;
            if (std::from_chars(first, last, i).ec == std::errc()) {
                out = i;
                return true;
            }
            std::uint64_t u = 0;
            if (std::from_chars(first, last, u).ec == std::errc()) {
                out = u;
                return true;
            }
        }
        double d = 0;
        const auto res = std::from_chars(first, last, d);
        if (res.ec == std::errc::result_out_of_range) {
            // Too large in magnitude: infinity; too small: zero.
            d = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
            if (text.front() == '-') d = -d;
        }
        out = d;
        return true;
    }

    // function-expr = function-name "(" S [function-argument *(S "," S function-argument)] S ")"
    bool parse_call(std::string_view name, std::size_t start, Expr& out) {
        const FunctionSignature* sig = nullptr;
        for (const FunctionSignature& f : kFunctions)
            if (f.name == name) sig = &f;
        if (sig == nullptr) return fail_at(start, "unknown function '" + std::string(name) + "'");
        Nesting nesting(*this);
        if (!nesting.ok()) return false;
        ++pos_;  // '('
        skip_blanks();
        out.kind = Expr::Kind::Call;
        out.function = sig->function;
        std::vector<bool> logical;
        std::vector<std::size_t> starts;
        if (peek() != ')') {
            for (;;) {
                starts.push_back(pos_);
                Expr arg;
                bool is_logical = false;
                if (!parse_argument(arg, is_logical)) return false;
                out.operands.push_back(std::move(arg));
                logical.push_back(is_logical);
                skip_blanks();
                if (peek() == ',') {
                    ++pos_;
                    skip_blanks();
                    continue;
                }
                if (peek() == ')') break;
                return unexpected("',' or ')'");
            }
        }
        ++pos_;  // ')'
        if (out.operands.size() != sig->arity) {
            return fail_at(start, std::string(name) + "() takes " + std::to_string(sig->arity) +
                                      (sig->arity == 1 ? " argument" : " arguments") + ", not " +
                                      std::to_string(out.operands.size()));
        }
        for (std::size_t i = 0; i < sig->arity; ++i) {
            if (!check_argument(*sig, i, out.operands[i], logical[i], starts[i])) return false;
        }
        return true;
    }

    // function-argument = literal / filter-query / logical-expr / function-expr
    // `is_logical` tells a logical expression from a bare query or call, which
    // the same syntax tree could not (a parenthesised query is logical).
    bool parse_argument(Expr& out, bool& is_logical) {
        if (peek() == '(' || peek() == '!') {
            is_logical = true;
            return parse_logical(out);
        }
        const std::size_t start = pos_;
        Expr primary;
        if (!parse_primary(primary)) return false;
        const std::size_t save = pos_;
        skip_blanks();
        const bool alone = peek() == ',' || peek() == ')';
        pos_ = save;
        if (alone) {
            is_logical = false;
            out = std::move(primary);
            return true;
        }
        // The primary starts a longer logical expression; go on from it
        // rather than parsing it again.
        is_logical = true;
        Expr basic;
        if (!finish_basic(std::move(primary), start, basic)) return false;
        Expr conjunction;
        if (!parse_and_rest(std::move(basic), conjunction)) return false;
        return parse_or_rest(std::move(conjunction), out);
    }

    bool check_argument(const FunctionSignature& sig, std::size_t index, const Expr& arg, bool is_logical,
                        std::size_t start) {
        const std::string which = "argument " + std::to_string(index + 1) + " of " + std::string(sig.name) + "()";
        const bool is_call = !is_logical && arg.kind == Expr::Kind::Call;
        const FunctionType call_type = is_call ? function_result_type(arg.function) : FunctionType::Value;
        switch (sig.params[index]) {
            case FunctionType::Value:
                if (is_logical) return fail_at(start, which + " must be a value, not a logical expression");
                if (arg.kind == Expr::Kind::Query && !arg.query.singular()) {
                    return fail_at(
                        start,
                        which + " must be a singular query (single names and indices, no blanks inside brackets)");
                }
                if (is_call && call_type != FunctionType::Value) {
                    return fail_at(start, which + " must be a value, not a logical value");
                }
                return true;
            case FunctionType::Nodes:
                if (is_logical || arg.kind == Expr::Kind::Literal || (is_call && call_type != FunctionType::Nodes)) {
                    return fail_at(start, which + " must be a query");
                }
                return true;
            case FunctionType::Logical:
                if (!is_logical && arg.kind == Expr::Kind::Literal) {
                    return fail_at(start, which + " must be a logical expression");
                }
                if (is_call && call_type == FunctionType::Value) {
                    return fail_at(start, which + " must be a logical expression");
                }
                return true;
        }
        return true;
    }

    static std::string function_name(Function f) {
        for (const FunctionSignature& sig : kFunctions)
            if (sig.function == f) return std::string(sig.name);
        return "?";
    }
};

}  // namespace
}  // namespace pelox::jsonpath

namespace pelox {

Result<JsonPathQuery, std::string> jsonpath_parse(std::string_view text) {
    if (!utf8_valid(text)) return Err{std::string("the query is not valid UTF-8")};
    auto ast = std::make_shared<jsonpath::Query>();
    jsonpath::Parser parser(text);
    if (!parser.parse_query(*ast)) return Err{parser.error()};
    return JsonPathQuery(std::move(ast));
}

}  // namespace pelox
