#include "plan_bindings.hpp"

#include "json_access.hpp"
#include "manifest_json.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

json env_to_json(const EnvSpec& env) {
    if (const auto* word = std::get_if<std::string>(&env)) return *word;
    return env_map_to_json(std::get<TextMap>(env));
}

json values_to_json(const std::optional<std::map<std::string, ValueRefSpec>>& values) {
    json out = json::object();
    if (values) {
        for (const auto& [path, ref] : *values) out[path] = value_ref_to_json(ref);
    }
    return out;
}

// Trimmed, trailing "/" removed; none when nothing is left.
std::optional<std::string> normalised_mount(const std::optional<std::string>& mount) {
    if (!mount) return std::nullopt;
    std::string_view text = trim_unicode(*mount);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> optional_str(const json& value, const char* key) {
    const json& member = json_index(value, key);
    return member.is_string() ? std::optional<std::string>(member.get<std::string>()) : std::nullopt;
}

const char* default_env_of_type(const std::string& type) { return type == "K8S_SECRET" ? "all" : "none"; }

bool scope_matches(const SecretRefSpec& ref, const json& portal) {
    const auto* scoped = std::get_if<ScopedSecretRef>(&ref);
    if (scoped == nullptr) return true;
    const auto scope = optional_str(portal, "secretScope");
    if (scoped->environment) {
        return scope == std::optional<std::string>("ENVIRONMENT") &&
               optional_str(portal, "environmentSlug") == scoped->environment;
    }
    if (scoped->facet) return scope == std::optional<std::string>("CONTRACT");
    if (scoped->account.value_or(false)) return scope == std::optional<std::string>("CLIENT");
    return false;
}

bool binding_unchanged(const BindingSpec& binding, const json& portal) {
    if (!scope_matches(binding.secret, portal)) return false;
    const json& portal_plaintext = json_index(portal, "plaintextInHelm");
    const bool portal_plain = portal_plaintext.is_boolean() && portal_plaintext.get<bool>();
    if (portal_plain != binding.plaintext_in_helm.value_or(false)) return false;

    const std::string type = optional_str(portal, "type").value_or("");
    const json& portal_env = json_index(portal, "env");
    const auto portal_mount = optional_str(portal, "mount");
    const json& portal_values_member = json_index(portal, "values");
    const json portal_values = portal_values_member.is_object() ? portal_values_member : json::object();
    const json manifest_values = values_to_json(binding.values);

    // The same fields.
    const json manifest_env = binding.env ? env_to_json(*binding.env) : json(default_env_of_type(type));
    if (manifest_env == portal_env && normalised_mount(binding.mount) == normalised_mount(portal_mount) &&
        manifest_values == portal_values) {
        return true;
    }
    // Or the same chart values.
    const bool defaults = optional_str(portal, "chart") != std::optional<std::string>("own");
    const auto mine = vault_binding_to_helm_values(binding.env ? env_to_json(*binding.env) : json(nullptr),
                                                   binding.mount, manifest_values, type, defaults);
    const auto theirs = vault_binding_to_helm_values(portal_env, portal_mount, portal_values, type, false);
    return mine && theirs && *mine == *theirs;
}

}  // namespace

std::string plan_binding_display_name(const BindingSpec& binding) {
    return binding.name ? *binding.name : secret_ref_name(binding.secret);
}

json plan_binding_body(const BindingSpec& binding) {
    json body = json::object();
    body["secretName"] = secret_ref_name(binding.secret);
    if (const auto* scoped = std::get_if<ScopedSecretRef>(&binding.secret)) {
        if (scoped->environment) {
            body["secretScope"] = "ENVIRONMENT";
            body["environment"] = *scoped->environment;
        } else if (scoped->facet) {
            body["secretScope"] = "CONTRACT";
        } else if (scoped->account.value_or(false)) {
            body["secretScope"] = "CLIENT";
        }
    }
    if (binding.name) body["name"] = *binding.name;
    if (binding.env) body["env"] = env_to_json(*binding.env);
    if (binding.mount) body["mount"] = *binding.mount;
    if (binding.values && !binding.values->empty()) body["values"] = values_to_json(binding.values);
    if (binding.plaintext_in_helm.value_or(false)) body["plaintextInHelm"] = true;
    return body;
}

std::optional<json> vault_binding_to_helm_values(const json& env, const std::optional<std::string>& mount,
                                                 const json& values, const std::string& type, bool defaults) {
    const bool no_values = !values.is_object() || values.empty();
    json effective_env = env;
    if (effective_env.is_null()) effective_env = (defaults && no_values) ? default_env_of_type(type) : "none";

    json out = json::object();
    if (effective_env == "all") out["envFrom[]"] = "envFrom";
    if (effective_env.is_object() && !effective_env.empty()) out["extraEnv[]"] = {{"env", effective_env}};
    if (const auto path = normalised_mount(mount)) {
        out["extraVolumes[]"] = "volume";
        out["extraVolumeMounts[]"] = {{"mount", *path}};
    }
    if (defaults && no_values && type == "DOCKER_REGISTRY") out["imagePullSecrets[]"] = "pullSecret";

    if (values.is_object()) {
        for (const auto& [path, entry] : values.items()) {
            if (!out.contains(path)) {
                out[path] = entry;
                continue;
            }
            json& present = out[path];
            if (present == entry) continue;
            const json& present_env = json_index(present, "env");
            const json& entry_env = json_index(entry, "env");
            if (present.is_object() && entry.is_object() && present_env.is_object() && entry_env.is_object()) {
                json merged = present_env;
                for (const auto& [variable, key] : entry_env.items()) {
                    if (merged.contains(variable) && merged[variable] != key) return std::nullopt;
                    merged[variable] = key;
                }
                present["env"] = std::move(merged);
                continue;
            }
            return std::nullopt;
        }
    }
    return out;
}

std::vector<std::string> plan_binding_differences(const std::vector<BindingSpec>& manifest,
                                                  const std::vector<json>& portal) {
    std::vector<std::string> texts;
    std::vector<std::string> names;
    for (const BindingSpec& binding : manifest) {
        const std::string display = plan_binding_display_name(binding);
        names.push_back(display);
        const json* match = nullptr;
        for (const json& item : portal) {
            if (optional_str(item, "name") == std::optional<std::string>(display)) {
                match = &item;
                break;
            }
        }
        if (match == nullptr) {
            texts.push_back("add " + display + " (" + secret_ref_name(binding.secret) + ")");
        } else if (optional_str(*match, "secretName") != std::optional<std::string>(secret_ref_name(binding.secret)) ||
                   !binding_unchanged(binding, *match)) {
            texts.push_back("change " + display);
        }
    }
    for (const json& item : portal) {
        const std::string name = optional_str(item, "name").value_or("?");
        bool named = false;
        for (const std::string& display : names) named = named || display == name;
        if (!named) texts.push_back("remove " + name);
    }
    return texts;
}

}  // namespace pelox
