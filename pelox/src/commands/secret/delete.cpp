// The `delete` verb: deletes one Key Vault secret (the portal disables it and
// keeps its audit log); with --unbind it first takes the secret out of every
// target that binds it. Everything it reports goes to standard error.
#include <fmt/format.h>

#include <vector>

#include "commands/get/resources.hpp"
#include "commands/secret/secret_args.hpp"
#include "commands/secret/secret_steps.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on.hpp"
#include "portal/session_client.hpp"
#include "portal_request.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"
#include "vault_secrets.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

// A target that binds the secret: a "{facet}/{target}" label for messages and the id used to read
// and write its bindings.
struct BoundTarget {
    std::string label;  // "{facet}/{target}"
    std::uint64_t id = 0;
};

// The elements of "boundTo" that carry a numeric facetEnvironmentId.
std::vector<BoundTarget> bound_targets(const json& secret) {
    std::vector<BoundTarget> targets;
    const json* bound = json_get(secret, "boundTo");
    if (bound == nullptr || !bound->is_array()) return targets;
    for (const json& item : *bound) {
        // Elements whose id is missing, not an integer or negative are skipped, so they are
        // neither listed in the conflict nor unbound; a missing facet or target shows as "?" in
        // the label.
        const json* id = json_get(item, "facetEnvironmentId");
        if (id == nullptr || !id->is_number_integer()) continue;
        if (!id->is_number_unsigned() && id->get<std::int64_t>() < 0) continue;
        const auto facet = json_path_str(item, "facet");
        const auto target = json_path_str(item, "target");
        targets.push_back({fmt::format("{}/{}", facet.value_or("?"), target.value_or("?")), id->get<std::uint64_t>()});
    }
    return targets;
}

// Matches by numeric secretId only; a binding that names the secret by "secretName" alone is never
// matched.
bool carries_secret_id(const json& binding, std::uint64_t secret_id) {
    const json* id = json_get(binding, "secretId");
    if (id == nullptr || !id->is_number_integer()) return false;
    if (!id->is_number_unsigned() && id->get<std::int64_t>() < 0) return false;
    return id->get<std::uint64_t>() == secret_id;
}

CliStatus unbind_from(const PortalClient& client, const BoundTarget& target, std::uint64_t secret_id,
                      const std::string& name) {
    // Reads the target's whole list and writes back the rest, so the target's other bindings
    // survive; a list with no match is still written back as it was.
    const std::vector<json> bindings = PELOX_TRY(read_bindings_step(client, target.id));
    std::vector<json> kept;
    for (const json& binding : bindings) {
        if (!carries_secret_id(binding, secret_id)) kept.push_back(binding);
    }
    PELOX_TRY(write_bindings_step(client, target.id, kept));
    write_stderr_line(fmt::format("secret/{} unbound from {}", name, target.label));
    return {};
}

}  // namespace

CliStatus run_delete(const Cli& cli, const DeleteArgs& args) {
    PELOX_TRY_VOID(require_secret_kind("delete", args.resource));
    const auto scope = PELOX_TRY(secret_scope_from_flags(args.scope_flags));
    const ResourceRef ref = PELOX_TRY(parse_reference(args.name));

    const Session session = PELOX_TRY(load_session(cli.globals));
    const PortalClient client = PELOX_TRY(session_client(session));

    const auto [secret, id, name] = PELOX_TRY(identify_secret_step(client, ref, scope, args.name));
    const std::string scope_text = secret_scope_label(secret);
    const std::vector<BoundTarget> targets = bound_targets(secret);

    // Without --unbind a bound secret is refused with a Conflict exit before any question is
    // asked, listing every bound target.
    if (!targets.empty() && !args.unbind) {
        std::vector<std::string> labels;
        for (const auto& target : targets) labels.push_back(target.label);
        return Err{cli_error_with_hint(
            cli_error_new(ExitCode::Conflict, fmt::format("secret {} is bound to {}", name, fmt::join(labels, ", "))),
            "pass --unbind to remove those bindings first, or `pelox unbind secret` them")};
    }

    // Confirmation comes before the first unbinding, so a refusal changes nothing.
    PELOX_TRY_VOID(
        confirm_protected_context(session, args.yes, fmt::format("Delete secret {} in {}", name, scope_text)));

    // Targets are unbound one by one in the order of "boundTo"; a failure ends the verb there,
    // leaving the earlier targets unbound and the secret in place.
    if (args.unbind) {
        for (const auto& target : targets) PELOX_TRY_VOID(unbind_from(client, target, id, name));
    }

    // The DELETE goes to the id found above, not to the name typed.
    PELOX_TRY(session_block_on([&] { return portal_request(client, "DELETE", vault_secret_path(id), nullptr); },
                               CallArea::KeyVault));
    write_stderr_line(fmt::format("secret/{} deleted from {} (the portal keeps its audit log)", name, scope_text));
    return {};
}

}  // namespace pelox
