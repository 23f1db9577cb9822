#include "yaml_to_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "text_utf8.hpp"

namespace pelox {
namespace {

using nlohmann::json;

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }
bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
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
        const bool huge = text.find_first_of("eE") == std::string_view::npos ||
                          text[text.find_first_of("eE") + 1] != '-';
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

std::string position_text(const YAML::Mark& mark) {
    if (mark.is_null() || mark.line < 0 || mark.column < 0) return "";
    return fmt::format("line {}, column {}: ", mark.line + 1, mark.column + 1);
}

// Line and column (both from 1, the column in code points) of a byte offset.
std::string offset_position_text(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') ++line, line_start = i + 1;
    }
    const std::size_t column = utf8_length(text.substr(line_start, offset - line_start)) + 1;
    return fmt::format("line {}, column {}: ", line, column);
}

// yaml-cpp 0.7 loops for ever on a token that cannot begin a node outside a
// flow collection (a stray ","): every round yields an empty document without
// consuming anything. This first pass walks the documents with the same
// parser and stops where a document begins at the very place the previous
// one began.
class DocumentStarts : public YAML::EventHandler {
public:
    YAML::Mark start;
    void OnDocumentStart(const YAML::Mark& mark) override { start = mark; }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

// Where the parser would stop making progress, if anywhere. Parser errors
// are thrown as by YAML::LoadAll.
std::optional<YAML::Mark> stuck_position(const std::string& text) {
    std::istringstream input(text);
    YAML::Parser parser(input);
    DocumentStarts starts;
    std::optional<int> previous;
    while (parser.HandleNextDocument(starts)) {
        if (previous && *previous == starts.start.pos) return starts.start;
        previous = starts.start.pos;
    }
    return std::nullopt;
}

class Converter {
public:
    explicit Converter(const YamlLimits& limits) : limits_(limits) {}

    // Errors are texts without the label.
    Result<json, std::string> convert(const YAML::Node& node, std::size_t depth) {
        if (++values_ > limits_.max_values) {
            return Err{fmt::format(
                "the documents hold more than {} values (an alias counts each time it is used)",
                limits_.max_values)};
        }
        switch (node.Type()) {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                if (node.Tag() == "!" || node.Tag() == std::string(kCoreTagPrefix) + "str") {
                    return json(std::string());
                }
                return json(nullptr);
            case YAML::NodeType::Scalar:
                return scalar(node);
            case YAML::NodeType::Sequence: {
                PELOX_TRY_VOID(check_container(node, depth));
                json list = json::array();
                for (const auto& element : node) {
                    list.push_back(PELOX_TRY(convert(element, depth + 1)));
                }
                return list;
            }
            case YAML::NodeType::Map: {
                PELOX_TRY_VOID(check_container(node, depth));
                json object = json::object();
                for (const auto& entry : node) {
                    std::string key = PELOX_TRY(mapping_key(entry.first));
                    if (object.contains(key)) {
                        return Err{fmt::format("{}duplicate key `{}` in a mapping",
                                               position_text(entry.first.Mark()), key)};
                    }
                    json value = PELOX_TRY(convert(entry.second, depth + 1));
                    object.emplace(std::move(key), std::move(value));
                }
                return object;
            }
        }
        return json(nullptr);
    }

private:
    Result<void, std::string> check_container(const YAML::Node& node, std::size_t depth) {
        if (depth > limits_.max_depth) {
            return Err{fmt::format("{}the nesting is deeper than {} levels", position_text(node.Mark()),
                                   limits_.max_depth)};
        }
        const std::string& tag = node.Tag();
        const char* own = node.IsMap() ? "map" : "seq";
        if (tag != "?" && tag != "!" && tag != std::string(kCoreTagPrefix) + own) {
            return Err{fmt::format("{}the tag `{}` is not supported", position_text(node.Mark()), tag)};
        }
        return {};
    }

    Result<void, std::string> count_text(const YAML::Node& node, const std::string& text) {
        text_bytes_ += text.size();
        if (text_bytes_ > limits_.max_text_bytes) {
            return Err{fmt::format(
                "the documents hold more than {} bytes of text (an alias counts each time it is used)",
                limits_.max_text_bytes)};
        }
        if (utf8_invalid_offset(text)) {
            return Err{fmt::format("{}the text is not valid UTF-8", position_text(node.Mark()))};
        }
        return {};
    }

    Result<std::string, std::string> mapping_key(const YAML::Node& key) {
        if (key.IsNull()) {
            return Err{fmt::format("{}a mapping key must not be null", position_text(key.Mark()))};
        }
        if (!key.IsScalar()) {
            return Err{fmt::format("{}a mapping key must be a scalar, not a list or a mapping",
                                   position_text(key.Mark()))};
        }
        PELOX_TRY_VOID(count_text(key, key.Scalar()));
        return key.Scalar();
    }

    Result<json, std::string> scalar(const YAML::Node& node) {
        const std::string& text = node.Scalar();
        PELOX_TRY_VOID(count_text(node, text));
        const std::string& tag = node.Tag();
        if (tag == "?") return resolve_plain_scalar(text);
        if (tag == "!") return json(text);
        if (tag.rfind(kCoreTagPrefix, 0) == 0) {
            const std::string_view name = std::string_view(tag).substr(kCoreTagPrefix.size());
            if (name == "str") return json(text);
            const json resolved = resolve_plain_scalar(text);
            const bool fits = (name == "null" && resolved.is_null()) ||
                              (name == "bool" && resolved.is_boolean()) ||
                              (name == "int" && resolved.is_number_integer()) ||
                              (name == "float" && resolved.is_number());
            if (fits) return name == "float" ? json(resolved.get<double>()) : resolved;
            if (name == "null" || name == "bool" || name == "int" || name == "float") {
                return Err{fmt::format("{}'{}' is not a valid !!{}", position_text(node.Mark()), text, name)};
            }
        }
        return Err{fmt::format("{}the tag `{}` is not supported", position_text(node.Mark()), tag)};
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

Result<std::vector<json>, std::string> yaml_documents_to_json(std::string_view text, std::string_view label,
                                                              const YamlLimits& limits) {
    if (auto offset = utf8_invalid_offset(text)) {
        return Err{fmt::format("{}: {}the text is not valid UTF-8", label, offset_position_text(text, *offset))};
    }
    try {
        const std::string owned(text);
        if (auto stuck = stuck_position(owned)) {
            return Err{fmt::format("{}: {}unexpected text where a value should begin", label, position_text(*stuck))};
        }
        const std::vector<YAML::Node> documents = YAML::LoadAll(owned);
        Converter converter(limits);
        std::vector<json> values;
        values.reserve(documents.size());
        for (const auto& document : documents) {
            auto value = converter.convert(document, 1);
            if (!value.ok()) return Err{fmt::format("{}: {}", label, value.error())};
            values.push_back(std::move(value).value());
        }
        return values;
    } catch (const YAML::DeepRecursion& e) {
        return Err{fmt::format("{}: {}the nesting is too deep", label, position_text(e.mark))};
    } catch (const YAML::Exception& e) {
        return Err{fmt::format("{}: {}{}", label, position_text(e.mark), e.msg)};
    } catch (const std::exception& e) {
        return Err{fmt::format("{}: cannot read the YAML: {}", label, e.what())};
    }
}

}  // namespace pelox
