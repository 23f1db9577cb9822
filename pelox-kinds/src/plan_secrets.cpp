#include "plan_secrets.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "json_access.hpp"
#include "kinds_errors.hpp"
#include "local_file.hpp"
#include "manifest_reader.hpp"
#include "text_utf8.hpp"
#include "vault_bodies.hpp"
#include "vault_secrets.hpp"
#include "word_tables.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

struct Given {
    std::string value;
};
struct Failed {
    std::string message;
};

// One value entry of the secret after resolution.
struct ValueEntry {
    std::string key;
    std::variant<Given, GenerateSource, Failed> source;

    const std::string* given() const {
        const auto* g = std::get_if<Given>(&source);
        return g ? &g->value : nullptr;
    }
    const GenerateSource* generated() const { return std::get_if<GenerateSource>(&source); }
    const Failed* failed() const { return std::get_if<Failed>(&source); }
};

std::variant<Given, GenerateSource, Failed> resolve_source(const SourceFields& source,
                                                           const std::optional<std::filesystem::path>& base_dir) {
    if (const auto* generate = std::get_if<GenerateSource>(&source)) return *generate;
    if (const auto* from_env = std::get_if<FromEnvSource>(&source)) {
        const char* value = std::getenv(from_env->variable.c_str());
        if (value == nullptr || from_env->variable.find('\0') != std::string::npos ||
            utf8_invalid_offset(value).has_value()) {
            return Failed{fmt::format("{} is not set", from_env->variable)};
        }
        return Given{value};
    }
    const std::string& written = std::get<FromFileSource>(source).path;
    std::filesystem::path path(written);
    if (!path.is_absolute() && base_dir) path = *base_dir / path;
    auto read = read_local_file(path, kManifestTextBudget, false);
    if (!read.ok()) return Failed{fmt::format("{} cannot be read ({})", written, local_read_reason(read.error()))};
    std::string bytes = std::move(read).value();
    if (utf8_invalid_offset(bytes).has_value()) return Failed{fmt::format("{} is not UTF-8 text", written)};
    return Given{std::move(bytes)};
}

struct SecretPlanContext {
    const PortalClient& client;
    const ManifestObject& object;
    const SecretSpec& spec;
    std::string key;
    std::string type;  // portal word
    std::vector<ValueEntry> entries;
};

std::string value_path(const SecretPlanContext& c, const ValueEntry& entry) {
    if (c.type == "K8S_SECRET") return fmt::format("spec.data.{}", entry.key);
    if (c.type == "DOCKER_REGISTRY") return "spec.registry.password";
    return "spec.value";
}

std::vector<ValueEntry> resolve_entries(const SecretSpec& spec, const std::string& type,
                                        const std::optional<std::filesystem::path>& base_dir) {
    std::vector<ValueEntry> entries;
    if (type == "K8S_SECRET") {
        if (spec.data) {
            for (const auto& [key, source] : *spec.data) entries.push_back({key, resolve_source(source, base_dir)});
        }
    } else if (type == "DOCKER_REGISTRY") {
        if (spec.registry) entries.push_back({"password", resolve_source(spec.registry->password, base_dir)});
    } else if (spec.value) {
        entries.push_back({"value", resolve_source(*spec.value, base_dir)});
    }
    return entries;
}

// The keys to generate, in key order, whose group (by length) comes first;
// the other keys to generate go to `rest`.
struct LengthGroup {
    std::vector<std::string> keys;
    std::optional<std::uint32_t> length;
    std::vector<std::string> rest;
};

LengthGroup first_length_group(const std::vector<ValueEntry>& entries, const std::vector<std::string>* skip) {
    LengthGroup group;
    bool started = false;
    for (const ValueEntry& entry : entries) {
        const GenerateSource* generate = entry.generated();
        if (generate == nullptr) continue;
        if (skip && std::find(skip->begin(), skip->end(), entry.key) != skip->end()) continue;
        if (!started) {
            started = true;
            group.length = generate->length;
        }
        if (generate->length == group.length) {
            group.keys.push_back(entry.key);
        } else {
            group.rest.push_back(entry.key);
        }
    }
    return group;
}

void add_generate_members(const LengthGroup& group, json& body) {
    if (group.keys.empty()) return;
    body["generateKeys"] = group.keys;
    if (group.length) body["length"] = *group.length;
}

json given_values_object(const std::vector<ValueEntry>& entries) {
    json out = json::object();
    for (const ValueEntry& entry : entries) {
        if (const std::string* value = entry.given()) out[entry.key] = *value;
    }
    return out;
}

// The value sent for a single-value secret: the registry object of a
// DOCKER_REGISTRY secret, else the text itself.
std::string single_value(const SecretPlanContext& c, const std::string& value) {
    if (c.type != "DOCKER_REGISTRY") return value;
    return vault_registry_value(c.spec.registry->server, c.spec.registry->username, value);
}

