#include "plan_model.hpp"

#include <fmt/format.h>

#include "plan_facets.hpp"
#include "plan_secrets.hpp"
#include "plan_targets.hpp"

namespace pelox {

ApiResult<PlanGroup> plan_compute(const PortalClient& client, const ManifestObject& object) {
    switch (object.kind()) {
        case ManifestKind::Environment: return plan_environment(client, object);
        case ManifestKind::Facet: return plan_facet(client, object);
        case ManifestKind::Secret: return plan_secrets(client, object);
        case ManifestKind::Target: return plan_targets(client, object);
    }
    return Err{api_error_new(ApiErrorKind::Other, "unknown manifest kind", client.request_id())};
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
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

std::string plan_list_text(const std::vector<std::string>& items) { return fmt::format("[{}]", plan_join(items, ", ")); }

}  // namespace pelox
