// The `apply` verb: plan, have the orders approved and a protected context
// confirmed, carry the plan out, then the objects that waited for a facet
// ordered in the same run. Never deletes anything.
#include <fmt/format.h>

#include "commands/apply/apply_execute.hpp"
#include "commands/apply/apply_orders.hpp"
#include "commands/apply/apply_prepare.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"

namespace pelox {

CliStatus run_apply(const Cli& cli, const ApplyArgs& args) {
    PreparedPlan prepared = PELOX_TRY(apply_prepare_plan(cli, args.files));
    const Plan& plan = prepared.plan;

    std::vector<const PlanOrder*> orders;
    for (const PlanGroup& group : plan.groups) {
        if (group.order) orders.push_back(&*group.order);
    }
    PELOX_TRY_VOID(apply_approve_orders(prepared.session, args.order_flags, orders));

    std::size_t calls = 0;
    for (const PlanGroup& group : plan.groups) calls += plan_total_calls(group.changes);
    if (calls > 0 || !plan.deferred.empty()) {
        PELOX_TRY_VOID(confirm_protected_context(prepared.session, args.yes, fmt::format("Apply {} change(s)", calls)));
    }

    const bool verbose = cli.globals.verbose > 0;
    std::vector<std::string> applied;
    PELOX_TRY_VOID(apply_execute_plan(verbose, prepared.client, plan.groups, applied));
    PELOX_TRY_VOID(apply_execute_deferred(verbose, prepared.client, plan.deferred, applied));
    return {};
}

}  // namespace pelox
