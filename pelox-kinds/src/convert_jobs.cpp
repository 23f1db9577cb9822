#include "convert_jobs.hpp"

#include "convert_fields.hpp"
#include "json_access.hpp"
#include "kind_object.hpp"
#include "kinds_table.hpp"
#include "word_tables.hpp"

namespace pelox {

using nlohmann::json;

namespace {

const json* job_of(const json& record) {
    const json* job = json_get(record, "job");
    return (job == nullptr || job->is_null()) ? nullptr : job;
}

std::optional<json> opt_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return json(*text);
}

// The record's own "created", else its job's.
std::optional<json> creation_time(const json& record, const json* job) {
    if (auto own = field_time(record, "created")) return own;
    if (job != nullptr) return field_time(*job, "created");
    return std::nullopt;
}

json action_metadata(const json& record, std::optional<json> facet, const json* job) {
    return json_object_from_fields({
        {"name", field_id_text(record)},
        {"uid", field_id_text(record)},
        {"id", field_id(record)},
        {"facet", std::move(facet)},
        {"creationTimestamp", creation_time(record, job)},
    });
}

}  // namespace

std::optional<std::string> release_tag(const json& record) {
    if (const auto tag = field_text(record, "semver.tag")) return tag->get<std::string>();
    if (const auto tag = field_text(record, "semVer.tag")) return tag->get<std::string>();
    return std::nullopt;
}

json convert_job_status(const json* job) {
    const json empty;
    const json& source = job != nullptr ? *job : empty;
    return json_object_from_fields({
        {"phase", json(std::string(job_phase_of_status(json_path(source, "status"))))},
        {"startTime", field_time(source, "created")},
        {"completionTime", field_time(source, "ended")},
    });
}

json convert_deployment(const json& record, const std::optional<std::string>& facet) {
    const json* job = job_of(record);
    std::optional<json> facet_name = opt_text(facet);
    if (!facet_name) {
        if (const auto from_record = json_path_str(record, "facetEnvironment.contract.name")) {
            facet_name = std::string(*from_record);
        }
    }
    std::optional<json> release;
    if (const json* given = json_get(record, "release")) release = opt_text(release_tag(*given));

    json status = convert_job_status(job);
    if (const json* secrets = json_get(record, "secrets"); secrets != nullptr && secrets->is_array()) {
        json items = json::array();
        for (const json& item : *secrets) {
            items.push_back(json_object_from_fields({
                {"name", field_copy(item, "secretName")},
                {"scope", field_copy(item, "scope")},
                {"version", field_copy(item, "version")},
                {"currentVersion", field_copy(item, "currentVersion")},
            }));
        }
        status["secrets"] = std::move(items);
    }
    json spec = json_object_from_fields({
        {"target", field_text(record, "facetEnvironment.name")},
        {"release", std::move(release)},
    });
    const KindInfo& info = kind_info(KindId::Deployment);
    return kind_object(info.api_version, info.name, action_metadata(record, std::move(facet_name), job),
                       std::move(spec), std::move(status));
}

json convert_build_source(const json& record, const std::map<std::string, std::string>& source_refs) {
    json items = json::array();
    for (const char* list : {"dockerContextBranches", "appBranches"}) {
        for (const json& entry : json_array_items(json_index(record, list))) {
            auto branch = field_text(entry, "branchName");
            if (!branch) continue;
            std::optional<json> image;
            if (const auto ref = json_path_str(entry, "gitRepositoryRefId")) {
                if (const auto found = source_refs.find(std::string(*ref)); found != source_refs.end()) {
                    image = found->second;
                }
            }
            items.push_back(json_object_from_fields({
                {"image", std::move(image)},
                {"branch", std::move(branch)},
            }));
        }
    }
    return items;
}

json convert_build(const json& record, const std::optional<std::string>& facet,
                   const std::map<std::string, std::string>& source_refs) {
    const json* job = job_of(record);
    json branches = convert_build_source(record, source_refs);
    std::optional<json> platforms;
    if (const json* given = json_get(record, "platforms"); given != nullptr && given->is_array() && !given->empty()) {
        platforms = *given;
    }
    json spec = json_object_from_fields({
        {"version", opt_text(release_tag(record))},
        {"branches", branches.empty() ? std::nullopt : std::optional<json>(std::move(branches))},
        {"platforms", std::move(platforms)},
    });
    const KindInfo& info = kind_info(KindId::Build);
    return kind_object(info.api_version, info.name, action_metadata(record, opt_text(facet), job), std::move(spec),
                       convert_job_status(job));
}

json convert_release(const json& record, const std::optional<std::string>& facet) {
    const auto tag = release_tag(record);
    json metadata = json_object_from_fields({
        {"name", opt_text(tag)},
        {"uid", field_id_text(record)},
        {"id", field_id(record)},
        {"facet", opt_text(facet)},
        {"creationTimestamp", field_time(record, "created")},
    });
    json spec = json_object_from_fields({{"tag", opt_text(tag)}});
    const KindInfo& info = kind_info(KindId::Release);
    return kind_object(info.api_version, info.name, std::move(metadata), std::move(spec), json());
}

bool job_matches_succeeded_target(std::string_view target, const json& deployment) {
    const auto spec_target = json_path_str(deployment, "spec.target");
    const auto phase = json_path_str(deployment, "status.phase");
    return spec_target && phase && *spec_target == target && *phase == "Succeeded";
}

}  // namespace pelox
