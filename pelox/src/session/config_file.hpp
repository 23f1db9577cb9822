// The configuration file of contexts, config.yaml: its records, how its text
// is read and written, and the small operations on the list of contexts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "session/config_error.hpp"

namespace pelox {

// One named connection profile.
struct Context {
    std::string name;    // compared byte for byte, never trimmed
    std::string server;  // as the user gave it
    std::optional<std::string> user;
    std::optional<std::string> environment;
    bool is_protected = false;         // the file's key is `protected`
    std::optional<bool> allow_orders;  // only an explicit false forbids orders

    bool operator==(const Context&) const = default;
};

// The whole file.
struct Config {
    std::string api_version;  // `apiVersion`, kept unchanged
    std::string kind;         // must be "Config"
    std::optional<std::string> current_context;
    std::vector<Context> contexts;

    bool operator==(const Config&) const = default;
};

// "config.nortavel.dev/v1alpha1", "Config", no current context, no contexts.
Config config_default();

std::filesystem::path config_path(const std::filesystem::path& config_dir);
std::filesystem::path credentials_path(const std::filesystem::path& config_dir);

// Reads the YAML text of config.yaml by the file's rules; the error is the
// reader's message (the detail of ConfigError Invalid). A wrong `kind` is not
// an error here: see config_kind_error.
Result<Config, std::string> parse_config_yaml(std::string_view text);

// "kind is '{}', expected 'Config'" when the kind is not exactly "Config".
std::optional<std::string> config_kind_error(const Config& config);

// The declared-order records written for a context and for the whole file.
nlohmann::ordered_json context_to_json(const Context& context);
nlohmann::ordered_json contexts_to_json(const std::vector<Context>& contexts);
nlohmann::ordered_json config_to_json(const Config& config);

// The YAML text of the file, and of a bare list of contexts.
Result<std::string, std::string> serialize_config_yaml(const Config& config);
Result<std::string, std::string> serialize_contexts_yaml(const std::vector<Context>& contexts);

// The pretty JSON array of contexts followed by "\n" ("[]\n" when empty).
Result<std::string, std::string> write_contexts_json(const std::vector<Context>& contexts);

// Writes config.yaml into the directory (atomically).
ConfigStatus save_config(const Config& config, const std::filesystem::path& config_dir);

// The first context whose name equals `name` byte for byte.
const Context* find_context(const std::vector<Context>& contexts, std::string_view name);
Context* find_context(std::vector<Context>& contexts, std::string_view name);

// Replaces the first context of the same name in place, or appends.
void upsert_context(Config& config, Context context);

}  // namespace pelox
