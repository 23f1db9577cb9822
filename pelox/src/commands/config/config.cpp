// The `config` verb: loads the session, runs the sub-verb's body
// (contexts.hpp) and writes what it printed.
#include <variant>

#include "commands/config/contexts.hpp"
#include "output/console.hpp"
#include "portal_client.hpp"
#include "program/verbs.hpp"

namespace pelox {

namespace {

// Maps the optional --output choice to a layout: no value gives Default (the table), Json gives
// Json, and every other DataFormat falls through to Yaml.
ConfigOutputFormat output_format(const std::optional<DataFormat>& output) {
    if (!output) return ConfigOutputFormat::Default;
    return *output == DataFormat::Json ? ConfigOutputFormat::Json : ConfigOutputFormat::Yaml;
}

// The client's base-URL policy; a context stores its server text unchanged.
std::optional<std::string> check_server_url(const std::string& server) {
    // Adapts normalize_server_url to the ServerUrlCheck shape: nothing when the text is accepted,
    // the refusal's message when it is not. The normalized URL itself is discarded, so the context
    // keeps the text as typed.
    auto url = normalize_server_url(server);
    if (url.ok()) return std::nullopt;
    return std::move(url).error();
}

// Picks the sub-verb by trying each variant alternative in declared order. SetContext flags are
// copied field by field into a SetContextRequest. DeleteContext, the last of the six, is reached
// by elimination through std::get.
CliResult<VerbOutput> run_sub_verb(const Cli& cli, Session& session, const ConfigCommands& command) {
    if (const auto* args = std::get_if<SetContext>(&command)) {
        SetContextRequest request;
        request.name = args->name;
        // Only a --server on the command line itself sets a context's server.
        if (cli.globals.server_from_flag) request.server = cli.globals.server;
        request.environment = args->environment;
        request.make_protected = args->protected_;
        request.make_unprotected = args->unprotected;
        request.allow_orders = args->allow_orders;
        request.use_it = args->use_it;
        return config_set_context(session, request, check_server_url);
    }
    if (const auto* args = std::get_if<UseContext>(&command)) return config_use_context(session, args->name);
    if (const auto* args = std::get_if<GetContexts>(&command))
        return config_get_contexts(session, output_format(args->output));
    if (std::holds_alternative<ConfigCurrentContext>(command)) return config_current_context(session);
    if (const auto* args = std::get_if<View>(&command)) return config_view(session, output_format(args->output));
    const auto& args = std::get<DeleteContext>(command);
    return config_delete_context(session, args.name);
}

}  // namespace

// The session is loaded before any sub-verb runs, so a load failure stops everything. On success,
// standard output is written before standard error, and an empty text is not written at all.
CliStatus run_config(const Cli& cli, const ConfigCommands& command) {
    Session session = PELOX_TRY(load_session(cli.globals));
    auto result = run_sub_verb(cli, session, command);
    if (!result.ok()) return Err{std::move(result).error()};
    if (!result->out.empty()) write_stdout(result->out);
    if (!result->err.empty()) write_stderr(result->err);
    return {};
}

}  // namespace pelox
