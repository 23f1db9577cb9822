#include "manifest_decoder.hpp"

#include <fmt/format.h>

#include "text_utf8.hpp"

namespace pelox {

std::string decode_path_text(const std::vector<PathSegment>& path) {
    if (path.empty()) return ".";
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const PathSegment& segment = path[i];
        if (segment.is_index) {
            text += fmt::format("[{}]", segment.index);
        } else {
            if (i > 0) text += '.';
            text += text_excerpt(segment.key);
        }
    }
    return text;
}

namespace {

std::string quoted_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(byte));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string float_text(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

std::string one_of(std::span<const char* const> keys) {
    switch (keys.size()) {
        case 0: return "there are no fields";
        case 1: return fmt::format("`{}`", keys[0]);
        case 2: return fmt::format("`{}` or `{}`", keys[0], keys[1]);
        default: {
            std::string text = "one of ";
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (i > 0) text += ", ";
                text += fmt::format("`{}`", keys[i]);
            }
            return text;
        }
    }
}

}  // namespace

std::string unexpected_text(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            return "string " + quoted_string(text_excerpt(value.get_ref<const std::string&>()));
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "null";
    }
}

std::string invalid_type_message(const nlohmann::json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected_text(found), expected);
}

std::string unknown_field_message(std::string_view key, std::span<const char* const> expected) {
    const std::string list = one_of(expected);
    if (expected.empty()) return fmt::format("unknown field `{}`, {}", text_excerpt(key), list);
    return fmt::format("unknown field `{}`, expected {}", text_excerpt(key), list);
}

std::string missing_field_message(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string invalid_length_message(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string untagged_enum_message(std::string_view name) {
    return fmt::format("data did not match any variant of untagged enum {}", name);
}

std::string list_form_label(std::string_view label, std::size_t fields) {
    return fmt::format("{} with {} element{}", label, fields, fields == 1 ? "" : "s");
}

}  // namespace pelox
