// What the build, release and deploy commands share once the portal has
// created their record: the record printed, or the job waited for.
#include "commands/job/lifecycle.hpp"
#include "json_access.hpp"

namespace pelox {

namespace {

// Gives the kinds-table word used to print the created record. The return after the switch covers
// values outside the enum.
const char* action_row_word(ActionKind kind) {
    switch (kind) {
        case ActionKind::Build: return "builds";
        case ActionKind::Deployment: return "deployments";
        case ActionKind::Release: return "releases";
    }
    return "builds";
}

}  // namespace

std::string created_record_name(const nlohmann::json& record) {
    const auto name = json_path_str(record, "metadata.name");
    return std::string(name ? *name : std::string_view("?"));
}

CliStatus create_action_and_wait(const PortalClient& client, ActionKind kind, const nlohmann::json& record,
                                 const OutputFormat& format, std::optional<std::chrono::seconds> wait_timeout,
                                 const std::string& wanted_phase) {
    // Releases are never waited for, and without a timeout every kind is printed instead. Builds
    // are waited for as build jobs; deployments are waited for as deployment jobs.
    if (kind != ActionKind::Release && wait_timeout) {
        const auto id = json_metadata_id(record);
        // Without an id the job cannot be polled, so this is an Unexpected exit and nothing is
        // printed.
        if (!id) return Err{cli_error_new(ExitCode::Unexpected, "the created record has no id")};
        const bool is_build = kind == ActionKind::Build;
        std::optional<std::string> facet;
        // The job reference carries the record's metadata.facet when there is one, and no facet
        // otherwise.
        if (const auto name = json_path_str(record, "metadata.facet")) facet = std::string(*name);

        WaitSpec spec;
        spec.timeout = *wait_timeout;
        spec.intervals = wait_poll_intervals();
        spec.wanted_phase = wanted_phase;
        spec.job = JobRef{is_build ? JobKind::Build : JobKind::Deployment, *id, std::move(facet)};
        return wait_for_job(client, spec, format);
    }
    // The single record is printed as a one-element span.
    return print_records(*find_kind_row(action_row_word(kind)), std::span(&record, 1), format, true);
}

}  // namespace pelox
