// A small declarative decoder from JSON values into typed records.
//
// Each record declares a table of fields (key, member, required when the
// member is not optional). Decoding visits a mapping's keys in the JSON
// value's (byte) order, refuses keys the table lacks, reports the first
// failure with the path of keys and list positions where it happened, and
// also accepts a record written as a list of its field values in table order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace pelox {

// One step of a decoding path: a mapping key or a list position.
struct PathSegment {
    bool is_index = false;
    std::string key;
    std::size_t index = 0;
    bool operator==(const PathSegment&) const = default;
};

struct DecodeError {
    std::string message;
    std::vector<PathSegment> path;
};

// Segments joined by "."; a list position as "[n]" glued to the step
// before it; an empty path is ".".
std::string decode_path_text(const std::vector<PathSegment>& path);

using DecodeStatus = Result<void, DecodeError>;
template <class T>
using Decoded = Result<T, DecodeError>;

// The path of the value being decoded; pushed and popped around each step.
class DecodeCursor {
public:
    void push_key(const std::string& key) { path_.push_back(PathSegment{false, key, 0}); }
    void push_index(std::size_t index) { path_.push_back(PathSegment{true, {}, index}); }
    void pop() { path_.pop_back(); }
    DecodeError fail(std::string message) const { return DecodeError{std::move(message), path_}; }

private:
    std::vector<PathSegment> path_;
};

// Message pieces, worded once.
std::string unexpected_text(const nlohmann::json& value);  // "string \"x\"", "integer `5`", "null", ...
std::string invalid_type_message(const nlohmann::json& found, std::string_view expected);
std::string unknown_field_message(std::string_view key, std::span<const char* const> expected);
std::string missing_field_message(std::string_view key);
std::string invalid_length_message(std::size_t length, std::string_view expected);
std::string untagged_enum_message(std::string_view name);

template <class R>
using FieldDecodeFn = DecodeStatus (*)(const nlohmann::json&, DecodeCursor&, R&);

template <class R>
struct FieldDef {
    const char* key;
    bool required;
    FieldDecodeFn<R> decode;
};

template <class R>
struct RecordDef {
    const char* label;  // "struct Metadata"
    std::span<const FieldDef<R>> fields;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_text_map : std::false_type {};
template <class T>
struct is_text_map<std::map<std::string, T>> : std::true_type {};

// Values of the record types and forms: declared next to each type, found by
// argument-dependent lookup.
template <class T>
DecodeStatus decode_value(const nlohmann::json& value, DecodeCursor& cursor, T& out) {
    using nlohmann::json;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return Err{cursor.fail(invalid_type_message(value, "a string"))};
        out = value.get<std::string>();
        return {};
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return Err{cursor.fail(invalid_type_message(value, "a boolean"))};
        out = value.get<bool>();
        return {};
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        if (!value.is_number_integer()) return Err{cursor.fail(invalid_type_message(value, "u32"))};
        const bool fits = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= UINT32_MAX
                              : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= INT64_C(4294967295);
        if (!fits) return Err{cursor.fail("invalid value: " + unexpected_text(value) + ", expected u32")};
        out = static_cast<std::uint32_t>(value.is_number_unsigned()
                                             ? value.get<std::uint64_t>()
                                             : static_cast<std::uint64_t>(value.get<std::int64_t>()));
        return {};
    } else if constexpr (std::is_same_v<T, json>) {
        out = value;
        return {};
    } else if constexpr (is_optional<T>::value) {
        if (value.is_null()) {
            out.reset();
            return {};
        }
        typename T::value_type inner{};
        PELOX_TRY_VOID(decode_value(value, cursor, inner));
        out = std::move(inner);
        return {};
    } else if constexpr (is_vector<T>::value) {
        if (!value.is_array()) return Err{cursor.fail(invalid_type_message(value, "a sequence"))};
        out.clear();
        for (std::size_t i = 0; i < value.size(); ++i) {
            typename T::value_type element{};
            cursor.push_index(i);
            auto status = decode_value(value[i], cursor, element);
            cursor.pop();
            if (!status.ok()) return status;
            out.push_back(std::move(element));
        }
        return {};
    } else if constexpr (is_text_map<T>::value) {
        if (!value.is_object()) return Err{cursor.fail(invalid_type_message(value, "a map"))};
        out.clear();
        for (auto it = value.begin(); it != value.end(); ++it) {
            typename T::mapped_type element{};
            cursor.push_key(it.key());
            auto status = decode_value(it.value(), cursor, element);
            cursor.pop();
            if (!status.ok()) return status;
            out.emplace(it.key(), std::move(element));
        }
        return {};
    } else {
        return decode_custom(value, cursor, out);
    }
}

