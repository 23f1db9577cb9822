/*
 * Builds and sends the request that creates a Key Vault secret. cmd_create_secret reads the value
 * sources into a body; secrets_create confirms, resolves the scope on the portal, adds it to the
 * body and POSTs it; show_once_notice prints the answer. A value the portal generated is printed
 * in full from that answer.
 */
#include "commands/secret/create_secret.hpp"

#include <fmt/format.h>

#include <vector>

#include "commands/secret/secret_args.hpp"
#include "commands/secret/secret_policy.hpp"
#include "commands/secret/secret_values.hpp"
#include "commands/secret/secret_views.hpp"
#include "convert_secrets.hpp"
#include "json_access.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"
#include "portal/session_client.hpp"
#include "session/session.hpp"
#include "vault_bodies.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

constexpr const char* kShowOnceNotice =
    "This ShowOnce value is shown only now and cannot be read again; store it before you close this terminal.\n";

}  // namespace

// The reveal path is taken only when generation was asked for and the answer carries a text
// "value"; otherwise the answer is printed as an ordinary secret record, even when generated is
// true.
CliStatus show_once_notice(const json& answer, const OutputFormat& format, bool generated) {
    const json* value = json_get(answer, "value");
    if (generated && value != nullptr && value->is_string()) {
        write_stderr(kShowOnceNotice);
        const std::vector<json> records{print_reveal_result(answer, value->get<std::string>())};
        // A value shown only this once is never squeezed into a table or
        // left out of a name line: those formats print the whole record.
        OutputFormat shown = format;
        if (shown.kind == OutputFormatKind::Table || shown.kind == OutputFormatKind::Wide ||
            shown.kind == OutputFormatKind::Name) {
            // E.g. "-o name" or the default table become YAML, while JSON and YAML stay as asked.
            shown = OutputFormat{OutputFormatKind::Yaml};
        }
        return print_records(secrets_kind_row(), records, shown, true);
    }
    const std::vector<json> records{convert_secret(answer)};
    return print_records(secrets_kind_row(), records, format, true);
}

CliStatus secrets_create(const Globals& globals, const std::string& name, json body, const SecretScope& scope, bool yes,
                         const OutputFormat& format, bool generated) {
    const Session session = PELOX_TRY(load_session(globals));
    // Asked before the client is made, so that a refusal needs neither a
    // token nor a portal call; the scope is named as it was given.
    PELOX_TRY_VOID(
        confirm_protected_context(session, yes, fmt::format("Create secret {} in {}", name, secret_scope_text(scope))));
    const PortalClient client = PELOX_TRY(session_client(session));

    // The scope is resolved only after the confirmation, and the resolved display text, not the
    // scope as given, appears in the success line.
    const ResolvedScope resolved =
        PELOX_TRY(session_block_on([&] { return vault_resolve_scope(client, scope); }, CallArea::KeyVault));
    vault_add_scope_members(body, resolved);

    const json created = PELOX_TRY(session_block_on_vault_call(client, "POST", kVaultSecretsPath, body));
    write_stderr_line(
        fmt::format("secret/{} created in {} ({})", name, resolved.display, secret_version_label(created)));
    return show_once_notice(created, format, generated);
}

CliStatus cmd_create_secret(const Cli& cli, const std::string& type_word, const CreateSecretArgs& args) {
    const OutputFormat format = PELOX_TRY(parse_output_format(args.action_flags.output));
    const SecretScope scope = PELOX_TRY(require_secret_scope(args.scope_flags));

    const std::string reveal_policy = PELOX_TRY(reveal_policy_wire_name(args.policy_flags.reveal_policy));
    const std::string rotation_policy = PELOX_TRY(rotation_policy_wire_value(args.policy_flags.rotation));
    json body = vault_new_secret_body(args.name, type_word, reveal_policy, rotation_policy);

    bool generated = false;
    if (type_word == "K8S_SECRET") {
        const SecretValues values = PELOX_TRY(secret_value_sources(args.sources));
        // At least one key must be set or generated; "--generate K" alone is enough.
        if (values.key_values.empty() && values.generate_keys.empty()) {
            return Err{cli_error_usage(
                "a k8s secret needs keys: --from-env K=VAR, --from-file K=PATH, --from-stdin K or --generate K")};
        }
        body["format"] = "KEY_VALUE";
        if (!values.key_values.empty()) {
            // "value" is left out when every key is generated, while "generateKeys" is always
            // sent, as an empty list when nothing is generated.
            body["value"] = vault_key_values_text(values.key_values);
        }
        body["generateKeys"] = values.generate_keys;
        generated = !values.generate_keys.empty();
    } else {
        // These types pass true for generation: with no value source the body asks the portal to
        // generate, and the answer is then revealed once.
        auto value = PELOX_TRY(single_secret_value(args.sources, args.name, true));
        if (value) {
            body["value"] = std::move(*value);
        } else {
            body["generate"] = true;
            generated = true;
        }
    }
    // The length is sent for every type whenever it is given.
    if (args.sources.length) body["length"] = *args.sources.length;

    return secrets_create(cli.globals, args.name, std::move(body), scope, args.action_flags.yes, format, generated);
}

}  // namespace pelox
