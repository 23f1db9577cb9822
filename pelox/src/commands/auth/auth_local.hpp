// The pieces of the `auth` verbs that do not talk to the portal: choosing the
// context of a login, checking a pasted token, storing it, and the texts and
// records that the verbs print.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"
#include "me.hpp"
#include "session/config_file.hpp"
#include "session/token_store.hpp"
#include "url.hpp"

namespace pelox {

// "PELOX_TOKEN", "OS keyring" or "credentials file".
const char* token_source_label(TokenSource source);

// The context that a login with a server override goes to: the --context
// option (or PELOX_CONTEXT) when it is not blank, unchanged; else the first
// context whose server is exactly the override text; else the URL's host,
// with "-{port}" for a port other than the scheme's default.
std::string login_context_for_server(const Config& config, const std::optional<std::string>& context_option,
                                     const std::string& server, const Url& url);

struct LoginToken {
    std::string token;
    bool has_personal_prefix = false;  // otherwise the login warns and tries it anyway
};

// The token from standard input, trimmed: not empty, one word, and not a
// Key Vault or agent token (each refusal exit 2).
CliResult<LoginToken> check_login_token(std::string_view input);

// The context as a login records it: server and user new, the context's
// other settings kept when it exists.
Context login_context_record(const Context* existing, const std::string& name, const std::string& server,
                             const std::string& user);

// Stores the token of a context as the store's mode says: the credential
// store (checked by reading it back), else in Auto mode the credentials file.
// Returns where the token went.
CliResult<TokenSource> store_login_token(const TokenStore& store, const std::string& context, const std::string& token);

// The six lines of `whoami` without -o, each value made safe for a terminal.
std::string whoami_text(const Me& me, const std::optional<std::string>& context, const std::string& server);

// The record of `whoami -o json|yaml`, members in declared order.
nlohmann::ordered_json whoami_record(const Me& me, const std::optional<std::string>& context,
                                     const std::string& server);

// The first four lines of `status`, each value made safe for a terminal.
std::string status_report(const std::optional<std::string>& context, const std::string& server, const std::string& api,
                          const std::optional<TokenSource>& source);

// The "Status:" line of `status` after a failed check, chosen by exit code.
std::string status_failure_line(ExitCode exit_code);

}  // namespace pelox
