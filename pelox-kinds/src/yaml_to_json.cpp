/*
 * Turns a YAML stream into JSON values while the stream parser reports nodes. The Converter is
 * handed to parse_yaml_stream as its watcher: visit opens a list or mapping on a stack or places a
 * scalar, and leave closes the innermost collection and places it in its parent, or among the
 * documents once the stack is empty. A YamlNodeCount enforces the value and text bounds and says
 * whether the next node is a mapping key. Scalars are resolved by their tag, with untagged plain
 * ones going through resolve_plain_scalar, and any refusal returned from visit or leave ends the
 * read.
 */
#include "yaml_to_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "text_utf8.hpp"
#include "yaml_node_count.hpp"

namespace pelox {
namespace {

using nlohmann::json;

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only called with characters already checked by is_digit, is_octal_digit or is_hex_digit;
// anything else would land in the last branch.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

template <class Pred>
bool all_of(std::string_view text, Pred pred) {
    // Empty text is false, so a lone sign such as "-" or "+" is not taken for a number and falls
    // through to text.
    if (text.empty()) return false;
    for (char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

// Digits in base 8 or 16; values beyond 64 bits become floating point.
json radix_integer(std::string_view digits, unsigned base) {
    // The exact value and a double approximation are built side by side; once the exact one would
    // pass 2^64 the double is returned instead, e.g. 0x10000000000000000 gives about
    // 1.8446744073709552e19.
    std::uint64_t value = 0;
    bool overflow = false;
    double approx = 0;
    for (char c : digits) {
        const unsigned d = static_cast<unsigned>(hex_value(c));
        approx = approx * base + d;
        // Checked before the multiply so the test itself cannot wrap: value * base + d fits only
        // if value <= (max - d) / base.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) overflow = true;
        value = value * base + d;
    }
    if (overflow) return json(approx);
    return json(value);
}

std::optional<double> parse_double(std::string_view text) {
    // std::from_chars does not accept a leading '+', so it is dropped here; '-' is left for
    // from_chars.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, keeping the sign.
        const bool negative = !text.empty() && text.front() == '-';
        // With no exponent or a non-negative one the value was too large, giving infinity; a
        // negative exponent means too small, giving zero. "1e400" gives inf, "-1e400" -inf and
        // "1e-400" 0.
        const bool huge =
            text.find_first_of("eE") == std::string_view::npos || text[text.find_first_of("eE") + 1] != '-';
        value = huge ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) value = -value;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
    // ".5" and "5." pass, while "." (no digits at all) and "1e" (no exponent digits) fail.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t int_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    std::size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
        if (int_digits == 0 && frac_digits == 0) return false;
    } else if (int_digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

// Builds the JSON values as the reader meets the nodes, so that a limit or
// a repeated key stops the read where it is written, and an alias is
// converted again, and counted again (by YamlNodeCount), each time it is used.
class Converter final : public YamlNodeWatcher {
public:
    explicit Converter(const YamlLimits& limits)
        : count_(YamlCountBounds{.max_values = limits.max_values, .max_text_bytes = limits.max_text_bytes}) {}

    Result<void, YamlError> visit(const YamlNode& node) override {
        // Read before count_.visit, which moves the counter's own state on past this node.
        const bool key = count_.key_is_next();
        PELOX_TRY_VOID(count_.visit(node));
        if (key) return take_key(node);
        if (node.is_scalar()) {
            place(PELOX_TRY(scalar(node)));
            return {};
        }
        const char* own = node.is_mapping() ? "map" : "seq";
        // A collection may carry only a non-specific tag or the core tag of its own kind: !!seq on
        // a mapping is refused.
        if (node.tag != "?" && node.tag != "!" && node.tag != std::string(kCoreTagPrefix) + own) {
            return Err{unsupported_tag(node)};
        }
        open_.push_back(OpenValue{node.is_mapping() ? json::object() : json::array(), std::nullopt});
        return {};
    }

    Result<void, YamlError> leave(const YamlNode& collection) override {
        PELOX_TRY_VOID(count_.leave(collection));
        // leave runs only for a collection whose visit pushed it, so the back of the stack is that
        // collection.
        json value = std::move(open_.back().value);
        open_.pop_back();
        place(std::move(value));
        return {};
    }

    // One value per document, in stream order.
    std::vector<json> finish() && { return std::move(documents_); }

private:
    // A list or mapping being filled, with a mapping's key that waits for its value.
    struct OpenValue {
        json value;
        std::optional<std::string> key;
    };

    static YamlError refused(YamlMark mark, std::string what) {
        return YamlError{YamlProblem::Refused, mark, std::move(what)};
    }

    static YamlError unsupported_tag(const YamlNode& node) {
        return refused(node.mark, fmt::format("the tag `{}` is not supported", text_excerpt(node.tag)));
    }

    Result<void, YamlError> take_key(const YamlNode& key) {
        std::string text = PELOX_TRY(mapping_key(key));
        OpenValue& mapping = open_.back();
        // Duplicates are found by the key's raw text, so `1` and `"1"` collide, while `1` and `01`
        // do not.
        if (mapping.value.contains(text)) {
            return Err{refused(key.mark, fmt::format("duplicate key `{}` in a mapping", text_excerpt(text)))};
        }
        mapping.key = std::move(text);
        return {};
    }

    // For a mapping, take_key has just stored the key that this value pairs with.
    void place(json value) {
        if (open_.empty()) {
            documents_.push_back(std::move(value));
            return;
        }
        OpenValue& parent = open_.back();
        if (parent.value.is_array()) {
            parent.value.push_back(std::move(value));
        } else {
            parent.value.emplace(std::move(*parent.key), std::move(value));
            parent.key.reset();
        }
    }

    Result<std::string, YamlError> mapping_key(const YamlNode& key) {
        if (!key.is_scalar()) {
            return Err{refused(key.mark, "a mapping key must be a scalar, not a list or a mapping")};
        }
        const json resolved = PELOX_TRY(scalar(key));
        // Empty, `~`, `null`, `Null` and `NULL` keys are refused; any other key keeps its written
        // text, so `true` becomes "true" and `0x10` stays "0x10".
        if (resolved.is_null()) return Err{refused(key.mark, "a mapping key must not be null")};
        return key.text;
    }

    Result<json, YamlError> scalar(const YamlNode& node) {
        const std::string& text = node.text;
        if (utf8_invalid_offset(text)) return Err{refused(node.mark, "the text is not valid UTF-8")};
        const std::string& tag = node.tag;
        // "?" marks an untagged plain scalar, resolved by the core schema; "!" marks an untagged
        // quoted one, which is always text.
        if (tag == "?") return resolve_plain_scalar(text);
        if (tag == "!") return json(text);
        if (tag.rfind(kCoreTagPrefix, 0) == 0) {
            const std::string_view name = std::string_view(tag).substr(kCoreTagPrefix.size());
            if (name == "str") return json(text);
            const json resolved = resolve_plain_scalar(text);
            // A tagged scalar must resolve as its plain form would: !!int 1.5 is refused, while
            // !!float 3 is accepted and stored as the double 3.0.
            const bool fits = (name == "null" && resolved.is_null()) || (name == "bool" && resolved.is_boolean()) ||
                              (name == "int" && resolved.is_number_integer()) ||
                              (name == "float" && resolved.is_number());
            if (fits) return name == "float" ? json(resolved.get<double>()) : resolved;
            // Other core names, such as !!binary, fall through to the unsupported-tag error below.
            if (name == "null" || name == "bool" || name == "int" || name == "float") {
                return Err{refused(node.mark, fmt::format("'{}' is not a valid !!{}", text_excerpt(text), name))};
            }
        }
        return Err{unsupported_tag(node)};
    }

    YamlNodeCount count_;  // counts the values and text, and tells keys from values
    std::vector<OpenValue> open_;
    std::vector<json> documents_;
};

}  // namespace

json resolve_plain_scalar(std::string_view s) {
    // An empty plain scalar, as in `key:`, is null.
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return json(nullptr);
    if (s == "true" || s == "True" || s == "TRUE") return json(true);
    if (s == "false" || s == "False" || s == "FALSE") return json(false);
    // The size test requires at least one digit after the prefix.
    if (s.size() > 2 && s.substr(0, 2) == "0o" && all_of(s.substr(2), is_octal_digit)) {
        return radix_integer(s.substr(2), 8);
    }
    if (s.size() > 2 && s.substr(0, 2) == "0x" && all_of(s.substr(2), is_hex_digit)) {
        return radix_integer(s.substr(2), 16);
    }
    {
        // s is non-empty here, since the empty case returned above, so front() is valid.
        std::string_view digits = s;
        const bool negative = digits.front() == '-';
        if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
        if (all_of(digits, is_digit)) {
            // Decimal, whatever the leading zeros: 012 is twelve.
            if (negative) {
                std::int64_t value = 0;
                auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
                if (ec == std::errc() && end == s.data() + s.size()) return json(value);
            } else {
                std::uint64_t value = 0;
                auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (ec == std::errc() && end == digits.data() + digits.size()) return json(value);
            }
            if (auto value = parse_double(s)) return json(*value);
            return json(std::string(s));
        }
    }
    if (is_core_float(s)) {
        if (auto value = parse_double(s)) return json(*value);
        return json(std::string(s));
    }
    std::string_view unsigned_part = s;
    const bool negative = unsigned_part.front() == '-';
    if (unsigned_part.front() == '-' || unsigned_part.front() == '+') unsigned_part.remove_prefix(1);
    // Infinity may carry a sign; NaN below is matched only without one, so "-.nan" stays text.
    if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
        const double inf = std::numeric_limits<double>::infinity();
        return json(negative ? -inf : inf);
    }
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return json(std::numeric_limits<double>::quiet_NaN());
    return json(std::string(s));
}

// The documents are returned only when the whole stream read succeeds; otherwise the error from
// the read or from the Converter is passed back.
Result<std::vector<json>, YamlError> yaml_stream_to_json(std::string_view text, const YamlLimits& limits) {
    Converter converter(limits);
    auto stream = parse_yaml_stream(text, limits.read, &converter);
    if (!stream.ok()) return Err{std::move(stream).error()};
    return std::move(converter).finish();
}

Result<std::vector<json>, std::string> yaml_documents_to_json(std::string_view text, std::string_view label,
                                                              const YamlLimits& limits) {
    auto values = yaml_stream_to_json(text, limits);
    // The label is put in front of the error's message, keeping "where" and "what" in one string.
    if (!values.ok()) return Err{fmt::format("{}: {}", label, values.error().message())};
    return std::move(values).value();
}

}  // namespace pelox
