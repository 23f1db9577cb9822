#include "json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace pelox {

namespace {

// nlohmann's parse errors look like "[json.exception.parse_error.101] parse
// error at line 1, column 5: syntax error while parsing value - invalid
// literal; last read: 'tru'; expected ...". The "last read" part quotes the
// text, so it and everything after it is dropped; the rest is fixed wording.
std::string describe_parse_error(const nlohmann::json::parse_error& error) {
    std::string text = error.what();
    if (auto bracket = text.find("] "); text.rfind("[json.exception.", 0) == 0 && bracket != std::string::npos) {
        text.erase(0, bracket + 2);
    }
    if (auto last_read = text.find("; last read:"); last_read != std::string::npos) {
        text.erase(last_read);
    }
    return text;
}

// Whether arrays and objects open more than `limit` deep anywhere in the
// text (brackets inside strings do not count). Checked before parsing, so a
// hostile document never becomes a value that some walk could overflow on.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string too_deep_description() {
    return fmt::format("the JSON text is nested deeper than {} levels", kMaxJsonDepth);
}

// The parser takes a NUL byte for the end of its input, so that whatever
// follows one would go unread and `[1]\0 junk` would read as `[1]`. JSON
// text never holds a raw NUL (inside strings it must be escaped), so a text
// with one is refused at the first, placed as the parser places its errors:
// lines counted from 1, columns in bytes from 1.
std::string nul_byte_description(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_line_end = before.rfind('\n');
    const std::size_t column = last_line_end == std::string_view::npos ? offset + 1 : offset - last_line_end;
    return fmt::format("parse error at line {}, column {}: unexpected NUL byte", lines + 1, column);
}

// Why the text is refused before it is parsed, if it is.
std::optional<std::string> refused_before_parsing(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) return nul_byte_description(text, nul);
    if (nested_deeper_than(text, kMaxJsonDepth)) return too_deep_description();
    return std::nullopt;
}

}  // namespace

Result<nlohmann::json, std::string> parse_json_document(std::string_view text) {
    if (auto refused = refused_before_parsing(text)) return Err{std::move(*refused)};
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& error) {
        return Err{describe_parse_error(error)};
    } catch (const std::exception&) {
        return Err{std::string("the JSON text could not be read")};
    }
}

namespace {

// The reader's events turned into values: each item of a top-level array is
// built on its own and handed on once it is complete; the top value itself
// is never built. Errors throw as the parser's own reader throws them.
class ItemsReader {
public:
    using json = nlohmann::json;

    explicit ItemsReader(const JsonItemSink& each) : each_(each) {}

    bool null() { return value(json(nullptr)); }
    bool boolean(bool v) { return value(json(v)); }
    bool number_integer(json::number_integer_t v) { return value(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return value(json(v)); }
    bool string(json::string_t& v) { return value(json(v)); }
    bool binary(json::binary_t& v) { return value(json(v)); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name) {
        // Members of a top-level object are not kept.
        if (!open_.empty()) member_ = &open_.back()->get_ref<json::object_t&>()[name];
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

private:
    // Puts a value into the innermost open container of the item.
    json* place(json v) {
        json& parent = *open_.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        *member_ = std::move(v);
        return member_;
    }

    bool value(json v) {
        if (!open_.empty()) {
            place(std::move(v));
        } else if (depth_ == 1) {
            finish(v);  // an item that is no container
        }
        return true;
    }

    bool open(json::value_t type) {
        ++depth_;
        if (depth_ == 1) {
            top_is_array_ = type == json::value_t::array;
        } else if (open_.empty()) {
            item_ = json(type);
            open_.push_back(&item_);
        } else {
            open_.push_back(place(json(type)));
        }
        return true;
    }

    bool close() {
        --depth_;
        if (open_.empty()) return true;  // the top value ends
        open_.pop_back();
        if (open_.empty()) {
            finish(item_);
            item_ = nullptr;
        }
        return true;
    }

    void finish(json& item) {
        if (top_is_array_) each_(item);
    }

    const JsonItemSink& each_;
    std::size_t depth_ = 0;
    bool top_is_array_ = false;
    json item_;
    std::vector<json*> open_;
    json* member_ = nullptr;
};

}  // namespace

Result<void, std::string> parse_json_array_items(std::string_view text, const JsonItemSink& each) {
    if (auto refused = refused_before_parsing(text)) return Err{std::move(*refused)};
    try {
        ItemsReader reader(each);
        (void)nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
        return {};
    } catch (const nlohmann::json::parse_error& error) {
        return Err{describe_parse_error(error)};
    } catch (const std::exception&) {
        return Err{std::string("the JSON text could not be read")};
    }
}

Result<ParsedJsonDocument, std::string> parse_json_document_checked(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    std::vector<DuplicateMember> duplicates;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        switch (event) {
            case nlohmann::json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case nlohmann::json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case nlohmann::json::parse_event_t::key:
                if (!open_objects.empty() && parsed.is_string() &&
                    !open_objects.back().insert(parsed.get<std::string>()).second) {
                    duplicates.push_back({depth, parsed.get<std::string>()});
                }
                break;
            default: break;
        }
        return true;
    };
    if (auto refused = refused_before_parsing(text)) return Err{std::move(*refused)};
    try {
        ParsedJsonDocument result;
        result.value = nlohmann::json::parse(text.begin(), text.end(), callback);
        result.duplicate_members = std::move(duplicates);
        return result;
    } catch (const nlohmann::json::parse_error& error) {
        return Err{describe_parse_error(error)};
    } catch (const std::exception&) {
        return Err{std::string("the JSON text could not be read")};
    }
}

}  // namespace pelox
