#include "convert_secrets.hpp"

#include <optional>
#include <string>

#include "convert_fields.hpp"
#include "json_access.hpp"
#include "kind_object.hpp"
#include "kinds_table.hpp"
#include "text_ascii.hpp"
#include "word_tables.hpp"

namespace pelox {

using nlohmann::json;

namespace {

std::string string_or_question_mark(const json& record, std::string_view path) {
    const auto text = json_path_str(record, path);
    return text ? std::string(*text) : std::string("?");
}

std::optional<json> scope_text(const json& record) {
    const auto scope = json_path_str(record, "scope");
    if (!scope) return std::nullopt;
    if (*scope == "CLIENT") return json("account");
    if (*scope == "ENVIRONMENT") return json("env:" + string_or_question_mark(record, "environmentSlug"));
    if (*scope == "CONTRACT") return json("facet:" + string_or_question_mark(record, "contractName"));
    return json(ascii_lower(*scope));
}

std::optional<json> word_field(const json& record, std::string_view key, WordMap map) {
    const auto word = json_path_str(record, key);
    if (!word) return std::nullopt;
    return json(portal_word_to_kind_word(map, *word));
}

std::optional<json> lowered_string(const json& record, std::string_view key) {
    const auto text = json_path_str(record, key);
    if (!text) return std::nullopt;
    return json(ascii_lower(*text));
}

std::optional<json> versions(const json& record) {
    const json* items = json_get(record, "versions");
    if (items == nullptr || !items->is_array()) return std::nullopt;
    json out = json::array();
    for (const json& item : *items) {
        out.push_back(json_object_from_fields({
            {"version", field_copy(item, "version")},
            {"state", json(field_is_true(item, "disabled") ? "disabled" : "active")},
            {"created", field_time(item, "createdAt")},
        }));
    }
    return out;
}

std::optional<json> bound_to(const json& record) {
    const json* items = json_get(record, "boundTo");
    if (items == nullptr || !items->is_array() || items->empty()) return std::nullopt;
    json out = json::array();
    for (const json& item : *items) {
        out.push_back(json_object_from_fields({
            {"target", json(string_or_question_mark(item, "facet") + "/" + string_or_question_mark(item, "target"))},
            {"name", field_copy(item, "name")},
            {"state", field_copy(item, "state")},
            {"deployedVersion", field_copy(item, "deployedVersion")},
            {"release", field_copy(item, "release")},
        }));
    }
    return out;
}

}  // namespace

json convert_secret(const json& record) {
    const auto scope = json_path_str(record, "scope");
    const bool environment_scope = scope && *scope == "ENVIRONMENT";
    const bool facet_scope = scope && *scope == "CONTRACT";
    json metadata = json_object_from_fields({
        {"name", field_text(record, "name")},
        {"id", field_id(record)},
        {"scope", scope_text(record)},
        {"environment", environment_scope ? field_text(record, "environmentSlug") : std::nullopt},
        {"facet", facet_scope ? field_text(record, "contractName") : std::nullopt},
        {"creationTimestamp", field_time(record, "createdAt")},
    });

    std::optional<json> rotation;
    if (const auto policy = json_path_str(record, "rotationPolicy")) {
        rotation = rotation_policy_to_kind(*policy);
    }
    json spec = json_object_from_fields({
        {"type", word_field(record, "type", WordMap::SecretType)},
        {"format", word_field(record, "format", WordMap::SecretFormat)},
        {"revealPolicy", word_field(record, "revealPolicy", WordMap::RevealPolicy)},
        {"rotation", std::move(rotation)},
    });

    json status = json_object_from_fields({
        {"version", field_copy(record, "currentVersion")},
        {"keys", field_copy(record, "keys")},
        {"rotation", lowered_string(record, "rotationState")},
        {"rotationDueAt", field_time(record, "rotationDueAt")},
        {"source", word_field(record, "source", WordMap::SecretOrigin)},
        {"createdBy", field_text(record, "createdBy")},
        {"lastAccessed", field_time(record, "lastAccessed")},
        {"versions", versions(record)},
        {"boundTo", bound_to(record)},
    });
    const KindInfo& info = kind_info(KindId::Secret);
    return kind_object(info.api_version, info.name, std::move(metadata), std::move(spec), std::move(status));
}

json binding_to_manifest(const json& binding) {
    const std::string secret_name = string_or_question_mark(binding, "secretName");
    const auto scope = json_path_str(binding, "secretScope");
    const auto string_or_null = [&](std::string_view key) {
        const auto text = json_path_str(binding, key);
        return text ? json(std::string(*text)) : json(nullptr);
    };
    // Built by hand: a missing slug or facet name stays as null.
    json secret = json::object();
    secret["name"] = secret_name;
    if (scope && *scope == "ENVIRONMENT") {
        secret["environment"] = string_or_null("environmentSlug");
    } else if (scope && *scope == "CONTRACT") {
        secret["facet"] = string_or_null("contractName");
    } else {
        secret["account"] = true;
    }

    std::optional<json> name;
    if (const auto own = json_path_str(binding, "name"); own && *own != secret_name) {
        name = std::string(*own);
    }
    std::optional<json> values;
    if (const json* given = json_get(binding, "values"); given != nullptr && given->is_object() && !given->empty()) {
        values = *given;
    }
    return json_object_from_fields({
        {"secret", std::move(secret)},
        {"name", std::move(name)},
        {"env", field_copy(binding, "env")},
        {"mount", field_text(binding, "mount")},
        {"values", std::move(values)},
        {"plaintextInHelm", field_is_true(binding, "plaintextInHelm") ? std::optional<json>(true) : std::nullopt},
    });
}

}  // namespace pelox