ApiResult<PlanGroup> plan_new_secret(const SecretPlanContext& c, const ResolvedScope& scope,
                                     const std::optional<std::string>& reveal,
                                     const std::optional<std::string>& rotation) {
    PlanGroup group;
    group.key = c.key;
    for (const ValueEntry& entry : c.entries) {
        if (const Failed* failed = entry.failed()) {
            return Err{api_error_bad_input_owned(fmt::format("{} does not exist and cannot be created: {}: {}", c.key,
                                                             value_path(c, entry), failed->message),
                                                 c.client.request_id())};
        }
    }
    json body =
        vault_new_secret_body(c.object.name, c.type, reveal.value_or("REVEAL_ALLOWED"), rotation.value_or("NONE"));
    vault_add_scope_members(body, scope);
    std::string generate_text;
    std::string detail = fmt::format("create in {}", scope.display);
    if (c.type == "K8S_SECRET") {
        body["format"] = "KEY_VALUE";
        const json given = given_values_object(c.entries);
        if (!given.empty()) body["value"] = json_compact_text(given);
        const LengthGroup group_keys = first_length_group(c.entries, nullptr);
        add_generate_members(group_keys, body);
        if (!group_keys.keys.empty()) generate_text = ", generateKeys: " + json_compact_text(body["generateKeys"]);
        if (!group_keys.rest.empty()) {
            group.warnings.push_back(fmt::format("{}: keys with another length ({}) are generated by the next apply",
                                                 c.key, plan_join(group_keys.rest, ", ")));
        }
        std::vector<std::string> keys;
        for (const ValueEntry& entry : c.entries) keys.push_back(entry.key);
        detail = fmt::format("create in {} (keys: {})", scope.display, plan_join(keys, ", "));
    } else if (!c.entries.empty()) {
        const ValueEntry& entry = c.entries.front();
        if (const std::string* value = entry.given()) {
            body["value"] = single_value(c, *value);
        } else if (const GenerateSource* generate = entry.generated(); generate && c.type != "DOCKER_REGISTRY") {
            body["generate"] = true;
            if (generate->length) body["length"] = *generate->length;
        }
    }
    PlanChange change;
    change.sign = '+';
    change.detail = std::move(detail);
    change.calls.push_back(PlanCall{kVaultSecretsPath,
                                    fmt::format("{{type: {}, scope: {}{}}}", c.type, scope.scope_word, generate_text),
                                    std::move(body), "POST"});
    group.changes.push_back(std::move(change));
    return group;
}

// The rotate body of an existing secret, or none when no rotation is planned.
std::optional<json> rotate_body(const SecretPlanContext& c, const json& record, PlanGroup& group) {
    if (c.type == "K8S_SECRET") {
        const std::vector<std::string> portal_keys = json_string_items(json_index(record, "keys"));
        if (json_path_string(record, "revealPolicy") == std::optional<std::string>("SHOW_ONCE")) {
            const bool all_given = std::all_of(c.entries.begin(), c.entries.end(),
                                               [](const ValueEntry& entry) { return entry.given() != nullptr; });
            if (!all_given) {
                group.warnings.push_back(
                    fmt::format("{}: a ShowOnce secret can only be compared as a whole; give every key a fromEnv or "
                                "fromFile source",
                                c.key));
                return std::nullopt;
            }
            return json{{"value", json_compact_text(given_values_object(c.entries))}, {"ifChanged", true}};
        }
        const json patch = given_values_object(c.entries);
        const LengthGroup missing = first_length_group(c.entries, &portal_keys);
        if (patch.empty() && missing.keys.empty()) return std::nullopt;
        json body{{"patch", patch}, {"ifChanged", true}};
        add_generate_members(missing, body);
        return body;
    }
    if (c.entries.empty()) return std::nullopt;
    const std::string* value = c.entries.front().given();
    if (value == nullptr) return std::nullopt;
    return json{{"value", single_value(c, *value)}, {"ifChanged", true}};
}

std::string rotate_text(const json& body) {
    if (!body.contains("patch")) return "{value, ifChanged: true}";
    std::vector<std::string> keys;
    for (const auto& [key, value] : body["patch"].items()) keys.push_back(key);
    std::string generate;
    if (body.contains("generateKeys")) generate = ", generateKeys: " + json_compact_text(body["generateKeys"]);
    return fmt::format("{{patch: [{}]{}, ifChanged: true}}", plan_join(keys, ", "), generate);
}