template <class M>
struct member_pointer_traits;
template <class R, class T>
struct member_pointer_traits<T R::*> {
    using record = R;
    using type = T;
};

// A table row for the member `Member`; required unless the member is optional.
template <auto Member>
constexpr FieldDef<typename member_pointer_traits<decltype(Member)>::record> field(const char* key) {
    using Traits = member_pointer_traits<decltype(Member)>;
    using R = typename Traits::record;
    using T = typename Traits::type;
    return FieldDef<R>{key, !is_optional<T>::value,
                       [](const nlohmann::json& value, DecodeCursor& cursor, R& out) -> DecodeStatus {
                           return decode_value(value, cursor, out.*Member);
                       }};
}

// "struct X with N elements": what the list form of a record takes.
std::string list_form_label(std::string_view label, std::size_t fields);

template <class R>
std::vector<const char*> field_keys(const RecordDef<R>& def) {
    std::vector<const char*> keys;
    for (const auto& f : def.fields) keys.push_back(f.key);
    return keys;
}

struct RecordOptions {
    bool ignore_unknown_keys = false;
    bool allow_list_form = true;
};

// A record from a mapping or from the list of its field values.
template <class R>
DecodeStatus decode_record(const nlohmann::json& value, DecodeCursor& cursor, R& out, const RecordDef<R>& def,
                           RecordOptions options = {}) {
    const std::size_t count = def.fields.size();
    if (value.is_object()) {
        std::vector<bool> seen(count, false);
        for (auto it = value.begin(); it != value.end(); ++it) {
            std::size_t index = count;
            for (std::size_t i = 0; i < count; ++i) {
                if (it.key() == def.fields[i].key) {
                    index = i;
                    break;
                }
            }
            if (index == count) {
                if (options.ignore_unknown_keys) continue;
                cursor.push_key(it.key());
                DecodeError error = cursor.fail(unknown_field_message(it.key(), field_keys(def)));
                cursor.pop();
                return Err{std::move(error)};
            }
            seen[index] = true;
            cursor.push_key(it.key());
            auto status = def.fields[index].decode(it.value(), cursor, out);
            cursor.pop();
            if (!status.ok()) return status;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (def.fields[i].required && !seen[i]) {
                return Err{cursor.fail(missing_field_message(def.fields[i].key))};
            }
        }
        return {};
    }
    if (value.is_array() && options.allow_list_form) {
        const std::size_t length = value.size();
        for (std::size_t i = 0; i < length && i < count; ++i) {
            cursor.push_index(i);
            auto status = def.fields[i].decode(value[i], cursor, out);
            cursor.pop();
            if (!status.ok()) return status;
        }
        for (std::size_t i = length; i < count; ++i) {
            if (def.fields[i].required) {
                return Err{cursor.fail(invalid_length_message(length, list_form_label(def.label, count)))};
            }
        }
        if (length > count) {
            return Err{cursor.fail(invalid_length_message(length, list_form_label(def.label, count)))};
        }
        return {};
    }
    return Err{cursor.fail(invalid_type_message(value, def.label))};
}

// Tries one form of a value with several shapes; the form's failure, if any,
// leaves no trace (a scratch cursor keeps the caller's path untouched).
template <class T>
bool try_form(const nlohmann::json& value, T& out) {
    DecodeCursor scratch;
    return decode_value(value, scratch, out).ok();
}

}  // namespace pelox
