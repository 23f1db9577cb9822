// The plan of `apply` and `diff`: per manifest object the change lines, the
// portal calls that make them, warnings and, for a facet to be ordered, the
// order with its price quote. Planning reads the portal and writes nothing;
// every write is left in the returned calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "manifest_reader.hpp"
#include "portal_client.hpp"

namespace pelox {

// Stands in a planned path for the numeric id of the record that an earlier
// call of the same group created.
inline constexpr std::string_view kCreatedPlaceholder = "{created}";

// One portal request of the plan.
struct PlanCall {
    std::string path;                 // relative to the base URL; may hold "{created}"
    std::optional<std::string> text;  // short display form of the body; never a secret value
    nlohmann::json body;
    std::string method;  // "POST", "PUT" or "PATCH"
};

// One change line and the calls that make it.
struct PlanChange {
    std::string label;   // the manifest field; empty for the change that creates or orders the object
    std::string detail;  // for a person; never a secret value
    std::vector<PlanCall> calls;
    char sign = '~';  // '+' create or addition, '~' change of something that exists
};

// The recurring price of a quote, as the portal's texts.
struct Price {
    std::string amount;
    std::string currency;
    std::string period;  // DAY, MONTH, YEAR
};

// A billable creation inside a group.
struct PlanOrder {
    std::string label;  // "{type} facet {name}"
    std::string quote_id;
    std::string idempotency_key;  // "pelox:{quote id}": the same quote never orders twice
    std::string price_text;       // price.text, or "price not given"
    std::optional<Price> price;
};

// The plan of one manifest object.
struct PlanGroup {
    std::string key;  // manifest_object_key
    std::vector<PlanChange> changes;
    std::vector<std::string> warnings;
    std::optional<std::string> portal_label;  // slug, or "v{}" of a secret
    std::optional<PlanOrder> order;
};

// An object that is planned only after its parent facet was ordered.
struct DeferredObject {
    std::string parent_facet;
    ManifestObject object;
};

struct Plan {
    std::vector<PlanGroup> groups;
    std::vector<DeferredObject> deferred;
};

// Plans one manifest object against the live portal. Sends GET requests,
// plus the quote request of a facet to be ordered and the dry-run rotation of
// an existing secret; nothing else.
ApiResult<PlanGroup> plan_compute(const PortalClient& client, const ManifestObject& object);

// The number of portal calls of the changes.
std::size_t plan_total_calls(const std::vector<PlanChange>& changes);

// ---- texts shared by the planners ----

// "{old} → {new}".
std::string plan_arrow(std::string_view old_value, std::string_view new_value);
// The text, or "<none>".
std::string plan_or_none(const std::optional<std::string>& text);
// "[a, b]".
std::string plan_list_text(const std::vector<std::string>& items);
// The items joined by the separator.
std::string plan_join(const std::vector<std::string>& items, std::string_view separator);

}  // namespace pelox
