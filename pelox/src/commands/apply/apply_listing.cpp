#include "commands/apply/apply_listing.hpp"

#include <fmt/format.h>

#include "output/terminal_text.hpp"

namespace pelox {

std::string plan_listing_text(const Plan& plan, bool verbose) {
    // Names come from the manifests and labels, details and paths from the
    // portal: each is made safe for a terminal on its own, so that none can
    // break its line or start one of its own.
    std::string out;
    for (const PlanGroup& group : plan.groups) {
        std::string header = terminal_text(group.key);
        if (group.portal_label) {
            const std::string suffix = "/" + *group.portal_label;
            const bool ends_with = group.key.size() >= suffix.size() &&
                                   group.key.compare(group.key.size() - suffix.size(), suffix.size(), suffix) == 0;
            if (!ends_with) header += fmt::format(" ({})", terminal_text(*group.portal_label));
        }
        out += header + "\n";
        if (group.changes.empty()) out += "  = no changes\n";
        for (const PlanChange& change : group.changes) {
            const std::string detail = terminal_text(change.detail);
            if (change.label.empty()) {
                out += fmt::format("  {} {}\n", change.sign, detail);
            } else {
                out += fmt::format("  {} {}  {}\n", change.sign, terminal_text(change.label), detail);
            }
            if (!verbose) continue;
            for (const PlanCall& call : change.calls) {
                // Padded to 5, and never run into the path ("PATCH /…").
                const std::string method =
                    call.method.size() < 5 ? fmt::format("{:<5}", call.method) : call.method + " ";
                out += fmt::format("      {}{}{}\n", method, terminal_text(call.path),
                                   call.text ? "   " + terminal_text(*call.text) : "");
            }
        }
    }
    for (const DeferredObject& item : plan.deferred) {
        out += fmt::format("{}\n  + create, planned once Facet/{} exists\n",
                           terminal_text(manifest_object_key(item.object)), terminal_text(item.parent_facet));
    }
    return out;
}

bool plan_has_changes(const Plan& plan) {
    if (!plan.deferred.empty()) return true;
    for (const PlanGroup& group : plan.groups) {
        if (!group.changes.empty()) return true;
    }
    return false;
}

}  // namespace pelox
