// The bodies of the `config` verbs over plain parameters: each works on a
// loaded session and returns what it prints, so that the dispatcher's
// `config` branch only loads the session, calls one of these and writes the
// texts out.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/cli_error.hpp"
#include "session/session.hpp"

namespace pelox {

// What a verb writes: results on standard output, confirmations on standard error.
struct VerbOutput {
    std::string out;
    std::string err;
};

enum class ConfigOutputFormat { Default, Json, Yaml };

// Checks a server URL; returns the refusal's message, or nothing when it is usable.
using ServerUrlCheck = std::function<std::optional<std::string>(const std::string& server)>;

struct SetContextRequest {
    std::string name;
    // The server of `--server` when that flag is on the command line itself;
    // never one that only PELOX_SERVER supplies.
    std::optional<std::string> server;
    std::optional<std::string> environment;
    bool make_protected = false;
    bool make_unprotected = false;
    std::optional<bool> allow_orders;
    bool use_it = false;
};

CliResult<VerbOutput> config_set_context(Session& session, const SetContextRequest& request,
                                         const ServerUrlCheck& check_server);
CliResult<VerbOutput> config_use_context(Session& session, const std::string& name);
CliResult<VerbOutput> config_get_contexts(const Session& session, ConfigOutputFormat format);
CliResult<VerbOutput> config_current_context(const Session& session);
CliResult<VerbOutput> config_view(const Session& session, ConfigOutputFormat format);
CliResult<VerbOutput> config_delete_context(Session& session, const std::string& name);

}  // namespace pelox
