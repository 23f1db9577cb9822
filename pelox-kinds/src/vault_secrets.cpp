#include "vault_secrets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "adapters_lookup.hpp"
#include "convert_secrets.hpp"
#include "json_access.hpp"
#include "json_reader.hpp"
#include "kinds_errors.hpp"
#include "portal_request.hpp"
#include "sort_keys.hpp"
#include "url_encode.hpp"

namespace pelox {

namespace {

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

ApiResult<ResolvedScope> resolve_environment_scope(const PortalClient& client, const std::string& text) {
    auto answer = PELOX_TRY(portal_get_json(client, "/user-api/environments/"));
    const auto records = json_into_array(std::move(answer));
    const auto matches = find_all_matching(std::span<const nlohmann::json>(records),
                                           [&](auto list) { return find_by_slug_or_name(list, text); });
    if (matches.empty()) {
        return Err{api_error_not_found(client.request_id(), fmt::format("environment '{}' not found", text))};
    }
    if (matches.size() > 1) {
        return Err{api_error_bad_input_owned(
            fmt::format("'{}' matches {} environments; use the slug", text, matches.size()), client.request_id())};
    }
    const nlohmann::json& environment = *matches.front();
    const std::string slug(json_path_str(environment, "slug").value_or(text));
    ResolvedScope scope;
    scope.scope_word = "ENVIRONMENT";
    scope.environment_id = json_object_id(environment);
    scope.environment_slug = slug;
    scope.display = "env:" + slug;
    return scope;
}

ApiResult<ResolvedScope> resolve_facet_scope(const PortalClient& client, const std::string& text) {
    const auto facet = PELOX_TRY(adapters_resolve_facet(client, text));
    ResolvedScope scope;
    scope.scope_word = "CONTRACT";
    scope.contract_id = json_object_id(facet);
    scope.display = "facet:" + std::string(json_path_str(facet, "name").value_or(text));
    return scope;
}

// A facet scope keeps the records of that facet only.
bool belongs_to_scope(const nlohmann::json& record, const ResolvedScope& scope) {
    if (scope.scope_word != "CONTRACT") return true;
    const nlohmann::json* contract = json_get(record, "contractId");
    const std::optional<std::uint64_t> id =
        contract && contract->is_number_unsigned() ? std::optional(contract->get<std::uint64_t>()) : std::nullopt;
    return id == scope.contract_id;
}

std::string scope_of_secret(const nlohmann::json& record) {
    const nlohmann::json object = convert_secret(record);
    return std::string(json_path_str(object, "metadata.scope").value_or("?"));
}

}  // namespace

std::string vault_secret_path(std::uint64_t id) { return fmt::format("{}/{}", kVaultSecretsPath, id); }
std::string vault_reveal_path(std::uint64_t id) { return fmt::format("{}/{}/reveal", kVaultSecretsPath, id); }
std::string vault_audit_path(std::uint64_t id) { return fmt::format("{}/{}/audit", kVaultSecretsPath, id); }

ApiResult<ResolvedScope> vault_resolve_scope(const PortalClient& client, const SecretScope& scope) {
    switch (scope.kind) {
        case SecretScopeKind::Account: break;
        case SecretScopeKind::Environment: return resolve_environment_scope(client, scope.name);
        case SecretScopeKind::Facet: return resolve_facet_scope(client, scope.name);
    }
    ResolvedScope account;
    account.scope_word = "CLIENT";
    account.display = "account";
    return account;
}

std::string vault_secrets_path_of_scope(const ResolvedScope& scope) {
    if (scope.scope_word == "ENVIRONMENT") {
        return fmt::format("{}?scope=ENVIRONMENT&environment={}", kVaultSecretsPath,
                           percent_encode_query_value(scope.environment_slug.value_or("")));
    }
    return fmt::format("{}?scope={}", kVaultSecretsPath, percent_encode_query_value(scope.scope_word));
}

ApiResult<std::vector<nlohmann::json>> vault_list_secrets(const PortalClient& client,
                                                          const std::optional<SecretScope>& scope) {
    std::optional<ResolvedScope> resolved;
    if (scope) resolved = PELOX_TRY(vault_resolve_scope(client, *scope));
    const std::string path = resolved ? vault_secrets_path_of_scope(*resolved) : std::string(kVaultSecretsPath);
    auto answer = PELOX_TRY(portal_get_json(client, path));

    std::vector<nlohmann::json> kept;
    for (auto& record : json_into_array(std::move(answer))) {
        if (!resolved || belongs_to_scope(record, *resolved)) kept.push_back(std::move(record));
    }
    sort_records_by_name(kept);
    return kept;
}

ApiResult<nlohmann::json> vault_find_secret(const PortalClient& client, const ResourceRef& ref,
                                            const std::optional<SecretScope>& scope) {
    if (const auto id = resource_ref_numeric_id(ref)) return vault_get_secret(client, *id);

    const auto secrets = PELOX_TRY(vault_list_secrets(client, scope));
    std::vector<const nlohmann::json*> matches;
    for (const auto& secret : secrets) {
        if (json_path_str(secret, "name") == std::optional<std::string_view>(ref.name)) matches.push_back(&secret);
    }
    if (matches.empty()) {
        return Err{api_error_not_found(
            client.request_id(), scope ? fmt::format("secret '{}' not found in {}", ref.name, secret_scope_text(*scope))
                                       : fmt::format("secret '{}' not found", ref.name))};
    }
    if (matches.size() > 1) {
        std::vector<std::string> scopes;
        for (const nlohmann::json* match : matches) scopes.push_back(scope_of_secret(*match));
        return Err{api_error_bad_input_owned(
            fmt::format("secret '{}' exists in {} scopes ({}); name one with --account, -e <environment> or "
                        "--facet <facet>",
                        ref.name, matches.size(), fmt::join(scopes, ", ")),
            client.request_id())};
    }
    const auto id = json_object_id(*matches.front());
    if (!id) return Err{api_error_other("a secret without an id", client.request_id())};
    return vault_get_secret(client, *id);
}

ApiResult<nlohmann::json> vault_get_secret(const PortalClient& client, std::uint64_t id) {
    return portal_get_json(client, vault_secret_path(id));
}

ApiResult<std::string> vault_reveal_secret(const PortalClient& client, std::uint64_t id) {
    const nlohmann::json empty_object = nlohmann::json::object();
    const auto body = PELOX_TRY(portal_request(client, "POST", vault_reveal_path(id), &empty_object));
    auto parsed = parse_json_document(body);
    if (!parsed.ok()) {
        return Err{api_error_other(fmt::format("unexpected reveal answer: {}", parsed.error()), client.request_id())};
    }
    const nlohmann::json* value = json_get(parsed.value(), "value");
    if (value == nullptr || !value->is_string()) {
        return Err{api_error_other("the portal returned no value", client.request_id())};
    }
    return value->get<std::string>();
}

ApiResult<std::vector<nlohmann::json>> vault_secret_audit(const PortalClient& client, std::uint64_t id) {
    auto answer = PELOX_TRY(portal_get_json(client, vault_audit_path(id)));
    return json_into_array(std::move(answer));
}

ApiResult<nlohmann::json> vault_request_json(const PortalClient& client, const std::string& method,
                                             const std::string& path, const nlohmann::json* body) {
    const auto text = PELOX_TRY(portal_request(client, method, path, body));
    if (is_blank(text)) return nlohmann::json(nullptr);
    auto parsed = parse_json_document(text);
    if (!parsed.ok()) {
        return Err{api_error_other(fmt::format("unexpected answer: {}", parsed.error()), client.request_id())};
    }
    return std::move(parsed).value();
}

ApiResult<std::uint64_t> vault_secret_id(const nlohmann::json& secret, const std::string& request_id) {
    const auto id = json_object_id(secret);
    if (!id) return Err{api_error_other("the portal returned a secret without an id", request_id)};
    return *id;
}

}  // namespace pelox
