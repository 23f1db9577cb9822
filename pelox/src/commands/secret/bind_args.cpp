/*
 * Turns the --env and --values texts of bind into the JSON members of a binding. --env is either a
 * keyword or VAR=key pairs split by parse_env_pairs. Each --values argument is split at its first
 * "=", its path checked by parse_values_path and its reference by parse_value_ref and then
 * validate_value_ref, and the results are collected into one object keyed by path. Every failure
 * is a usage error that quotes the argument.
 */
#include "commands/secret/bind_args.hpp"

#include <fmt/format.h>

#include <map>
#include <string_view>

#include "commands/secret/secret_args.hpp"
#include "manifest_json.hpp"
#include "manifest_values_path.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

// "VAR=key[,VAR=key…]" as a map; none when a part is not VAR=key.
std::optional<std::map<std::string, std::string>> parse_env_pairs(std::string_view text) {
    // Parts are split at each comma and both sides trimmed. An empty text, an empty part (as from
    // "A=b,") or a side that is empty after trimming makes the whole text fail. The key may itself
    // contain "=", since only the first one splits.
    std::map<std::string, std::string> pairs;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view part =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::size_t equals = part.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view variable = trim_unicode(part.substr(0, equals));
        const std::string_view key = trim_unicode(part.substr(equals + 1));
        if (variable.empty() || key.empty()) return std::nullopt;
        // A variable seen again overwrites its key: "A=x,A=y" yields {A: y}.
        pairs[std::string(variable)] = std::string(key);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pairs;
}

// The reference text after the path's "=".
CliResult<ValueRefSpec> parse_value_ref(std::string_view path, std::string_view text) {
    // substr stops at the end of the text, so a text shorter than the prefix simply does not
    // match.
    const auto with_prefix = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
    if (with_prefix("key:")) {
        // A prefix with nothing after it, such as "key:" alone, is refused here; "mount:" below
        // takes the rest as it is, even when it is empty.
        if (text.size() == 4) return Err{values_flag_usage_error(path, text)};
        return ValueRefSpec{KeyRefSpec{std::string(text.substr(4))}};
    }
    if (with_prefix("value:")) {
        if (text.size() == 6) return Err{values_flag_usage_error(path, text)};
        return ValueRefSpec{PlainRefSpec{std::string(text.substr(6))}};
    }
    if (with_prefix("env:")) {
        auto pairs = parse_env_pairs(text.substr(4));
        if (!pairs) return Err{values_flag_usage_error(path, text)};
        return ValueRefSpec{EnvRefSpec{std::move(*pairs)}};
    }
    if (with_prefix("mount:")) return ValueRefSpec{MountRefSpec{std::string(text.substr(6))}};
    // Text with no known prefix is kept whole as the plain string form of the reference.
    return ValueRefSpec{std::string(text)};
}

}  // namespace

CliResult<json> parse_bind_env(const std::string& text) {
    const std::string_view trimmed = trim_unicode(text);
    // The keywords are matched after trimming, so " all " counts; pair parsing gets the untrimmed
    // text, whose parts are trimmed one by one.
    if (trimmed == "all" || trimmed == "none") return json(std::string(trimmed));
    auto pairs = parse_env_pairs(text);
    if (!pairs) {
        return Err{cli_error_usage(fmt::format("--env is all, none or VAR=key[,VAR=key\u2026], not '{}'", text))};
    }
    return json(*pairs);
}

CliResult<json> parse_bind_values(const std::vector<std::string>& arguments, bool plaintext_in_helm) {
    json values = json::object();
    for (const std::string& argument : arguments) {
        // The path ends at the first "=", so "a.b=env:X=k" gives path "a.b" and reference
        // "env:X=k".
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            return Err{cli_error_usage(
                fmt::format("--values '{}': expected PATH=REF, such as auth.existingSecret=secretName", argument))};
        }
        const std::string path = argument.substr(0, equals);
        const std::string_view reference_text = std::string_view(argument).substr(equals + 1);
        const auto parsed_path = parse_values_path(path);
        if (!parsed_path) {
            return Err{cli_error_usage(fmt::format(
                "--values: '{}' is not a chart values path (dot-separated keys, '\\.' for a dot inside a key, "
                "'[]' at the end to append to a list)",
                path))};
        }
        const ValueRefSpec reference = PELOX_TRY(parse_value_ref(path, reference_text));
        auto valid = validate_value_ref(path, parsed_path->append, reference, plaintext_in_helm);
        if (!valid.ok()) return Err{cli_error_usage(fmt::format("--values {}=\u2026: {}", path, valid.error()))};
        // Paths are compared as typed and only after both checks have passed; the second
        // occurrence fails the whole flag.
        if (values.contains(path)) return Err{cli_error_usage(fmt::format("--values: '{}' is given twice", path))};
        values[path] = value_ref_to_json(reference);
    }
    return values;
}

}  // namespace pelox
