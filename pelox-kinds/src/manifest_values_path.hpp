// Chart values paths and what a binding may put at them. Shared by the
// manifest reader and the `bind` command's values flag.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest_records.hpp"
#include "result.hpp"

namespace pelox {

// A parsed chart values path: keys from the top of the values down (at
// least one, none empty; "\." already turned into a "." inside its key), and
// whether the path ended with "[]" (append to the list at that key).
struct ValuesPath {
    std::vector<std::string> segments;
    bool append = false;
    bool operator==(const ValuesPath&) const = default;
};

// The first key of values paths that the platform's own charts use.
inline constexpr std::string_view kReservedValuesKey = "pxvault";

// Nothing when the text is not a values path; the caller words the message.
std::optional<ValuesPath> parse_values_path(std::string_view text);

// Passes when `append` is set, else "{word} is a list item, so the path ends with '[]'".
Result<void, std::string> require_list_path(bool append, std::string_view word);

// Whether `reference` may be written at the values path `path` (the text as
// written; `append` from its parsed form). The message has no prefix.
Result<void, std::string> validate_value_ref(std::string_view path, bool append, const ValueRefSpec& reference,
                                             bool plaintext_in_helm);

}  // namespace pelox
