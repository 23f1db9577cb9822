#include "commands/secret/secret_views.hpp"

#include <fmt/format.h>

#include <vector>

#include "convert_secrets.hpp"
#include "json_access.hpp"
#include "json_reader.hpp"
#include "output/clock.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal_time.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

bool present(const json* value) { return value != nullptr && !value->is_null(); }

// A non-negative integer number.
std::optional<std::uint64_t> unsigned_number(const json* value) {
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    const auto signed_value = value->get<std::int64_t>();
    if (signed_value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(signed_value);
}

// A string as it is, another value as compact JSON, nothing as empty.
std::string cell_text(const json* value) {
    if (!present(value)) return {};
    if (value->is_string()) return value->get<std::string>();
    return json_compact_text(*value);
}

// "{key}={value}" per entry, "?" for a value that is not a string.
std::string key_value_texts(const json& object) {
    std::vector<std::string> parts;
    for (const auto& [key, value] : object.items()) {
        parts.push_back(fmt::format("{}={}", key, value.is_string() ? value.get<std::string>() : std::string("?")));
    }
    return fmt::format("{}", fmt::join(parts, ","));
}

std::optional<json> key_value_object(const std::string& text) {
    auto parsed = parse_json_document(text);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

}  // namespace

json print_reveal_result(const json& secret_record, const std::string& value) {
    json object = convert_secret(secret_record);
    const json* format = json_get(secret_record, "format");
    std::optional<json> data;
    if (format != nullptr && format->is_string() && format->get<std::string>() == "KEY_VALUE") {
        data = key_value_object(value);
    }
    if (data) {
        object["data"] = std::move(*data);
    } else {
        object["value"] = value;
    }
    if (const json* version = json_get(secret_record, "currentVersion"); present(version)) {
        if (!object.contains("status") || !object["status"].is_object()) object["status"] = json::object();
        object["status"]["revealedVersion"] = *version;
    }
    return object;
}

std::optional<std::int64_t> timestamp_age_seconds(std::string_view timestamp, std::int64_t now) {
    const auto instant = parse_rfc3339(timestamp);
    if (!instant) return std::nullopt;
    return saturating_seconds_between(now, instant->seconds);
}

std::optional<json> audit_entry_record(const json& entry, std::optional<std::uint64_t> since, std::int64_t now) {
    json record = json::object();
    const auto occurred = portal_timestamp_text(json_get(entry, "occurredAt"));
    if (occurred) record["occurredAt"] = *occurred;
    static constexpr std::pair<const char*, const char*> kCopied[] = {
        {"action", "action"},       {"version", "version"},
        {"principal", "principal"}, {"principalType", "principalType"},
        {"sourceIp", "sourceIp"},   {"deploymentId", "deployment"},
        {"jobId", "job"},
    };
    for (const auto& [from, to] : kCopied) {
        if (const json* value = json_get(entry, from); present(value)) record[to] = *value;
    }
    if (since) {
        if (!occurred) return std::nullopt;
        const auto age = timestamp_age_seconds(*occurred, now);
        if (!age) return std::nullopt;
        if (*age > 0 && static_cast<std::uint64_t>(*age) > *since) return std::nullopt;
    }
    return record;
}

std::string print_recent_access_table(std::span<const json> records, std::int64_t now) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(records.size());
    for (const json& record : records) {
        std::string age;
        if (const json* occurred = json_get(record, "occurredAt"); occurred != nullptr && occurred->is_string()) {
            if (const auto seconds = timestamp_age_seconds(occurred->get<std::string>(), now)) {
                age = format_age(*seconds);
            }
        }
        std::vector<std::string> row{age,
                                     cell_text(json_get(record, "action")),
                                     cell_text(json_get(record, "version")),
                                     cell_text(json_get(record, "principal")),
                                     cell_text(json_get(record, "principalType")),
                                     cell_text(json_get(record, "sourceIp")),
                                     cell_text(json_get(record, "deployment"))};
        for (std::string& cell : row) cell = terminal_text(cell);
        rows.push_back(std::move(row));
    }
    return print_table({"AGE", "ACTION", "VERSION", "PRINCIPAL", "TYPE", "SOURCE-IP", "DEPLOYMENT"}, rows);
}

std::string binding_summary_text(const json& binding) {
    std::vector<std::string> parts;
    if (const json* values = json_get(binding, "values"); values != nullptr && values->is_object()) {
        for (const auto& [path, reference] : values->items()) {
            if (reference.is_string()) {
                if (reference.get<std::string>() == "envFrom") parts.emplace_back("envFrom");
                continue;
            }
            if (!reference.is_object()) continue;
            if (const json* env = json_get(reference, "env")) {
                parts.push_back("env " + (env->is_object() ? key_value_texts(*env) : std::string()));
            } else if (const json* mount = json_get(reference, "mount")) {
                parts.push_back(fmt::format("mounted at {}", mount->is_string() ? mount->get<std::string>() : "?"));
            }
        }
    }
    if (const json* env = json_get(binding, "env")) {
        if (env->is_string() && env->get<std::string>() == "all") {
            parts.emplace_back("envFrom");
        } else if (env->is_object() && !env->empty()) {
            parts.push_back("env " + key_value_texts(*env));
        }
    }
    if (const json* mount = json_get(binding, "mount"); mount != nullptr && mount->is_string()) {
        parts.push_back(fmt::format("mounted at {}", mount->get<std::string>()));
    }
    if (const json* type = json_get(binding, "type");
        type != nullptr && type->is_string() && type->get<std::string>() == "DOCKER_REGISTRY") {
        parts.emplace_back("image pull secret");
    }
    if (parts.empty()) return "not wired into pods";
    return fmt::format("{}", fmt::join(parts, ", "));
}

bool binding_matches_secret(const BindingSelector& selector, const json& binding) {
    bool same_secret = false;
    if (selector.secret_id) {
        same_secret = unsigned_number(json_get(binding, "secretId")) == selector.secret_id;
    } else {
        const json* name = json_get(binding, "secretName");
        same_secret = name != nullptr && name->is_string() && name->get<std::string>() == selector.secret_name;
    }
    if (!same_secret) return false;
    if (!selector.binding_name) return true;
    const json* name = json_get(binding, "name");
    return name != nullptr && name->is_string() && name->get<std::string>() == *selector.binding_name;
}

}  // namespace pelox
