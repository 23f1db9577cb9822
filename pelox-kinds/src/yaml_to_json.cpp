#include "yaml_to_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "text_utf8.hpp"

namespace pelox {
namespace {

using nlohmann::json;

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

template <class Pred>
bool all_of(std::string_view text, Pred pred) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

// Digits in base 8 or 16; values beyond 64 bits become floating point.
json radix_integer(std::string_view digits, unsigned base) {
    std::uint64_t value = 0;
    bool overflow = false;
    double approx = 0;
    for (char c : digits) {
        const unsigned d = static_cast<unsigned>(hex_value(c));
        approx = approx * base + d;
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) overflow = true;
        value = value * base + d;
    }
    if (overflow) return json(approx);
    return json(value);
}

std::optional<double> parse_double(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, keeping the sign.
        const bool negative = !text.empty() && text.front() == '-';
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

class Converter {
public:
    explicit Converter(const YamlLimits& limits) : limits_(limits) {}

    // Errors are texts without the label.
    Result<json, std::string> convert(const YamlNode& node, std::size_t depth) {
        if (++values_ > limits_.max_values) {
            return Err{fmt::format("the documents hold more than {} values (an alias counts each time it is used)",
                                   limits_.max_values)};
        }
        switch (node.kind) {
            case YamlNodeKind::Scalar: return scalar(node);
            case YamlNodeKind::Sequence: {
                PELOX_TRY_VOID(check_container(node, depth));
                json list = json::array();
                for (const YamlNode* element : node.items) {
                    list.push_back(PELOX_TRY(convert(*element, depth + 1)));
                }
                return list;
            }
            case YamlNodeKind::Mapping: {
                PELOX_TRY_VOID(check_container(node, depth));
                json object = json::object();
                for (const auto& [key_node, value_node] : node.members) {
                    std::string key = PELOX_TRY(mapping_key(*key_node));
                    if (object.contains(key)) {
                        return Err{fmt::format("{}duplicate key `{}` in a mapping", yaml_mark_prefix(key_node->mark),
                                               text_excerpt(key))};
                    }
                    json value = PELOX_TRY(convert(*value_node, depth + 1));
                    object.emplace(std::move(key), std::move(value));
                }
                return object;
            }
        }
        return json(nullptr);
    }

private:
    Result<void, std::string> check_container(const YamlNode& node, std::size_t depth) {
        if (depth > limits_.max_depth) {
            return Err{
                fmt::format("{}the nesting is deeper than {} levels", yaml_mark_prefix(node.mark), limits_.max_depth)};
        }
        const char* own = node.is_mapping() ? "map" : "seq";
        if (node.tag != "?" && node.tag != "!" && node.tag != std::string(kCoreTagPrefix) + own) {
            return Err{
                fmt::format("{}the tag `{}` is not supported", yaml_mark_prefix(node.mark), text_excerpt(node.tag))};
        }
        return {};
    }

    Result<void, std::string> count_text(const YamlNode& node) {
        text_bytes_ += node.text.size();
        if (text_bytes_ > limits_.max_text_bytes) {
            return Err{
                fmt::format("the documents hold more than {} bytes of text (an alias counts each time it is used)",
                            limits_.max_text_bytes)};
        }
        if (utf8_invalid_offset(node.text)) {
            return Err{fmt::format("{}the text is not valid UTF-8", yaml_mark_prefix(node.mark))};
        }
        return {};
    }

    Result<std::string, std::string> mapping_key(const YamlNode& key) {
        if (!key.is_scalar()) {
            return Err{
                fmt::format("{}a mapping key must be a scalar, not a list or a mapping", yaml_mark_prefix(key.mark))};
        }
        const json resolved = PELOX_TRY(scalar(key));
        if (resolved.is_null()) {
            return Err{fmt::format("{}a mapping key must not be null", yaml_mark_prefix(key.mark))};
        }
        return key.text;
    }

    Result<json, std::string> scalar(const YamlNode& node) {
        const std::string& text = node.text;
        PELOX_TRY_VOID(count_text(node));
        const std::string& tag = node.tag;
        if (tag == "?") return resolve_plain_scalar(text);
        if (tag == "!") return json(text);
        if (tag.rfind(kCoreTagPrefix, 0) == 0) {
            const std::string_view name = std::string_view(tag).substr(kCoreTagPrefix.size());
            if (name == "str") return json(text);
            const json resolved = resolve_plain_scalar(text);
            const bool fits = (name == "null" && resolved.is_null()) || (name == "bool" && resolved.is_boolean()) ||
                              (name == "int" && resolved.is_number_integer()) ||
                              (name == "float" && resolved.is_number());
            if (fits) return name == "float" ? json(resolved.get<double>()) : resolved;
            if (name == "null" || name == "bool" || name == "int" || name == "float") {
                return Err{
                    fmt::format("{}'{}' is not a valid !!{}", yaml_mark_prefix(node.mark), text_excerpt(text), name)};
            }
        }
        return Err{fmt::format("{}the tag `{}` is not supported", yaml_mark_prefix(node.mark), text_excerpt(tag))};
    }

    const YamlLimits& limits_;
    std::size_t values_ = 0;
    std::size_t text_bytes_ = 0;
};

}  // namespace

json resolve_plain_scalar(std::string_view s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return json(nullptr);
    if (s == "true" || s == "True" || s == "TRUE") return json(true);
    if (s == "false" || s == "False" || s == "FALSE") return json(false);
    if (s.size() > 2 && s.substr(0, 2) == "0o" && all_of(s.substr(2), is_octal_digit)) {
        return radix_integer(s.substr(2), 8);
    }
    if (s.size() > 2 && s.substr(0, 2) == "0x" && all_of(s.substr(2), is_hex_digit)) {
        return radix_integer(s.substr(2), 16);
    }
    {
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
    if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
        const double inf = std::numeric_limits<double>::infinity();
        return json(negative ? -inf : inf);
    }
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return json(std::numeric_limits<double>::quiet_NaN());
    return json(std::string(s));
}

Result<std::vector<json>, YamlError> yaml_stream_to_json(std::string_view text, const YamlLimits& limits) {
    const YamlStream stream = PELOX_TRY(parse_yaml_stream(text, limits.max_depth));
    Converter converter(limits);
    std::vector<json> values;
    values.reserve(stream.documents.size());
    for (const YamlNode* document : stream.documents) {
        auto value = converter.convert(*document, 1);
        if (!value.ok()) return Err{YamlError{YamlProblem::Refused, {}, std::move(value).error()}};
        values.push_back(std::move(value).value());
    }
    return values;
}

Result<std::vector<json>, std::string> yaml_documents_to_json(std::string_view text, std::string_view label,
                                                              const YamlLimits& limits) {
    auto values = yaml_stream_to_json(text, limits);
    if (!values.ok()) return Err{fmt::format("{}: {}", label, values.error().message())};
    return std::move(values).value();
}

}  // namespace pelox
