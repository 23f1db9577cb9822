#include "commands/secret/secret_values.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/unicode_text.hpp"
#include "local_file.hpp"
#include "manifest_reader.hpp"
#include "output/console.hpp"
#include "platform/hidden_console.hpp"

namespace pelox {

namespace {

CliError given_twice(std::string_view key) { return cli_error_usage(fmt::format("key '{}' is given twice", key)); }

}  // namespace

CliResult<std::pair<std::string, std::string>> parse_key_assignment(std::string_view argument,
                                                                    std::string_view flag_name) {
    const auto refused = [&] {
        return Err{
            cli_error_usage(fmt::format("{} takes <KEY>=<\u2026> for a k8s secret, not '{}'", flag_name, argument))};
    };
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos) return refused();
    const std::string_view key = trim_unicode(argument.substr(0, equals));
    const std::string_view rest = argument.substr(equals + 1);
    if (key.empty() || rest.empty()) return refused();
    return std::pair{std::string(key), std::string(rest)};
}

CliResult<std::string> read_env_var_text(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return Err{cli_error_usage(fmt::format("environment variable {} is not set", name))};
    std::string text(value);
    if (!utf8_valid(text)) {
        return Err{cli_error_usage(fmt::format("environment variable {} is not UTF-8 text", name))};
    }
    return text;
}

CliResult<std::string> read_value_file(const std::string& path) {
    const auto failed = [&](const LocalReadFailure& failure) {
        return Err{cli_error_usage(fmt::format("cannot read {}: {}", path, local_read_reason(failure)))};
    };
    auto read = read_local_file(path, kManifestTextBudget, false);
    if (!read.ok()) return failed(read.error());
    std::string content = std::move(read).value();
    if (!utf8_valid(content)) {
        return Err{
            cli_error_usage(fmt::format("{} is not UTF-8 text; values are text for now (base64 a binary file)", path))};
    }
    return content;
}

std::string_view strip_value_prefix(std::string_view text) {
    constexpr std::string_view kPrefix = "value=";
    if (text.substr(0, kPrefix.size()) == kPrefix) text.remove_prefix(kPrefix.size());
    return text;
}

CliStatus key_given_twice_error(std::map<std::string, std::string>& key_values, const std::string& key,
                                std::string value) {
    if (!key_values.emplace(key, std::move(value)).second) return Err{given_twice(key)};
    return {};
}

CliResult<SecretValues> secret_value_sources(const SecretSources& sources) {
    SecretValues values;
    for (const std::string& entry : sources.from_env) {
        auto [key, variable] = PELOX_TRY(parse_key_assignment(entry, "--from-env"));
        std::string text = PELOX_TRY(read_env_var_text(variable));
        PELOX_TRY_VOID(key_given_twice_error(values.key_values, key, std::move(text)));
    }
    for (const std::string& entry : sources.from_file) {
        auto [key, path] = PELOX_TRY(parse_key_assignment(entry, "--from-file"));
        std::string text = PELOX_TRY(read_value_file(path));
        PELOX_TRY_VOID(key_given_twice_error(values.key_values, key, std::move(text)));
    }
    if (sources.from_stdin) {
        if (*sources.from_stdin == "value") {
            return Err{cli_error_usage("--from-stdin takes the key to read for a k8s secret")};
        }
        std::string text = PELOX_TRY(read_stdin_to_end(kManifestTextBudget));
        PELOX_TRY_VOID(key_given_twice_error(values.key_values, *sources.from_stdin, std::move(text)));
    }
    for (const std::string& key : sources.generate) {
        if (key == "value") return Err{cli_error_usage("--generate takes the key to generate for a k8s secret")};
        const bool seen =
            values.key_values.count(key) != 0 ||
            std::find(values.generate_keys.begin(), values.generate_keys.end(), key) != values.generate_keys.end();
        if (seen) return Err{given_twice(key)};
        values.generate_keys.push_back(key);
    }
    return values;
}

CliResult<std::optional<std::string>> single_secret_value(const SecretSources& sources, std::string_view label,
                                                          bool can_generate) {
    const std::size_t count =
        sources.from_file.size() + sources.from_env.size() + sources.generate.size() + (sources.from_stdin ? 1 : 0);
    if (count > 1) {
        return Err{cli_error_usage(
            fmt::format("{} has one value: give one of --from-env, --from-file, --from-stdin and --generate", label))};
    }
    if (!sources.from_env.empty()) {
        return std::optional<std::string>{
            PELOX_TRY(read_env_var_text(std::string(strip_value_prefix(sources.from_env.front()))))};
    }
    if (!sources.from_file.empty()) {
        return std::optional<std::string>{
            PELOX_TRY(read_value_file(std::string(strip_value_prefix(sources.from_file.front()))))};
    }
    if (sources.from_stdin) return std::optional<std::string>{PELOX_TRY(read_stdin_to_end(kManifestTextBudget))};
    if (!sources.generate.empty()) {
        if (!can_generate) return Err{cli_error_usage(fmt::format("the portal cannot generate {}", label))};
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{PELOX_TRY(read_hidden_value(label))};
}

CliResult<std::string> read_hidden_value(std::string_view label) {
    if (!stdin_is_terminal()) {
        return Err{cli_error_usage(
            fmt::format("no value for {}: use --from-env, --from-file, --from-stdin or --generate", label))};
    }
    auto line = console_read_hidden_line(fmt::format("Value for {} (not shown): ", label));
    if (!line.ok()) return Err{cli_error_usage(fmt::format("cannot read the value: {}", line.error()))};
    std::string value = std::move(line).value();
    if (value.empty()) return Err{cli_error_usage("the value is empty")};
    return value;
}

}  // namespace pelox
