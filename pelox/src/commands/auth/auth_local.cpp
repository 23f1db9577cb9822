/*
 * Holds the local steps of login and the outputs of whoami and status: choosing the context of a
 * login, checking a pasted token, storing it, and building texts and records. store_login_token
 * uses the keyring unless the mode is File and confirms each write by reading it back. In Auto
 * mode a keyring failure falls back to the credentials file, updated under its lock. After a
 * keyring store, the context's copy in the file is removed. Terminal texts pass each value through
 * terminal_text, while the JSON record keeps the raw values.
 */
#include "commands/auth/auth_local.hpp"

#include <fmt/format.h>

#include "cli/unicode_text.hpp"
#include "output/terminal_text.hpp"
#include "product.hpp"
#include "session/config_error_convert.hpp"
#include "session/credential_store.hpp"
#include "session/credentials_file.hpp"

namespace pelox {

namespace {

// substr clamps to the text's length, so text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Writes the token into the context's credential-store entry and reads it
// back. When the entry may be left holding another token (the write failed
// over an earlier one, or another value came back), `erase_stale` removes it,
// best effort, so that later commands do not pick up that token in place of
// the one the caller stores elsewhere.
ConfigStatus store_in_keyring_checked(const std::string& context, const std::string& token, bool erase_stale) {
    KeyringEntry entry = PELOX_TRY(keyring_entry_new(context));
    auto written = store_token(entry, token);
    if (!written.ok()) {
        // Only a NoStorageAccess failure counts as unreachable; for any other failure the entry
        // may still hold an older token.
        bool reachable = written.error().kind != KeyringFailureKind::NoStorageAccess;
        // The erase result is ignored; the write error is returned either way.
        if (erase_stale && reachable) (void)erase_token(entry);
        return Err{config_error_keyring(std::move(written).error().text)};
    }
    auto read_back = PELOX_TRY(keyring_get_token(context));
    // Success needs the read-back to equal the token exactly; a missing value fails without an
    // erase, since nothing is there to remove.
    if (read_back && *read_back == token) return {};
    if (read_back && erase_stale) (void)erase_token(entry);
    return Err{config_error_keyring("the keyring did not return the stored token")};
}

}  // namespace

// File breaks out to the return after the switch, so that return also covers any value outside the
// three.
const char* token_source_label(TokenSource source) {
    switch (source) {
        case TokenSource::Env: return "PELOX_TOKEN";
        case TokenSource::Keyring: return "OS keyring";
        case TokenSource::File: break;
    }
    return "credentials file";
}

std::string login_context_for_server(const Config& config, const std::optional<std::string>& context_option,
                                     const std::string& server, const Url& url) {
    // A blank option counts as absent, and a non-blank one is returned untrimmed; for example,
    // host "example.org" with port 8443 and no matching context gives "example.org-8443".
    if (context_option && !is_blank(*context_option)) return *context_option;
    for (const Context& context : config.contexts)
        if (context.server == server) return context.name;
    if (url.port) return fmt::format("{}-{}", url.host, *url.port);
    return url.host;
}

CliResult<LoginToken> check_login_token(std::string_view input) {
    // Unicode white space is trimmed first, so a trailing newline from a file or echo is accepted.
    std::string token(trim_unicode(input));
    if (token.empty())
        return Err{cli_error_with_hint(cli_error_usage("no token on standard input"),
                                       "pelox auth login --with-token < token.txt, or echo \"$TOKEN\" | pelox auth "
                                       "login --with-token")};
    // After trimming, any inner white space means more than one word, such as two pasted lines.
    if (has_unicode_white_space(token)) return Err{cli_error_usage("the token must be a single line without spaces")};
    // Only the vault and agent prefixes are refused; any other token without the personal prefix
    // passes with has_personal_prefix false.
    if (starts_with(token, kVaultTokenPrefix) || starts_with(token, kAgentTokenPrefix))
        return Err{cli_error_with_hint(
            cli_error_usage("this is a Key Vault or agent token, which cannot use the portal API"),
            fmt::format("create a token with \"CLI and API access\" under IAM \u2192 Access tokens; it starts with {}",
                        kPersonalTokenPrefix))};
    bool personal = starts_with(token, kPersonalTokenPrefix);
    return LoginToken{std::move(token), personal};
}

Context login_context_record(const Context* existing, const std::string& name, const std::string& server,
                             const std::string& user) {
    Context context;
    // Copying the existing record keeps its other settings; name, server and user are then
    // overwritten.
    if (existing) context = *existing;
    context.name = name;
    context.server = server;
    context.user = user;
    return context;
}

CliResult<TokenSource> store_login_token(const TokenStore& store, const std::string& context,
                                         const std::string& token) {
    // In Keyring mode a keyring failure is returned; only Auto goes on to the file, so only Auto
    // asks for stale entries to be erased.
    if (store.mode != CredentialStoreMode::File) {
        bool falls_back = store.mode == CredentialStoreMode::Auto;
        auto stored = store_in_keyring_checked(context, token, falls_back);
        if (stored.ok()) {
            (void)PELOX_TRY(map_config_error(remove_token_from_file(store.config_dir, context)));
            return TokenSource::Keyring;
        }
        if (!falls_back) return Err{config_error_to_cli_error(std::move(stored).error())};
    }
    // The lock is held from load through write, so tokens of other contexts saved meanwhile are
    // not lost; the assignment adds or replaces this context's entry.
    const FileUpdateLock lock = PELOX_TRY(map_config_error(lock_credentials(store.config_dir)));
    CredentialsFile file = PELOX_TRY(map_config_error(load_credentials(store.config_dir)));
    file.tokens[context] = token;
    PELOX_TRY_VOID(map_config_error(write_credentials(store.config_dir, file)));
    return TokenSource::File;
}

std::string whoami_text(const Me& me, const std::optional<std::string>& context, const std::string& server) {
    // The two names are joined with a space and trimmed, so a missing part leaves no stray space
    // and two empty names give an empty Name.
    std::string name(trim_unicode(me.firstName + " " + me.lastName));
    std::string roles;
    // Role names are joined with ", " in the order given; no roles give an empty value.
    for (const Role& role : me.roles) {
        if (!roles.empty()) roles += ", ";
        roles += role.rolename;
    }
    return fmt::format("User:     {}\nName:     {}\nEmail:    {}\nRoles:    {}\nContext:  {}\nServer:   {}\n",
                       terminal_text(me.userName), terminal_text(name), terminal_text(me.email), terminal_text(roles),
                       context ? terminal_text(*context) : "(none)", terminal_text(server));
}

nlohmann::ordered_json whoami_record(const Me& me, const std::optional<std::string>& context,
                                     const std::string& server) {
    nlohmann::ordered_json record;
    record["userName"] = me.userName;
    record["email"] = me.email;
    record["firstName"] = me.firstName;
    record["lastName"] = me.lastName;
    nlohmann::ordered_json roles = nlohmann::ordered_json::array();
    for (const Role& role : me.roles) roles.push_back(role.rolename);
    record["roles"] = std::move(roles);
    // A missing context becomes JSON null rather than an absent member, so the record always has
    // the same seven members.
    record["context"] = context ? nlohmann::ordered_json(*context) : nlohmann::ordered_json(nullptr);
    record["server"] = server;
    return record;
}

std::string status_report(const std::optional<std::string>& context, const std::string& server, const std::string& api,
                          const std::optional<TokenSource>& source) {
    return fmt::format("Context:  {}\nServer:   {}\nAPI:      {}\nToken:    {}\n",
                       context ? terminal_text(*context) : "(none)", terminal_text(server), terminal_text(api),
                       source ? token_source_label(*source) : "none");
}

// Denied gives "rejected" and Unavailable the unreachable wording; every other exit code gets the
// generic portal-error text.
std::string status_failure_line(ExitCode exit_code) {
    const char* word = "not checked, the portal returned an error";
    if (exit_code == ExitCode::Denied)
        word = "rejected";
    else if (exit_code == ExitCode::Unavailable)
        word = "not checked, the portal could not be reached";
    return fmt::format("Status:   {}\n", word);
}

}  // namespace pelox
