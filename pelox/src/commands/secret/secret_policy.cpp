#include "commands/secret/secret_policy.hpp"

#include <fmt/format.h>

#include "word_tables.hpp"

namespace pelox {

CliResult<std::string> reveal_policy_wire_name(const std::optional<std::string>& policy) {
    if (!policy) return std::string("REVEAL_ALLOWED");
    auto word = portal_word_of(WordMap::RevealPolicy, *policy);
    if (!word) {
        return Err{cli_error_usage(fmt::format("unknown reveal policy '{}': use RevealAllowed or ShowOnce", *policy))};
    }
    return std::move(*word);
}

CliResult<std::string> rotation_policy_wire_value(const std::optional<std::string>& rotation) {
    if (!rotation) return std::string("NONE");
    auto value = parse_rotation_policy(*rotation);
    if (!value) {
        return Err{
            cli_error_usage(fmt::format("unknown rotation '{}': use none, manual or <n>d such as 90d", *rotation))};
    }
    return std::move(*value);
}

}  // namespace pelox
