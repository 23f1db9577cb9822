#include "portal/session_client.hpp"

#include <fmt/format.h>

#include "cli/unicode_text.hpp"
#include "output/console.hpp"
#include "portal/make_portal_client.hpp"
#include "session/token_store.hpp"
#include "text_terminal.hpp"

namespace pelox {

CliResult<PortalClient> session_client(const Session& session) {
    std::string server = PELOX_TRY(resolve_server(session));
    ResolvedToken token = PELOX_TRY(require_token(session));
    return make_portal_client(session.verbose, server, token.token);
}

CliStatus confirm_protected_context(const Session& session, bool yes, const std::string& action) {
    const Context* context = selected_context(session);
    if (!context || !context->is_protected || yes) return {};
    if (!stdin_is_terminal())
        return Err{cli_error_usage(fmt::format("context '{}' is protected: pass --yes to {}", context->name, action))};
    write_stderr(terminal_text(fmt::format("Context '{}' is protected. {}?", context->name, action)) + " [y/N] ");
    auto line = read_stdin_line();
    if (!line) return Err{std::move(line).error()};
    std::string_view answer = trim_unicode(*line);
    if (answer == "y" || answer == "Y" || answer == "yes") return {};
    return Err{cli_error_new(ExitCode::Unexpected, "cancelled")};
}

}  // namespace pelox
