/*
 * Reads and writes config.yaml. parse_config_yaml loads one YAML document and walks its mapping
 * into a Config with its list of Context records; each error carries a dotted path such as
 * contexts[2].server. The *_to_json functions build insertion-ordered records that the YAML and
 * JSON writers turn into text. Saving goes through serialize_config_yaml and then
 * write_file_atomic, so the file on disk is replaced whole. The lookup and upsert helpers match
 * context names byte for byte and act on the first match only.
 */
#include "session/config_file.hpp"

#include <fmt/format.h>

#include "api_version.hpp"
#include "output/console.hpp"
#include "output/yaml_writer.hpp"
#include "session/atomic_write.hpp"
#include "session/yaml_strict_reader.hpp"

namespace pelox {

namespace fs = std::filesystem;

Config config_default() {
    Config config;
    config.api_version = api_version_of_group("config");
    config.kind = "Config";
    return config;
}

fs::path config_path(const fs::path& config_dir) { return config_dir / "config.yaml"; }
fs::path credentials_path(const fs::path& config_dir) { return config_dir / "credentials"; }

namespace {

// Requires a mapping with both name and server, checked before any value is read, so a context
// lacking both reports name. The other keys are read only when present and keep their defaults
// otherwise.
Result<Context, std::string> parse_context(const YamlNode& node, const std::string& path) {
    auto members = PELOX_TRY(yaml_mapping_members(node, path, "Context"));
    const YamlNode* name = yaml_find_member(members, "name");
    if (!name) return Err{yaml_missing_field(node, path, "name")};
    const YamlNode* server = yaml_find_member(members, "server");
    if (!server) return Err{yaml_missing_field(node, path, "server")};

    Context context;
    context.name = PELOX_TRY(yaml_required_text(*name, path + ".name"));
    context.server = PELOX_TRY(yaml_required_text(*server, path + ".server"));
    if (const YamlNode* user = yaml_find_member(members, "user"))
        context.user = PELOX_TRY(yaml_optional_text(*user, path + ".user"));
    if (const YamlNode* env = yaml_find_member(members, "environment"))
        context.environment = PELOX_TRY(yaml_optional_text(*env, path + ".environment"));
    if (const YamlNode* prot = yaml_find_member(members, "protected"))
        context.is_protected = *PELOX_TRY(yaml_bool(*prot, path + ".protected", false));
    if (const YamlNode* orders = yaml_find_member(members, "allow_orders"))
        context.allow_orders = PELOX_TRY(yaml_bool(*orders, path + ".allow_orders", true));
    return context;
}

// A missing apiVersion is reported before a missing kind, and both are required before the
// optional current-context and contexts are read.
Result<Config, std::string> parse_config_node(const YamlNode& root) {
    auto members = PELOX_TRY(yaml_mapping_members(root, "", "Config"));
    const YamlNode* api_version = yaml_find_member(members, "apiVersion");
    if (!api_version) return Err{yaml_missing_field(root, "", "apiVersion")};
    const YamlNode* kind = yaml_find_member(members, "kind");
    if (!kind) return Err{yaml_missing_field(root, "", "kind")};

    Config config;
    config.api_version = PELOX_TRY(yaml_required_text(*api_version, "apiVersion"));
    config.kind = PELOX_TRY(yaml_required_text(*kind, "kind"));
    if (const YamlNode* current = yaml_find_member(members, "current-context"))
        config.current_context = PELOX_TRY(yaml_optional_text(*current, "current-context"));
    if (const YamlNode* contexts = yaml_find_member(members, "contexts")) {
        // An emptied `contexts:` (all items removed by hand) reads as no contexts.
        if (!contexts->is_null()) {
            if (!contexts->is_sequence()) return Err{yaml_type_error(*contexts, "contexts", "a sequence")};
            std::size_t index = 0;
            for (const YamlNode* item : contexts->items) {
                // Each item's errors name its place, such as contexts[0].name for the first item,
                // and one bad item fails the whole file.
                config.contexts.push_back(PELOX_TRY(parse_context(*item, fmt::format("contexts[{}]", index))));
                ++index;
            }
        }
    }
    return config;
}

}  // namespace

Result<Config, std::string> parse_config_yaml(std::string_view text) {
    const YamlStream stream = PELOX_TRY(yaml_load_single_document(text));
    const YamlNode* document = yaml_single_document(stream);
    // A document without content lacks every field, the first being apiVersion.
    if (!document || document->is_null()) return Err{std::string("missing field `apiVersion`")};
    return parse_config_node(*document);
}

std::optional<std::string> config_kind_error(const Config& config) {
    if (config.kind == "Config") return std::nullopt;
    return fmt::format("kind is '{}', expected 'Config'", config.kind);
}

// Always writes name and server, and writes each optional field only when set. protected appears
// only when true, and allow_orders appears whenever it holds a value. So is_protected false with
// allow_orders false yields name, server and allow_orders: false, and a file's protected: false is
// dropped on the next save.
nlohmann::ordered_json context_to_json(const Context& context) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["name"] = context.name;
    out["server"] = context.server;
    if (context.user) out["user"] = *context.user;
    if (context.environment) out["environment"] = *context.environment;
    if (context.is_protected) out["protected"] = true;
    if (context.allow_orders) out["allow_orders"] = *context.allow_orders;
    return out;
}

nlohmann::ordered_json contexts_to_json(const std::vector<Context>& contexts) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Context& context : contexts) out.push_back(context_to_json(context));
    return out;
}

// contexts is always written, as an empty array when there are none, while current-context is
// omitted when unset.
nlohmann::ordered_json config_to_json(const Config& config) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["apiVersion"] = config.api_version;
    out["kind"] = config.kind;
    if (config.current_context) out["current-context"] = *config.current_context;
    out["contexts"] = contexts_to_json(config.contexts);
    return out;
}

// Exceptions from building or printing the records become the error text, which save_config
// reports as ConfigError Invalid.
Result<std::string, std::string> serialize_config_yaml(const Config& config) {
    try {
        return yaml_text(config_to_json(config));
    } catch (const std::exception& e) {
        return Err{std::string(e.what())};
    }
}

Result<std::string, std::string> serialize_contexts_yaml(const std::vector<Context>& contexts) {
    try {
        return yaml_text(contexts_to_json(contexts));
    } catch (const std::exception& e) {
        return Err{std::string(e.what())};
    }
}

Result<std::string, std::string> write_contexts_json(const std::vector<Context>& contexts) {
    try {
        return json_text(contexts_to_json(contexts));
    } catch (const std::exception& e) {
        return Err{std::string(e.what())};
    }
}

// No update lock is taken here, and a serialization failure returns before any file or directory
// is touched.
ConfigStatus save_config(const Config& config, const fs::path& config_dir) {
    fs::path path = config_path(config_dir);
    auto text = serialize_config_yaml(config);
    if (!text.ok()) return Err{config_error_invalid(path.string(), std::move(text).error())};
    return write_file_atomic(path, *text);
}

const Context* find_context(const std::vector<Context>& contexts, std::string_view name) {
    for (const Context& context : contexts)
        if (context.name == name) return &context;
    return nullptr;
}

Context* find_context(std::vector<Context>& contexts, std::string_view name) {
    for (Context& context : contexts)
        if (context.name == name) return &context;
    return nullptr;
}

// Replacing keeps the context's position in the list, and later contexts of the same name are left
// as they are.
void upsert_context(Config& config, Context context) {
    if (Context* existing = find_context(config.contexts, context.name)) {
        *existing = std::move(context);
        return;
    }
    config.contexts.push_back(std::move(context));
}

}  // namespace pelox
