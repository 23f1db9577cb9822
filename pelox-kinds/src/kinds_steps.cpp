#include "kinds_steps.hpp"

#include <algorithm>

#include "unicode_trim.hpp"

namespace pelox {

std::optional<GeneratedKey> next_generated_key(std::span<const SecretDataEntry> entries, std::size_t& position) {
    return next_generated_key_not_in(entries, nullptr, position);
}

std::optional<GeneratedKey> next_generated_key_not_in(std::span<const SecretDataEntry> entries,
                                                      const std::vector<std::string>* skip, std::size_t& position) {
    while (position < entries.size()) {
        const SecretDataEntry& entry = entries[position++];
        const auto* generate = std::get_if<GenerateSource>(&entry.source);
        if (generate == nullptr) continue;
        if (skip != nullptr && strings_contain(*skip, entry.key)) continue;
        return GeneratedKey{entry.key, generate->length};
    }
    return std::nullopt;
}

std::optional<std::pair<std::string_view, std::string_view>> next_given_data_value(
    std::span<const SecretDataEntry> entries, std::size_t& position) {
    while (position < entries.size()) {
        const SecretDataEntry& entry = entries[position++];
        if (const auto* value = std::get_if<std::string>(&entry.source)) {
            return std::pair<std::string_view, std::string_view>{entry.key, *value};
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, nlohmann::json>> next_given_data_value_json(
    std::span<const SecretDataEntry> entries, std::size_t& position) {
    const auto given = next_given_data_value(entries, position);
    if (!given) return std::nullopt;
    return std::pair<std::string, nlohmann::json>{std::string(given->first),
                                                  nlohmann::json(std::string(given->second))};
}

bool strings_contain(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::optional<std::string> next_array_string(const nlohmann::json& array, std::size_t& position) {
    if (!array.is_array()) return std::nullopt;
    while (position < array.size()) {
        const nlohmann::json& item = array[position++];
        if (item.is_string()) return item.get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> next_trimmed_nonempty_string(std::span<const std::string> texts, std::size_t& position) {
    while (position < texts.size()) {
        const std::string_view trimmed = trim_unicode(texts[position++]);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

std::optional<std::string> next_flattened_string(std::span<const std::vector<std::string>> lists,
                                                 FlattenCursor& cursor) {
    while (cursor.list < lists.size()) {
        const auto& list = lists[cursor.list];
        if (cursor.item < list.size()) return list[cursor.item++];
        ++cursor.list;
        cursor.item = 0;
    }
    return std::nullopt;
}

}  // namespace pelox
