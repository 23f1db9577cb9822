/*
 * Declares the `auth` command tree: a parent command with five sub-verbs, each bound through
 * verb<T> to its argument record, so parsing yields the matching alternative of AuthCommands. At
 * Head depth only the parent's name and help are built.
 */
#include "commands/auth/auth_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

namespace {

constexpr const char* kPortalHostExample = "portal.nortavel.dev";

}  // namespace

CommandSpec auth_command(VerbDepth depth) {
    auto c = parent_command("auth", "Log in with an access token, and check who you are");
    // Head depth returns before any sub-verb is built, for callers that need only the name and
    // summary.
    if (depth == VerbDepth::Head) return c;

    auto login =
        verb<Login>(command("login", "Store an access token for a context, after checking it with the portal",
                            std::string("Create the token in the portal under IAM → Access tokens (\"CLI and API "
                                        "access\"), then: pelox auth login --server https://") +
                                kPortalHostExample + " --with-token < token.txt"));
    // The switch is required, so the parser refuses `login` without it, and it sets
    // Login::with_token.
    login.add({"Login",
               {arg_switch("with-token")
                    .with_required()
                    .with_help("Read the token from standard input")
                    .to(&Login::with_token)}});
    c.subcommands.push_back(std::move(login.spec));

    c.subcommands.push_back(verb<AuthLogout>(command("logout", "Remove the stored token of the context")).spec);

    auto whoami = verb<Whoami>(command("whoami", "Show the user the token acts as"));
    // The format word goes through data_format_from_word into Whoami::output; left absent, whoami
    // prints its text form.
    whoami.add({"Whoami", {data_format_arg().to(&Whoami::output, data_format_from_word)}});
    c.subcommands.push_back(std::move(whoami.spec));

    c.subcommands.push_back(
        verb<AuthStatus>(command("status", "Show the context, server and token source, and whether the token works"))
            .spec);
    c.subcommands.push_back(
        verb<AuthToken>(
            command(
                "token",
                "Print the token, for scripts (for example `curl -H \"Authorization: Bearer $(pelox auth token)\"`)"))
            .spec);
    return c;
}

}  // namespace pelox
