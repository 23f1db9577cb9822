// Iteration steps over a secret's resolved data entries and over lists of
// texts. Each step starts at `position`, returns the next item and moves
// `position` past it; none at the end:
//   for (std::size_t i = 0; auto key = next_generated_key(entries, i);) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "generate_source.hpp"

namespace pelox {

// One resolved data entry of a secret: a key and either a given value or
// generation.
struct SecretDataEntry {
    std::string key;
    std::variant<std::string, GenerateSource> source;
};

struct GeneratedKey {
    std::string key;
    std::optional<std::uint32_t> length;
    bool operator==(const GeneratedKey&) const = default;
};

std::optional<GeneratedKey> next_generated_key(std::span<const SecretDataEntry> entries, std::size_t& position);
// The same, skipping entries whose key is in `skip` (no list: none skipped).
std::optional<GeneratedKey> next_generated_key_not_in(std::span<const SecretDataEntry> entries,
                                                      const std::vector<std::string>* skip, std::size_t& position);
// (key, value) of the next entry with a given value, borrowed.
std::optional<std::pair<std::string_view, std::string_view>> next_given_data_value(
    std::span<const SecretDataEntry> entries, std::size_t& position);
// (key, value as a JSON string) of the next entry with a given value.
std::optional<std::pair<std::string, nlohmann::json>> next_given_data_value_json(
    std::span<const SecretDataEntry> entries, std::size_t& position);

bool strings_contain(const std::vector<std::string>& list, std::string_view text);

// The next string element of a JSON array (other elements skipped).
std::optional<std::string> next_array_string(const nlohmann::json& array, std::size_t& position);
// The next text trimmed of Unicode white space that is not empty.
std::optional<std::string> next_trimmed_nonempty_string(std::span<const std::string> texts, std::size_t& position);

// Position in a sequence of lists of texts.
struct FlattenCursor {
    std::size_t list = 0;
    std::size_t item = 0;
};
// Each text of several lists in turn.
std::optional<std::string> next_flattened_string(std::span<const std::vector<std::string>> lists,
                                                 FlattenCursor& cursor);

}  // namespace pelox
