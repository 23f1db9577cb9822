/*
 * Reads every manifest source into one list of objects, rejects a repeated object key, orders the
 * list by kind, then plans each object against the portal through the session's client. Planning
 * follows that order, so a facet whose plan carries an order is recorded before the targets and
 * secrets that name it. Those objects are deferred when their own plan fails with NotFound,
 * instead of failing the run. Warnings are written only after every object is planned or deferred,
 * so a run that fails prints none of them.
 */
#include "commands/apply/apply_prepare.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "commands/apply/apply_discovery.hpp"
#include "output/terminal_text.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"
#include "portal/session_client.hpp"

namespace pelox {

CliResult<ManifestObjects> apply_read_objects(const std::vector<ManifestSource>& sources) {
    ManifestObjects out;
    for (const ManifestSource& source : sources) {
        auto parsed = read_manifest(source);
        // A read failure becomes a usage error at the first failing source, and the objects
        // already read from earlier sources are dropped.
        if (!parsed.ok()) return Err{cli_error_usage(std::move(parsed).error())};
        for (ManifestObject& object : parsed.value().objects) out.objects.push_back(std::move(object));
        for (std::string& warning : parsed.value().warnings) out.warnings.push_back(std::move(warning));
    }
    // The check runs over all sources together, so the same key twice in one file or once in each
    // of two files fails, naming the first repeat in reading order.
    std::set<std::string> keys;
    for (const ManifestObject& object : out.objects) {
        std::string key = manifest_object_key(object);
        if (!keys.insert(key).second) return Err{cli_error_usage(fmt::format("{} is defined twice", key))};
    }
    // stable_sort keeps reading order within a kind; the numeric value of the kind enumerator
    // alone sets the apply order, so reordering that enum changes it.
    std::stable_sort(out.objects.begin(), out.objects.end(), [](const ManifestObject& a, const ManifestObject& b) {
        return static_cast<int>(a.kind()) < static_cast<int>(b.kind());
    });
    return out;
}

// A Secret with an environment is not scoped to a facet, so it gets no parent here even when it
// has one set.
std::optional<std::string> plan_parent_facet(const ManifestObject& object) {
    if (object.kind() == ManifestKind::Target) return object.facet;
    if (object.kind() == ManifestKind::Secret && !object.environment) return object.facet;
    return std::nullopt;
}

void write_plan_warnings(const PlanGroup& group) {
    for (const std::string& warning : group.warnings) write_stderr_line(fmt::format("warning: {}", warning));
}

CliResult<PreparedPlan> apply_prepare_plan(const Cli& cli, const std::vector<std::string>& files) {
    const auto sources = PELOX_TRY(apply_discover_sources(files));
    ManifestObjects read = PELOX_TRY(apply_read_objects(sources));

    Session session = PELOX_TRY(load_session(cli.globals));
    PortalClient client = PELOX_TRY(session_client(session));

    Plan plan;
    std::set<std::string> ordered_facets;
    // Objects are planned in sorted order; a facet joins ordered_facets only when its group
    // carries an order.
    for (const ManifestObject& object : read.objects) {
        auto planned = session_block_on_plan(client, object);
        if (planned.ok()) {
            PlanGroup group = std::move(planned).value();
            if (object.kind() == ManifestKind::Facet && group.order) ordered_facets.insert(object.name);
            plan.groups.push_back(std::move(group));
            continue;
        }
        const auto parent = plan_parent_facet(object);
        // Only NotFound under a facet ordered earlier in this same run is deferred; for example, a
        // Target of facet F, when F's group has an order, becomes DeferredObject{F, target}. Any
        // other error, or NotFound with no such parent, ends planning.
        if (planned.error().exit_code == ExitCode::NotFound && parent && ordered_facets.contains(*parent)) {
            plan.deferred.push_back(DeferredObject{*parent, object});
            continue;
        }
        return Err{std::move(planned).error()};
    }

    for (const std::string& warning : read.warnings) write_stderr_line(fmt::format("warning: {}", warning));
    for (const PlanGroup& group : plan.groups) write_plan_warnings(group);
    return PreparedPlan{std::move(session), std::move(client), std::move(plan)};
}

}  // namespace pelox