ApiResult<PlanGroup> plan_existing_secret(const SecretPlanContext& c, const json& listed,
                                          const std::optional<std::string>& reveal,
                                          const std::optional<std::string>& rotation) {
    const std::string& rid = c.client.request_id();
    PlanGroup group;
    group.key = c.key;
    const auto id = json_object_id(listed);
    if (!id) return Err{api_error_other("a secret without an id", rid)};
    const json record = PELOX_TRY(vault_get_secret(c.client, *id));
    const json& version = json_index(record, "currentVersion");
    if (version.is_number()) group.portal_label = fmt::format("v{}", version.dump());

    const auto portal_type = json_path_string(record, "type");
    if (portal_type != std::optional<std::string>(c.type)) {
        return Err{api_error_bad_input_owned(
            fmt::format("{} is a {} in the portal, not a {}; the type cannot change: create a new secret", c.key,
                        portal_type ? portal_word_to_kind_word(WordMap::SecretType, *portal_type) : std::string("?"),
                        c.spec.type),
            rid)};
    }
    if (c.type == "K8S_SECRET" && json_path_string(record, "format") != std::optional<std::string>("KEY_VALUE")) {
        return Err{api_error_bad_input_owned(
            fmt::format(
                "{} holds Helm values in the portal (HelmValues); apply manages KeyValue secrets: create a new one",
                c.key),
            rid)};
    }
    const std::string path = vault_secret_path(*id);

    const std::string portal_reveal = json_path_string(record, "revealPolicy").value_or("REVEAL_ALLOWED");
    if (reveal && *reveal != portal_reveal) {
        if (*reveal != "SHOW_ONCE") {
            return Err{api_error_bad_input_owned(
                fmt::format("{}: spec.revealPolicy can only become stricter; the portal has ShowOnce", c.key), rid)};
        }
        PlanChange change{
            "spec.revealPolicy",
            "RevealAllowed \u2192 ShowOnce (the values can then never be read again, not even by deploys)",
            {},
            '~'};
        change.calls.push_back(PlanCall{path, std::nullopt, json{{"revealPolicy", "SHOW_ONCE"}}, "PATCH"});
        group.changes.push_back(std::move(change));
    }
    const std::string portal_rotation = json_path_string(record, "rotationPolicy").value_or("NONE");
    if (rotation && *rotation != portal_rotation) {
        PlanChange change{"spec.rotation",
                          plan_arrow(rotation_policy_to_kind(portal_rotation), rotation_policy_to_kind(*rotation)),
                          {},
                          '~'};
        change.calls.push_back(PlanCall{path, std::nullopt, json{{"rotationPolicy", *rotation}}, "PATCH"});
        group.changes.push_back(std::move(change));
    }
    for (const ValueEntry& entry : c.entries) {
        if (const Failed* failed = entry.failed()) {
            group.warnings.push_back(
                fmt::format("{}: {}: {}; not checked", c.key, value_path(c, entry), failed->message));
        }
    }
    if (c.type == "K8S_SECRET") {
        for (const std::string& portal_key : json_string_items(json_index(record, "keys"))) {
            if (!c.spec.data || !c.spec.data->contains(portal_key)) {
                group.warnings.push_back(fmt::format(
                    "{}: spec.data.{} exists only in the portal; apply never deletes keys (pelox rotate secret {} "
                    "--remove-key {})",
                    c.key, portal_key, c.object.name, portal_key));
            }
        }
    }
    const auto body = rotate_body(c, record, group);
    if (!body) return group;

    json dry_run = *body;
    dry_run["dryRun"] = true;
    const std::string rotate_path = path + "/rotate";
    auto answer = vault_request_json(c.client, "POST", rotate_path, &dry_run);
    if (!answer.ok()) return Err{api_error_with_context(c.key, std::move(answer).error())};
    const std::vector<std::string> changed = json_string_items(json_index(answer.value(), "changed"));
    if (!changed.empty()) {
        const char* label = c.type == "K8S_SECRET"        ? "spec.data"
                            : c.type == "DOCKER_REGISTRY" ? "spec.registry.password"
                                                          : "spec.value";
        PlanChange change{label, fmt::format("{} changed (values not shown)", plan_join(changed, ", ")), {}, '~'};
        change.calls.push_back(PlanCall{rotate_path, rotate_text(*body), *body, "POST"});
        group.changes.push_back(std::move(change));
    }
    return group;
}

}  // namespace

ApiResult<PlanGroup> plan_secrets(const PortalClient& client, const ManifestObject& object) {
    const SecretSpec& spec = std::get<SecretSpec>(object.spec);
    const std::string key = manifest_object_key(object);
    const std::string& rid = client.request_id();

    const SecretScope scope = object.environment ? SecretScope::environment(*object.environment)
                              : object.facet     ? SecretScope::facet(*object.facet)
                                                 : SecretScope::account();
    auto resolved = vault_resolve_scope(client, scope);
    if (!resolved.ok()) return Err{api_error_with_context(key, std::move(resolved).error())};

    const auto type = portal_word_of(WordMap::SecretType, spec.type);
    if (!type) return Err{api_error_bad_input_owned(fmt::format("{}: unknown type {}", key, spec.type), rid)};
    std::optional<std::string> reveal;
    if (spec.reveal_policy) reveal = portal_word_of(WordMap::RevealPolicy, *spec.reveal_policy);
    std::optional<std::string> rotation;
    if (spec.rotation) rotation = parse_rotation_policy(*spec.rotation);

    const auto secrets = PELOX_TRY(vault_list_secrets(client, scope));
    const json* existing = nullptr;
    for (const json& secret : secrets) {
        if (json_path_str(secret, "name") == std::optional<std::string_view>(object.name)) {
            existing = &secret;
            break;
        }
    }
    const SecretPlanContext c{client, object, spec, key, *type, resolve_entries(spec, *type, object.base_dir)};
    if (existing == nullptr) return plan_new_secret(c, resolved.value(), reveal, rotation);
    return plan_existing_secret(c, *existing, reveal, rotation);
}

}  // namespace pelox
