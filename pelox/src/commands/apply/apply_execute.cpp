#include "commands/apply/apply_execute.hpp"

#include <fmt/format.h>

#include "commands/apply/apply_prepare.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "plan_execute.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"

namespace pelox {

std::string plan_outcome_text(const PlanGroup& group) {
    if (group.order) return "ordered and created";
    for (const PlanChange& change : group.changes) {
        if (change.label.empty()) return "created";
    }
    const std::size_t n = group.changes.size();
    return fmt::format("configured ({} change{})", n, n == 1 ? "" : "s");
}

CliStatus apply_execute_plan(bool verbose, const PortalClient& client, const std::vector<PlanGroup>& groups,
                             std::vector<std::string>& applied) {
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const PlanGroup& group = groups[k];
        if (group.changes.empty()) {
            write_stdout(fmt::format("{} unchanged\n", terminal_text(group.key)));
            continue;
        }
        const PlanStepOutcome outcome =
            PELOX_TRY(session_block_on([&] { return plan_execute_step(client, group, verbose, write_stderr_lines); }));
        if (outcome.status.ok()) {
            write_stdout(fmt::format("{} {}\n", terminal_text(group.key), plan_outcome_text(group)));
            applied.push_back(group.key);
            continue;
        }
        std::string report = fmt::format("{}: {} of {} call(s) applied before the error", group.key, outcome.applied,
                                         plan_total_calls(group.changes));
        if (!applied.empty()) report += "; applied before it: " + plan_join(applied, ", ");
        std::vector<std::string> pending;
        for (std::size_t later = k + 1; later < groups.size(); ++later) {
            if (!groups[later].changes.empty()) pending.push_back(groups[later].key);
        }
        if (!pending.empty()) report += "; not applied: " + plan_join(pending, ", ");
        write_stderr_line(report);
        return Err{
            cli_error_with_hint(cli_error_from_api_error(outcome.status.error()),
                                "fix the cause and run apply again: it plans from the live state and continues")};
    }
    return {};
}

CliStatus apply_execute_deferred(bool verbose, const PortalClient& client, const std::vector<DeferredObject>& deferred,
                                 std::vector<std::string>& applied) {
    for (const DeferredObject& item : deferred) {
        PlanGroup group = PELOX_TRY(session_block_on_plan(client, item.object));
        write_plan_warnings(group);
        if (group.order) return Err{cli_error_usage(fmt::format("{} would order more; run apply again", group.key))};
        PELOX_TRY_VOID(apply_execute_plan(verbose, client, {std::move(group)}, applied));
    }
    return {};
}

}  // namespace pelox
