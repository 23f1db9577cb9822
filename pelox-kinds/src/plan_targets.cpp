#include "plan_targets.hpp"

#include <fmt/format.h>

#include "adapters_list.hpp"
#include "adapters_lookup.hpp"
#include "convert_products.hpp"
#include "json_access.hpp"
#include "kinds_errors.hpp"
#include "kinds_table.hpp"
#include "manifest_json.hpp"
#include "plan_bindings.hpp"
#include "resource_ref.hpp"
#include "text_utf8.hpp"
#include "vault_bindings.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

ApiResult<const KindRow*> kinds_row(const PortalClient& client, const char* word) {
    const KindRow* row = find_kind_row(word);
    if (row == nullptr)
        return Err{api_error_other(fmt::format("the kinds table has no {} row", word), client.request_id())};
    return row;
}

std::vector<std::string> binding_names(const std::vector<BindingSpec>& bindings) {
    std::vector<std::string> names;
    for (const BindingSpec& binding : bindings) names.push_back(plan_binding_display_name(binding));
    return names;
}

// The bodies of the bindings; a facet's secret bound to another facet's target fails.
ApiResult<json> bindings_body(const PortalClient& client, const std::string& key, const json& facet,
                              const std::vector<BindingSpec>& bindings) {
    json body = json::array();
    const auto facet_name = json_path_string(facet, "name");
    const auto facet_slug = json_path_string(facet, "slug");
    for (const BindingSpec& binding : bindings) {
        if (const auto* scoped = std::get_if<ScopedSecretRef>(&binding.secret);
            scoped && !scoped->environment && scoped->facet && scoped->facet != facet_name &&
            scoped->facet != facet_slug) {
            return Err{api_error_bad_input_owned(
                fmt::format("{}: spec.secrets: '{}' is a secret of facet {}; a facet's secret binds only to that "
                            "facet's targets",
                            key, scoped->name, *scoped->facet),
                client.request_id())};
        }
        body.push_back(plan_binding_body(binding));
    }
    return body;
}

}  // namespace

std::string plan_release_name(std::string_view facet, std::string_view target) {
    const std::string whole = fmt::format("{}-{}", facet, target);
    std::string out;
    bool in_run = false;
    auto put = [&](char ch) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        if (keep) {
            out += ch;
            in_run = false;
        } else if (!in_run) {
            out += '-';
            in_run = true;
        }
    };
    for (std::size_t pos = 0; pos < whole.size();) {
        char32_t cp = 0;
        const std::size_t length = utf8_decode_at(whole, pos, cp);
        if (length == 0) {
            put('-');
            ++pos;
            continue;
        }
        pos += length;
        if (cp >= 'A' && cp <= 'Z') {
            put(static_cast<char>(cp - 'A' + 'a'));
        } else if (cp < 0x80) {
            put(static_cast<char>(cp));
        } else if (cp == 0x0130) {  // İ lower-cases to i and a combining dot
            put('i');
            put('-');
        } else if (cp == 0x212A) {  // the Kelvin sign lower-cases to k
            put('k');
        } else {
            put('-');
        }
    }
    auto trim = [](std::string& text) {
        while (!text.empty() && text.back() == '-') text.pop_back();
    };
    std::size_t start = 0;
    while (start < out.size() && out[start] == '-') ++start;
    out.erase(0, start);
    trim(out);
    if (out.size() > 53) out.resize(53);
    trim(out);
    return out.empty() ? std::string("target") : out;
}

