#include "output/yaml_writer.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "text_ascii.hpp"
#include "text_utf8.hpp"

namespace pelox {

namespace {

// Implicit keys longer than this are written in the explicit "? key" form.
constexpr std::size_t kMaxImplicitKey = 1000;

// Decodes UTF-8 into code points; every invalid byte becomes U+FFFD.
std::u32string decode_utf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8_decode_at(s, i, cp);
        out.push_back(len == 0 ? char32_t{0xFFFD} : cp);
        i += len == 0 ? 1 : len;
    }
    return out;
}

// Characters that cannot appear unescaped: controls, line breaks, the byte
// order mark and non-characters. They force the double-quoted style.
bool needs_escape(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE ||
           cp == 0xFFFF;
}

bool is_digit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// Words that some YAML 1.1 or 1.2 reader resolves to null, a boolean, a
// special float or a merge/value key.
bool is_reserved_word(const std::string& s) {
    static const char* const kWords[] = {"null", "~", "true", "false", "yes",   "no",   "on", "off",
                                         "y",    "n", ".inf", "-.inf", "+.inf", ".nan", "<<", "="};
    const std::string lower = ascii_lower(s);
    for (const char* w : kWords)
        if (lower == w) return true;
    return false;
}

// Whether a plain scalar would be read back as something other than this text.
bool needs_quotes(const std::string& text, const std::u32string& cps) {
    if (cps.empty()) return true;
    if (is_reserved_word(text)) return true;
    char32_t first = cps.front();
    char32_t last = cps.back();
    if (first == ' ' || last == ' ' || first == '\t' || last == '\t') return true;
    static const std::u32string kIndicators = U"-?:,[]{}#&*!|>'\"%@`";
    if (kIndicators.find(first) != std::u32string::npos) return true;
    if (last == ':') return true;
    if (text.find(": ") != std::string::npos || text.find(" #") != std::string::npos) return true;
    if (text.rfind("...", 0) == 0) return true;
    // Anything that starts like a number: integers in every base, floats,
    // sexagesimal numbers (12:30), timestamps, 1e3, 1_000, and ._ (a float to
    // readers that take `_` as a digit separator after the dot).
    std::size_t k = (first == '+' || first == '-') ? 1 : 0;
    if (k < cps.size() && is_digit(cps[k])) return true;
    if (k + 1 < cps.size() && cps[k] == '.' && (is_digit(cps[k + 1]) || cps[k + 1] == '_')) return true;
    return false;
}

std::string double_quoted(const std::u32string& cps) {
    std::string out = "\"";
    for (char32_t cp : cps) {
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\0': out += "\\0"; continue;
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\v': out += "\\v"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            case 0x1B: out += "\\e"; continue;
            default: break;
        }
        if (needs_escape(cp)) {
            out += cp <= 0xFF ? fmt::format("\\x{:02X}", static_cast<std::uint32_t>(cp))
                              : fmt::format("\\u{:04X}", static_cast<std::uint32_t>(cp));
        } else {
            utf8_append(out, cp);
        }
    }
    return out + "\"";
}

std::string string_scalar(const std::string& raw) {
    const std::u32string cps = decode_utf8(raw);
    std::string text;
    for (char32_t cp : cps) utf8_append(text, cp);
    for (char32_t cp : cps)
        if (needs_escape(cp)) return double_quoted(cps);
    if (!needs_quotes(text, cps)) return text;
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "''";
        else
            out += c;
    }
    return out + "'";
}

std::string float_scalar(double v) {
    if (std::isnan(v)) return ".nan";
    if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
    std::string text = nlohmann::json(v).dump();
    // YAML 1.1 floats need a dot: 1e+20 becomes 1.0e+20.
    if (text.find('.') == std::string::npos) {
        auto e = text.find_first_of("eE");
        if (e == std::string::npos)
            text += ".0";
        else
            text.insert(e, ".0");
    }
    return text;
}

template <class J>
std::string scalar_text(const J& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return v.template get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_integer: return std::to_string(v.template get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return std::to_string(v.template get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return float_scalar(v.template get<double>());
        case nlohmann::json::value_t::string: return string_scalar(v.template get_ref<const std::string&>());
        case nlohmann::json::value_t::object: return "{}";
        case nlohmann::json::value_t::array: return "[]";
        default: return "null";  // binary and discarded values have no YAML form here
    }
}

template <class J>
bool is_block(const J& v) {
    return (v.is_object() || v.is_array()) && !v.empty();
}

std::string pad(std::size_t n) { return std::string(n, ' '); }

template <class J>
void emit_block(std::string& out, const J& v, std::size_t indent);
template <class J>
void emit_list_item(std::string& out, const J& item, std::size_t indent);

// The value after "key:" or "- ": a scalar on the same line, or a block below.
template <class J>
void emit_mapping_value(std::string& out, const J& v, std::size_t indent) {
    if (is_block(v)) {
        out += "\n";
        emit_block(out, v, indent + 2);
    } else {
        out += " " + scalar_text(v) + "\n";
    }
}

template <class J>
void emit_block(std::string& out, const J& v, std::size_t indent) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string key = string_scalar(it.key());
            if (key.size() > kMaxImplicitKey) {
                out += pad(indent) + "? " + key + "\n" + pad(indent) + ":";
            } else {
                out += pad(indent) + key + ":";
            }
            emit_mapping_value(out, it.value(), indent);
        }
        return;
    }
    for (const auto& item : v) emit_list_item(out, item, indent);
}

template <class J>
void emit_list_item(std::string& out, const J& item, std::size_t indent) {
    if (is_block(item)) {
        // The item's block at the deeper indent, its first line led by "- ".
        std::string inner;
        emit_block(inner, item, indent + 2);
        out += pad(indent) + "- " + inner.substr(indent + 2);
    } else {
        out += pad(indent) + "- " + scalar_text(item) + "\n";
    }
}

template <class J>
std::string yaml_text_of(const J& value) {
    if (!is_block(value)) return scalar_text(value) + "\n";
    std::string out;
    emit_block(out, value, 0);
    return out;
}

}  // namespace

std::string yaml_text(const nlohmann::json& value) { return yaml_text_of(value); }
std::string yaml_text(const nlohmann::ordered_json& value) { return yaml_text_of(value); }

void append_yaml_list_item(std::string& out, const nlohmann::json& item, std::size_t indent) {
    emit_list_item(out, item, indent);
}

}  // namespace pelox
