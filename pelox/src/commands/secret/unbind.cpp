// The `unbind` verb: takes a Key Vault secret's bindings (all of them, or the
// one with a given Kubernetes Secret name) out of one target's list and
// writes the rest back. It prints nothing on standard output.
#include <fmt/format.h>

#include <vector>

#include "commands/get/resources.hpp"
#include "commands/secret/secret_args.hpp"
#include "commands/secret/secret_steps.hpp"
#include "commands/secret/secret_views.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "session/session.hpp"

namespace pelox {

using nlohmann::json;

CliStatus run_unbind(const Cli& cli, const UnbindArgs& args) {
    PELOX_TRY_VOID(require_secret_kind("unbind", args.resource));
    const auto scope = PELOX_TRY(secret_scope_from_flags(args.scope_flags));

    const Session session = PELOX_TRY(load_session(cli.globals));
    const PortalClient client = PELOX_TRY(session_client(session));
    const TargetIdLabel target = PELOX_TRY(resolve_target_id(client, args.target));

    const ResourceRef ref = PELOX_TRY(parse_reference(args.name));

    BindingSelector selector{std::nullopt, args.name, args.k8s_name};
    if (scope || resource_ref_numeric_id(ref)) {
        selector.secret_id = PELOX_TRY(identify_secret_step(client, ref, scope, args.name)).id;
    }

    const std::vector<json> bindings = PELOX_TRY(read_bindings_step(client, target.id));
    std::vector<json> kept;
    std::vector<std::string> removed_names;
    for (const json& binding : bindings) {
        if (!binding_matches_secret(selector, binding)) {
            kept.push_back(binding);
            continue;
        }
        if (const json* name = json_get(binding, "name"); name != nullptr && name->is_string()) {
            removed_names.push_back(name->get<std::string>());
        }
    }
    if (removed_names.empty()) {
        return Err{
            cli_error_new(ExitCode::NotFound, fmt::format("secret {} is not bound to {}", args.name, target.label))};
    }

    PELOX_TRY_VOID(
        confirm_protected_context(session, args.yes, fmt::format("Unbind secret {} from {}", args.name, target.label)));
    PELOX_TRY(write_bindings_step(client, target.id, kept));
    write_stderr_line(fmt::format("secret/{} unbound from {}; the next deploy deletes Secret {}", args.name,
                                  target.label, fmt::join(removed_names, ", ")));
    return {};
}

}  // namespace pelox