ApiResult<PlanGroup> plan_targets(const PortalClient& client, const ManifestObject& object) {
    const TargetSpec& spec = std::get<TargetSpec>(object.spec);
    const std::string facet_ref = object.facet.value_or("");
    PlanGroup group;
    group.key = manifest_object_key(object);
    const std::string& key = group.key;
    const std::string& rid = client.request_id();

    // 1. The facet, by its exact name.
    auto found_facet = PELOX_TRY(adapters_find_facet_named(client, facet_ref));
    if (!found_facet)
        return Err{api_error_not_found(rid, fmt::format("{}: facet '{}' does not exist", key, facet_ref))};
    const json facet = std::move(*found_facet);
    const auto facet_id = json_object_id(facet);
    if (!facet_id) return Err{api_error_other("the facet has no id", rid)};
    const std::string facet_type = json_path_string(facet, "type").value_or("DOCKER");

    // 2. The cluster, one K8S contract, with lookups of its own.
    auto cluster_ref = parse_resource_ref(spec.cluster);
    if (!cluster_ref.ok()) {
        return Err{api_error_bad_input_owned(fmt::format("{}: spec.cluster: {}", key, cluster_ref.error()), rid)};
    }
    const KindRow* k8s = PELOX_TRY(kinds_row(client, "k8s"));
    auto resolved_cluster = adapters_resolve_contract(client, *k8s, cluster_ref.value().name);
    if (!resolved_cluster.ok()) {
        if (resolved_cluster.error().kind == ApiErrorKind::NotFound) {
            return Err{
                api_error_not_found(rid, fmt::format("{}: spec.cluster: {}", key, resolved_cluster.error().message))};
        }
        return Err{std::move(resolved_cluster).error()};
    }
    const json cluster = convert_product(resolved_cluster.value(), k8s->kind->id);
    const auto cluster_id = json_metadata_id(cluster);
    if (!cluster_id) return Err{api_error_other("the cluster has no id", rid)};
    const std::string cluster_uid = json_path_string(cluster, "metadata.uid").value_or("");
    const json contract_k8s{{"id", *cluster_id}, {"type", "K8S"}};

    // 3. The facet's targets.
    const KindRow* targets_row = PELOX_TRY(kinds_row(client, "targets"));
    const auto targets = PELOX_TRY(adapters_list_children_of(client, *targets_row, facet));
    const json* existing = nullptr;
    for (const json& target : targets) {
        if (json_path_string(target, "metadata.name") == std::optional<std::string>(object.name)) {
            existing = &target;
            break;
        }
    }

    const std::optional<std::string> values_git = spec.values ? spec.values->git : std::nullopt;
    const std::optional<std::vector<std::string>> values_files = spec.values ? spec.values->files : std::nullopt;

    if (existing == nullptr) {
        // 5. A new target.
        std::string release;
        if (spec.release) {
            release = *spec.release;
        } else {
            std::string base = json_path_string(facet, "name").value_or("");
            if (base.empty()) base = json_path_string(facet, "slug").value_or(facet_ref);
            release = plan_release_name(base, object.name);
        }
        json create{{"name", object.name},
                    {"slug", release},
                    {"namespace", spec.namespace_.value_or("")},
                    {"valuesRepository", values_git.value_or("")},
                    {"valuesFiles", values_files.value_or(std::vector<std::string>{})},
                    {"contract", {{"id", *facet_id}, {"type", facet_type}}},
                    {"contractK8S", contract_k8s}};
        PlanChange change;
        change.sign = '+';
        change.detail = fmt::format("create (cluster {}, namespace {}, release {})", cluster_uid,
                                    plan_or_none(spec.namespace_), release);
        change.calls.push_back(PlanCall{"/user-api/facets/facetenvironment", std::nullopt, std::move(create), "POST"});
        if (spec.secrets && !spec.secrets->empty()) {
            json body = PELOX_TRY(bindings_body(client, key, facet, *spec.secrets));
            for (auto& warning : plaintext_in_helm_warnings(key, *spec.secrets)) group.warnings.push_back(warning);
            const std::string names = plan_join(binding_names(*spec.secrets), ", ");
            change.detail += fmt::format(", secrets: {}", names);
            change.calls.push_back(PlanCall{"/user-api/facets/facetenvironment/{created}/secrets",
                                            fmt::format("{{bindings: [{}]}}", names), std::move(body), "PUT"});
        }
        group.changes.push_back(std::move(change));
        return group;
    }

    // 4. An existing target.
    const auto target_id = json_metadata_id(*existing);
    if (!target_id) return Err{api_error_other("the target has no id", rid)};
    const auto slug = json_path_string(*existing, "metadata.uid");
    group.portal_label = slug;
    if (!slug || slug->empty()) {
        group.warnings.push_back(fmt::format(
            "{}: the target has no slug, which its deploys use as the Helm release name, so they fail; a portal "
            "update gives it one, or recreate the target",
            key));
    } else if (spec.release && *spec.release != *slug) {
        return Err{api_error_new(
            ApiErrorKind::Conflict,
            fmt::format("{}: the release is {}; a target's Helm release name cannot be changed", key, *slug), rid)};
    }

    const auto old_cluster = json_path_string(*existing, "spec.cluster");
    const auto old_namespace = json_path_string(*existing, "spec.namespace");
    const auto old_git = json_path_string(*existing, "spec.values.git");
    const std::vector<std::string> old_files = json_string_items(json_path(*existing, "spec.values.files"));
    std::vector<std::string> diffs;
    if (old_cluster != std::optional<std::string>(cluster_uid)) {
        diffs.push_back("cluster " + plan_arrow(plan_or_none(old_cluster), cluster_uid));
    }
    if (spec.namespace_ && old_namespace != spec.namespace_) {
        diffs.push_back("namespace " + plan_arrow(plan_or_none(old_namespace), *spec.namespace_));
    }
    if (values_git && old_git != values_git) {
        diffs.push_back("values.git " + plan_arrow(plan_or_none(old_git), *values_git));
    }
    if (values_files && old_files != *values_files) {
        diffs.push_back("values.files " + plan_arrow(plan_list_text(old_files), plan_list_text(*values_files)));
    }
    const std::string target_path = fmt::format("/user-api/facets/facetenvironment/{}", *target_id);
    if (!diffs.empty()) {
        json update{{"name", object.name},
                    {"namespace", spec.namespace_ ? *spec.namespace_ : old_namespace.value_or("")},
                    {"valuesRepository", values_git ? *values_git : old_git.value_or("")},
                    {"valuesFiles", values_files ? *values_files : old_files},
                    {"contractK8S", contract_k8s}};
        PlanChange change{"spec", plan_join(diffs, ", "), {}, '~'};
        change.calls.push_back(PlanCall{target_path, std::nullopt, std::move(update), "PUT"});
        group.changes.push_back(std::move(change));
    }

    if (spec.secrets) {
        json body = PELOX_TRY(bindings_body(client, key, facet, *spec.secrets));
        for (auto& warning : plaintext_in_helm_warnings(key, *spec.secrets)) group.warnings.push_back(warning);
        const auto portal = PELOX_TRY(vault_read_target_bindings(client, *target_id));
        const auto texts = plan_binding_differences(*spec.secrets, portal);
        if (!texts.empty()) {
            PlanChange change{"spec.secrets", plan_join(texts, "; "), {}, '~'};
            change.calls.push_back(
                PlanCall{facetenvironment_secrets_path(*target_id),
                         fmt::format("{{bindings: [{}]}}", plan_join(binding_names(*spec.secrets), ", ")),
                         std::move(body), "PUT"});
            group.changes.push_back(std::move(change));
        }
    }
    return group;
}

}  // namespace pelox
