#include "plan_model.hpp"

#include <fmt/format.h>

#include "plan_facets.hpp"
#include "plan_secrets.hpp"
#include "plan_targets.hpp"
#include "text_ascii.hpp"
#include "trace_redaction.hpp"

namespace pelox {

namespace {

ApiResult<PlanGroup> plan_of_kind(const PortalClient& client, const ManifestObject& object) {
    switch (object.kind()) {
        case ManifestKind::Environment: return plan_environment(client, object);
        case ManifestKind::Facet: return plan_facet(client, object);
        case ManifestKind::Secret: return plan_secrets(client, object);
        case ManifestKind::Target: return plan_targets(client, object);
    }
    return Err{api_error_new(ApiErrorKind::Other, "unknown manifest kind", client.request_id())};
}

// Git URLs may carry credentials; plan texts end up in CI logs, so they
// show none. The calls' bodies keep the URLs as written.
void redact_plan_texts(PlanGroup& group) {
    for (PlanChange& change : group.changes) {
        change.detail = redact_url_userinfo(change.detail);
        for (PlanCall& call : change.calls) {
            if (call.text) call.text = redact_url_userinfo(*call.text);
        }
    }
    for (std::string& warning : group.warnings) warning = redact_url_userinfo(warning);
}

}  // namespace

ApiResult<PlanGroup> plan_compute(const PortalClient& client, const ManifestObject& object) {
    PlanGroup group = PELOX_TRY(plan_of_kind(client, object));
    redact_plan_texts(group);
    return group;
}

std::size_t plan_total_calls(const std::vector<PlanChange>& changes) {
    std::size_t total = 0;
    for (const PlanChange& change : changes) total += change.calls.size();
    return total;
}

std::string plan_arrow(std::string_view old_value, std::string_view new_value) {
    return fmt::format("{} \u2192 {}", old_value, new_value);
}

std::string plan_or_none(const std::optional<std::string>& text) { return text ? *text : std::string("<none>"); }

std::string plan_join(const std::vector<std::string>& items, std::string_view separator) {
    return join_words(items, separator);
}

std::string plan_list_text(const std::vector<std::string>& items) {
    return fmt::format("[{}]", plan_join(items, ", "));
}

}  // namespace pelox
