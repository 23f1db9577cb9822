// Shared bits of the planner tests: a portal client on the fake portal, a
// manifest object read from YAML, and a compact text form of a group.
#pragma once

#include <string>

#include "kinds_portal_fixture.hpp"
#include "manifest_reader.hpp"
#include "plan_model.hpp"

namespace pelox::testing {

class PlanTest : public PortalOpsTest {
protected:
    // The single object of the YAML text (read as "m.yaml" in `base_dir`).
    static ManifestObject object_of(const std::string& yaml, std::filesystem::path base_dir = {}) {
        auto parsed = read_manifest(ManifestSource{"m.yaml", yaml, std::move(base_dir)});
        if (!parsed.ok()) {
            ADD_FAILURE() << parsed.error();
            return {};
        }
        EXPECT_EQ(parsed.value().objects.size(), 1u);
        return parsed.value().objects.front();
    }

    ApiResult<PlanGroup> plan(const std::string& yaml, std::filesystem::path base_dir = {}) {
        return plan_compute(client_, object_of(yaml, std::move(base_dir)));
    }
};

// One line per change ("{sign} {label}: {detail}") followed by one line per
// call ("  {METHOD} {path} {text}"), then "warning: {}" lines.
inline std::string group_text(const PlanGroup& group) {
    std::string out;
    for (const auto& change : group.changes) {
        out += std::string(1, change.sign) + " " + change.label + ": " + change.detail + "\n";
        for (const auto& call : change.calls) {
            out += "  " + call.method + " " + call.path + (call.text ? " " + *call.text : "") + "\n";
        }
    }
    for (const auto& warning : group.warnings) out += "warning: " + warning + "\n";
    return out;
}

}  // namespace pelox::testing
