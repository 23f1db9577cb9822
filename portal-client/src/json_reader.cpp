#include "json_reader.hpp"

#include <fmt/format.h>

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

}  // namespace

Result<nlohmann::json, std::string> parse_json_document(std::string_view text) {
    if (nested_deeper_than(text, kMaxJsonDepth)) return Err{too_deep_description()};
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& error) {
        return Err{describe_parse_error(error)};
    } catch (const std::exception&) {
        return Err{std::string("the JSON text could not be read")};
    }
}

Result<void, std::string> parse_json_array_items(std::string_view text, const JsonItemSink& each) {
    if (nested_deeper_than(text, kMaxJsonDepth)) return Err{too_deep_description()};
    bool top_is_array = false;
    // Depth 1 is an item of a top-level array (or a member of a top-level
    // object): handed on when it is an item, dropped either way.
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (depth == 0 && event == Event::array_start) top_is_array = true;
        if (depth != 1 || (event != Event::value && event != Event::object_end && event != Event::array_end)) {
            return true;
        }
        if (top_is_array) each(parsed);
        return false;
    };
    try {
        // What is left is the empty array (or the emptied object).
        const nlohmann::json rest = nlohmann::json::parse(text.begin(), text.end(), callback);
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
            case nlohmann::json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case nlohmann::json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case nlohmann::json::parse_event_t::key:
                if (!open_objects.empty() && parsed.is_string() &&
                    !open_objects.back().insert(parsed.get<std::string>()).second) {
                    duplicates.push_back({depth, parsed.get<std::string>()});
                }
                break;
            default:
                break;
        }
        return true;
    };
    if (nested_deeper_than(text, kMaxJsonDepth)) return Err{too_deep_description()};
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
