/*
 * Carries out each `config` sub-verb against a loaded Session and returns the text to print
 * instead of writing it. The verbs that change the file (set, use, delete) first take the
 * FileUpdateLock that lock_and_reload_config returns. They then edit session.config and call
 * save_config before the lock goes out of scope. The read-only verbs work on the session as
 * loaded. Storage errors become CLI errors through map_config_error, and formatter errors through
 * formatted.
 */
#include "commands/config/contexts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/unicode_text.hpp"
#include "output/console.hpp"
#include "session/config_error_convert.hpp"
#include "session/credentials_file.hpp"
#include "session/token_store.hpp"
#include "text_terminal.hpp"

namespace pelox {

namespace {

CliError format_error(const std::string& message) {
    return cli_error_new(ExitCode::Unexpected, fmt::format("cannot format the output: {}", message));
}

// Passes the formatted text through, or turns a formatter's string error into an Unexpected error
// prefixed "cannot format the output".
CliResult<std::string> formatted(Result<std::string, std::string> text) {
    if (!text.ok()) return Err{format_error(text.error())};
    return std::move(text).value();
}

}  // namespace

// Checks run before the lock is taken: a blank name, or a server refused by check_server, fails
// without touching the file. An empty check_server skips the URL test.
CliResult<VerbOutput> config_set_context(Session& session, const SetContextRequest& request,
                                         const ServerUrlCheck& check_server) {
    if (is_blank(request.name)) return Err{cli_error_usage("the context name must not be empty")};
    if (request.server && check_server) {
        if (auto refusal = check_server(*request.server)) return Err{cli_error_usage(*refusal)};
    }
    const FileUpdateLock lock = PELOX_TRY(lock_and_reload_config(session));

    const Context* existing = find_context(session.config.contexts, request.name);
    // A new context must have a server; an existing one keeps its own when none is given.
    if (existing == nullptr && !request.server)
        return Err{cli_error_usage(fmt::format("context '{}' is new: pass --server", request.name))};
    bool created = existing == nullptr;
    Context context;
    if (existing) {
        context = *existing;
    } else {
        context.name = request.name;
        context.server = *request.server;
    }

    // A server text different from the stored one clears the stored user. For a new context the
    // server was just assigned from the same text, so nothing is reset.
    if (request.server) {
        if (*request.server != context.server) context.user.reset();
        context.server = *request.server;
    }
    // A blank --environment clears the default instead of storing blank text.
    if (request.environment) {
        if (is_blank(*request.environment))
            context.environment.reset();
        else
            context.environment = *request.environment;
    }
    // If both switches arrive set, make_protected is checked first and wins.
    if (request.make_protected)
        context.is_protected = true;
    else if (request.make_unprotected)
        context.is_protected = false;
    // true removes the field rather than storing true; false stores an explicit false.
    if (request.allow_orders) {
        if (*request.allow_orders)
            context.allow_orders.reset();
        else
            context.allow_orders = false;
    }

    upsert_context(session.config, std::move(context));
    // The first context stored becomes current even without --use.
    if (request.use_it || !session.config.current_context) session.config.current_context = request.name;
    PELOX_TRY_VOID(map_config_error(save_config(session.config, session.config_dir)));
    return VerbOutput{
        "", fmt::format("Context \"{}\" {}.\n", terminal_text(request.name), created ? "created" : "modified")};
}

// Looks the name up in the contexts after the reload. An unknown name fails with a hint before
// current_context is changed.
CliResult<VerbOutput> config_use_context(Session& session, const std::string& name) {
    const FileUpdateLock lock = PELOX_TRY(lock_and_reload_config(session));
    if (find_context(session.config.contexts, name) == nullptr)
        return Err{cli_error_with_hint(cli_error_usage(fmt::format("context '{}' does not exist", name)),
                                       "list them with `pelox config get-contexts`")};
    session.config.current_context = name;
    PELOX_TRY_VOID(map_config_error(save_config(session.config, session.config_dir)));
    return VerbOutput{"", fmt::format("Switched to context \"{}\".\n", terminal_text(name))};
}

// Json and Yaml serialize the whole context list. Default builds a table that puts "*" in CURRENT
// on the row whose name equals current_context. A missing user or environment gives an empty cell,
// and every text passes through terminal_text.
CliResult<VerbOutput> config_get_contexts(const Session& session, ConfigOutputFormat format) {
    const auto& contexts = session.config.contexts;
    if (format == ConfigOutputFormat::Json) return VerbOutput{PELOX_TRY(formatted(write_contexts_json(contexts))), ""};
    if (format == ConfigOutputFormat::Yaml)
        return VerbOutput{PELOX_TRY(formatted(serialize_contexts_yaml(contexts))), ""};

    TextTable table;
    table.headers = {"CURRENT", "NAME", "SERVER", "USER", "ENVIRONMENT"};
    for (const Context& context : contexts) {
        bool current = session.config.current_context && *session.config.current_context == context.name;
        table.rows.push_back({current ? "*" : "", terminal_text(context.name), terminal_text(context.server),
                              terminal_text(context.user.value_or("")),
                              terminal_text(context.environment.value_or(""))});
    }
    return VerbOutput{print_table(table), ""};
}

// No current context is an Unexpected error with a hint, rather than an empty line.
CliResult<VerbOutput> config_current_context(const Session& session) {
    if (!session.config.current_context)
        return Err{cli_error_with_hint(cli_error_new(ExitCode::Unexpected, "no current context"),
                                       "set one with `pelox config use-context <name>`")};
    return VerbOutput{*session.config.current_context + "\n", ""};
}

// Json goes through config_to_json and json_text, and any exception they throw becomes a format
// error. Default and Yaml both print YAML.
CliResult<VerbOutput> config_view(const Session& session, ConfigOutputFormat format) {
    if (format == ConfigOutputFormat::Json) {
        try {
            return VerbOutput{json_text(config_to_json(session.config)), ""};
        } catch (const std::exception& e) {
            return Err{format_error(e.what())};
        }
    }
    return VerbOutput{PELOX_TRY(formatted(serialize_config_yaml(session.config))), ""};
}

// Matching contexts are removed, and current_context is cleared if it named one of them. If
// nothing was removed, the call fails before saving. The credentials check comes before the save,
// so a failure there leaves the file unchanged. The stored token is forgotten only after the save,
// and any keyring warning comes before the confirmation line.
CliResult<VerbOutput> config_delete_context(Session& session, const std::string& name) {
    const FileUpdateLock lock = PELOX_TRY(lock_and_reload_config(session));
    auto& contexts = session.config.contexts;
    auto removed = std::erase_if(contexts, [&](const Context& context) { return context.name == name; });
    if (session.config.current_context == name) session.config.current_context.reset();
    if (removed == 0) return Err{cli_error_usage(fmt::format("context '{}' does not exist", name))};
    PELOX_TRY_VOID(map_config_error(check_credentials_readable(session.config_dir)));
    PELOX_TRY_VOID(map_config_error(save_config(session.config, session.config_dir)));
    TokenStore store = PELOX_TRY(open_token_store(session));
    const ForgottenToken forgotten = PELOX_TRY(map_config_error(forget_stored_token(store, name)));
    return VerbOutput{"", keyring_unreachable_warning(forgotten) +
                              fmt::format("Deleted context \"{}\" and its stored token.\n", terminal_text(name))};
}

}  // namespace pelox
