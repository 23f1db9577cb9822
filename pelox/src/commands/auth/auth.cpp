// The `auth` verb: log in with a token from standard input, log out, show
// the signed-in user, report the session's state, print the token.
#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "commands/auth/auth_local.hpp"
#include "local_file.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/fetch_me.hpp"
#include "portal_client.hpp"
#include "product.hpp"
#include "program/verbs.hpp"
#include "session/config_error_convert.hpp"
#include "session/credentials_file.hpp"
#include "session/session.hpp"
#include "session/token_store.hpp"

namespace pelox {

namespace {

// Only presence is tested, so a variable set to an empty value still counts as set.
bool pelox_token_is_set() { return std::getenv("PELOX_TOKEN") != nullptr; }

struct LoginTarget {
    std::string context;
    std::string server;
};

// With a server override the text must normalize to a URL and login_context_for_server picks the
// context; without one the login goes to the session's context at its resolved server, and no
// context at all is a usage error suggesting --server.
CliResult<LoginTarget> login_target(const Cli& cli, const Session& session) {
    if (session.server) {
        auto url = normalize_server_url(*session.server);
        if (!url.ok()) return Err{cli_error_usage(std::move(url).error())};
        return LoginTarget{login_context_for_server(session.config, cli.globals.context, *session.server, *url),
                           *session.server};
    }
    if (!session.context)
        return Err{
            cli_error_with_hint(cli_error_usage("no context to log in to"),
                                fmt::format("pass --server {} (and optionally --context <name>)", kDefaultServer))};
    std::string server = PELOX_TRY(resolve_server(session));
    return LoginTarget{*session.context, std::move(server)};
}

CliResult<LoginToken> read_login_token() {
    // The prompt goes to standard error and only for a terminal, so piped or redirected input runs
    // silently.
    if (stdin_is_terminal()) write_stderr("Paste the access token, then press Enter and Ctrl-D:\n");
    // Reads to end of input, capped at kSmallFileMaxBytes; a read failure is reported as a usage
    // error.
    auto input = read_stdin_all(kSmallFileMaxBytes);
    if (!input.ok())
        return Err{cli_error_usage(fmt::format("cannot read the token from standard input: {}", input.error()))};
    return check_login_token(*input);
}

CliStatus login(const Cli& cli, Session& session) {
    LoginTarget target = PELOX_TRY(login_target(cli, session));
    LoginToken token = PELOX_TRY(read_login_token());
    if (!token.has_personal_prefix)
        write_stderr_line(
            fmt::format("warning: access tokens start with {}; trying this one anyway", kPersonalTokenPrefix));

    // The credentials file must be readable before the token is sent anywhere, so that problem
    // fails the login first.
    PELOX_TRY_VOID(map_config_error(check_credentials_readable(session.config_dir)));
    // The portal checks the token before anything is saved, so a rejected token leaves the
    // configuration and the token store unchanged.
    Me me = PELOX_TRY(fetch_me(session.verbose, target.server, token.token));

    // The configuration is reloaded under the lock so the new context record merges into the file
    // as it is now; the lock lives until return, spanning the token store as well.
    const FileUpdateLock lock = PELOX_TRY(lock_and_reload_config(session));
    const Context* existing = find_context(session.config.contexts, target.context);
    // The login also makes this context the current one.
    upsert_context(session.config, login_context_record(existing, target.context, target.server, me.userName));
    session.config.current_context = target.context;
    PELOX_TRY_VOID(map_config_error(save_config(session.config, session.config_dir)));

    TokenStore store = PELOX_TRY(open_token_store(session));
    TokenSource stored = PELOX_TRY(store_login_token(store, target.context, token.token));
    // In File mode the file is the chosen store, so the warning appears only when Auto mode fell
    // back to it.
    if (stored == TokenSource::File && store.mode == CredentialStoreMode::Auto)
        write_stderr_line(fmt::format("warning: no OS keyring is available; the token is stored in {} (mode 0600)",
                                      credentials_path(session.config_dir).string()));

    write_stderr_line(fmt::format("Logged in to {} as {} (context \"{}\", token in {}).", target.server, me.userName,
                                  target.context, token_source_label(stored)));
    if (pelox_token_is_set()) write_stderr("note: PELOX_TOKEN is set and takes precedence over the stored token\n");
    return {};
}

CliStatus logout(const Session& session) {
    if (!session.context) return Err{cli_error_usage("no context to log out of")};
    TokenStore store = PELOX_TRY(open_token_store(session));
    PELOX_TRY_VOID(map_config_error(check_credentials_readable(session.config_dir)));
    // The context stays in the configuration; an unreachable keyring only warns, and the result
    // says whether anything was removed.
    const ForgottenToken forgotten = PELOX_TRY(map_config_error(forget_stored_token(store, *session.context)));
    if (forgotten.keyring_unreachable) write_stderr(keyring_unreachable_warning(forgotten));
    if (forgotten.removed)
        write_stderr_line(fmt::format("Removed the stored token of context \"{}\".", *session.context));
    else
        write_stderr_line(fmt::format("Context \"{}\" had no stored token.", *session.context));
    if (pelox_token_is_set()) write_stderr("note: PELOX_TOKEN is still set in this shell\n");
    return {};
}

// A token is required; without -o the text form is printed, otherwise JSON or YAML as the flag
// says.
CliStatus whoami(const Session& session, const Whoami& args) {
    std::string server = PELOX_TRY(resolve_server(session));
    ResolvedToken token = PELOX_TRY(require_token(session));
    Me me = PELOX_TRY(fetch_me(session.verbose, server, token.token));
    if (!args.output) {
        write_stdout(whoami_text(me, session.context, server));
        return {};
    }
    auto text = render_json_or_yaml(whoami_record(me, session.context, server), *args.output == DataFormat::Yaml);
    if (!text.ok()) return Err{std::move(text).error()};
    write_stdout(*text);
    return {};
}

// The report is written even when there is no token or the check fails, then the error is returned
// so the exit code tells the state; for example, no token gives "Token:    none" and exit Denied
// with a login hint.
CliStatus status(const Session& session) {
    std::string server = PELOX_TRY(resolve_server(session));
    auto url = normalize_server_url(server);
    if (!url.ok()) return Err{cli_error_usage(std::move(url).error())};
    std::optional<ResolvedToken> token = PELOX_TRY(resolve_token(session));

    std::string report = status_report(session.context, server, url->href(),
                                       token ? std::optional<TokenSource>(token->source) : std::nullopt);
    if (!token) {
        write_stdout(report);
        return Err{cli_error_with_hint(cli_error_new(ExitCode::Denied, "not logged in"),
                                       "run `pelox auth login --with-token`")};
    }
    // A failed check appends the line chosen by its exit code and returns that same error
    // unchanged.
    auto me = fetch_me(session.verbose, server, token->token);
    if (!me.ok()) {
        write_stdout(report + status_failure_line(me.error().exit_code));
        return Err{std::move(me).error()};
    }
    write_stdout(report + fmt::format("Status:   valid, acts as {}\n", terminal_text(me->userName)));
    return {};
}

// The raw token is printed without terminal_text filtering, so scripts get it exactly.
CliStatus token(const Session& session) {
    ResolvedToken token = PELOX_TRY(require_token(session));
    write_stdout(token.token + "\n");
    return {};
}

}  // namespace

// One session serves every sub-verb; anything not matched above is AuthToken, the last remaining
// alternative.
CliStatus run_auth(const Cli& cli, const AuthCommands& command) {
    Session session = PELOX_TRY(load_session(cli.globals));
    if (std::holds_alternative<Login>(command)) return login(cli, session);
    if (std::holds_alternative<AuthLogout>(command)) return logout(session);
    if (const auto* args = std::get_if<Whoami>(&command)) return whoami(session, *args);
    if (std::holds_alternative<AuthStatus>(command)) return status(session);
    return token(session);
}

}  // namespace pelox
