// The `auth` verbs through the built program against the fake portal: login
// with a token on standard input into the credentials file (and, inside
// scripts/with-keyring, into a real Secret Service), whoami in its three
// forms, status, token and logout, with the portal's texts shown escaped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "hostile_text.hpp"
#include "portal_e2e.hpp"
#include "yaml_document.hpp"

using namespace pelox::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Returns the permission bits of the file, with the setuid, setgid and sticky bits kept by the
// 07777 mask, or 0 when stat fails, so a missing file fails a comparison with 0600 instead of
// throwing.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Fixture for the auth verbs, adding helpers that read back what the program wrote; env, portal,
// pelox, serve_me, config_file and credentials_file come from PortalE2e.
class AuthE2e : public PortalE2e {
protected:
    // The context name the program is expected to make up when it logs in to a server that no
    // context names: the portal's loopback host, a hyphen and the portal's port, so port 8123 ends
    // the name in "-8123".
    std::string host_context() const { return "127.0.0.1-" + std::to_string(portal.port()); }
    void write_config(const std::string& text) { write_file(config_file(), text); }
    // The configuration as `config view -o json` shows it.
    nlohmann::json config_json() {
        // Goes through the program itself rather than parsing config.yaml, so tests compare what
        // the program reports. Parsing with exceptions turned off returns a discarded value on bad
        // output, and the EXPECT records a failed view without stopping the test.
        auto view = pelox({"config", "view", "-o", "json"});
        EXPECT_EQ(view.exit_code, 0) << view.err;
        return nlohmann::json::parse(view.out, nullptr, false);
    }
    // The credentials file's tokens, context name to token.
    std::map<std::string, std::string> stored_tokens() const {
        std::map<std::string, std::string> tokens;
        // A missing file opens as an empty stream, which gives an empty text.
        std::ifstream in(credentials_file());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const nlohmann::json document = single_yaml_document(text);
        // An empty or null document gives an empty map, so a test can compare against {} before
        // any login has written the file.
        if (document.is_null()) return tokens;
        // at("tokens") and get<std::string> throw when the key is absent or a token is not text,
        // which fails the test rather than hiding a malformed file.
        for (const auto& [name, token] : document.at("tokens").items()) tokens[name] = token.get<std::string>();
        return tokens;
    }
    bool exists(const std::string& path) const { return std::filesystem::exists(path); }
};

// The hint the program appends when standard input holds no token; the bad-token cases expect it
// after the first error line only.
const char* kLoginHint =
    "hint: pelox auth login --with-token < token.txt, or echo \"$TOKEN\" | pelox auth login --with-token\n";

// The file store is forced, and the token on standard input carries leading spaces and a trailing
// newline. The Authorization header checked below proves both were trimmed before use.
TEST_F(AuthE2e, LoginToTheCredentialsFile) {
    serve_me(full_user());
    env["PELOX_CREDENTIAL_STORE"] = "file";
    auto r = pelox({"auth", "login", "--with-token"}, "  nvpat_first\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Login prints nothing on stdout; its report goes to stderr.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Logged in to " + portal.url() + " as ann (context \"" + host_context() +
                         "\", token in credentials file).\n");
    // Login checks the token with exactly one call to the user endpoint before storing anything.
    auto requests = me_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer nvpat_first");

    nlohmann::json config = config_json();
    // The new context becomes current, and its user is the userName from the portal's answer.
    EXPECT_EQ(config["current-context"], host_context());
    EXPECT_EQ(config["contexts"], nlohmann::json::parse(R"([{"name": ")" + host_context() + R"(", "server": ")" +
                                                        portal.url() + R"(", "user": "ann"}])"));
    EXPECT_EQ(stored_tokens(), (std::map<std::string, std::string>{{host_context(), "nvpat_first"}}));
    // Only the owner may read or write the stored tokens.
    EXPECT_EQ(mode_of(credentials_file()), 0600u);

    // The stored token serves later commands without PELOX_TOKEN or PELOX_SERVER.
    env.erase("PELOX_SERVER");
    // With PELOX_SERVER gone, the token comes from the current context and its entry in the
    // credentials file.
    auto token = pelox({"auth", "token"});
    EXPECT_EQ(token.exit_code, 0) << token.err;
    EXPECT_EQ(token.out, "nvpat_first\n");
    EXPECT_EQ(token.err, "");
    auto status = pelox({"auth", "status"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    // The API line is the server with a slash appended, and the Token line names where the token
    // was found.
    EXPECT_EQ(status.out, "Context:  " + host_context() + "\nServer:   " + portal.url() + "\nAPI:      " +
                              portal.url() + "/\nToken:    credentials file\nStatus:   valid, acts as ann\n");
}

// The store is left to its default mode, and in this environment no keyring is reachable, so login
// warns and writes the file instead. A PELOX_TOKEN set to the empty text still counts as set and
// triggers the closing note.
TEST_F(AuthE2e, LoginWithoutKeyringWarnsAndFallsBackToTheFile) {
    serve_me(full_user());
    env["PELOX_TOKEN"] = "";
    // The token lacks the nvpat_ prefix, which only warns, and --context names a context that does
    // not exist yet and is created with the server from the environment.
    auto r = pelox({"--context", "work", "auth", "login", "--with-token"}, "legacy-token");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The order of the stderr lines is fixed: prefix warning, keyring warning, login report, then
    // the PELOX_TOKEN note.
    EXPECT_EQ(r.err,
              "warning: access tokens start with nvpat_; trying this one anyway\n"
              "warning: no OS keyring is available; the token is stored in " +
                  credentials_file() +
                  " (mode 0600)\n"
                  "Logged in to " +
                  portal.url() +
                  " as ann (context \"work\", token in credentials file).\n"
                  "note: PELOX_TOKEN is set and takes precedence over the stored token\n");
    // The file is written as a block map indented by two spaces, nothing else.
    EXPECT_EQ(read_file(credentials_file()), "tokens:\n  work: legacy-token\n");
    EXPECT_EQ(mode_of(credentials_file()), 0600u);
}

TEST_F(AuthE2e, LoginChoosesItsContext) {
    serve_me(full_user());
    env["PELOX_CREDENTIAL_STORE"] = "file";
    // current-context is "other", while "dev" has the same server text as the fixture's
    // PELOX_SERVER and carries extra settings that must survive a login.
    write_config(
        "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: other\ncontexts:\n"
        "- name: other\n  server: https://other.example\n"
        "- name: dev\n  server: " +
        portal.url() + "\n  user: old\n  environment: staging\n  protected: true\n  allow_orders: false\n");

    // A server override matching a context's server text exactly logs in to
    // that context, keeping its other settings; current-context is ignored.
    auto same = pelox({"auth", "login", "--with-token"}, "nvpat_a");
    // The server override matches dev's server exactly, so login picks dev even though it is not
    // current.
    ASSERT_EQ(same.exit_code, 0) << same.err;
    EXPECT_THAT(same.err, HasSubstr("(context \"dev\", token in credentials file)"));
    nlohmann::json config = config_json();
    EXPECT_EQ(config["current-context"], "dev");
    // The unrelated context is left as it was, and dev keeps environment, protected and
    // allow_orders while its user is replaced by the portal's userName.
    EXPECT_EQ(config["contexts"][0], nlohmann::json::parse(R"({"name": "other", "server": "https://other.example"})"));
    EXPECT_EQ(config["contexts"][1],
              nlohmann::json::parse(R"({"name": "dev", "server": ")" + portal.url() +
                                    R"(", "user": "ann", "environment": "staging", "protected": true,
                                       "allow_orders": false})"));

    // A trailing slash is another text: a context named after host and port.
    env["PELOX_SERVER"] = portal.url() + "/";
    // With a slash added, no context's server text matches, so a host-and-port context is made,
    // and it becomes current.
    auto slash = pelox({"auth", "login", "--with-token"}, "nvpat_b");
    ASSERT_EQ(slash.exit_code, 0) << slash.err;
    EXPECT_THAT(slash.err, HasSubstr("(context \"" + host_context() + "\", token in credentials file)"));

    // Without an override, the current context is logged in to with its server.
    env.erase("PELOX_SERVER");
    // After the step above, the current context is the host-and-port one with the slashed server,
    // which is why the report shows the URL followed by "/".
    auto current = pelox({"auth", "login", "--with-token"}, "nvpat_c");
    ASSERT_EQ(current.exit_code, 0) << current.err;
    EXPECT_EQ(current.err, "Logged in to " + portal.url() + "/ as ann (context \"" + host_context() +
                               "\", token in credentials file).\n");
    // The host-and-port context's token nvpat_b was replaced by nvpat_c, while dev keeps nvpat_a
    // from the first login.
    EXPECT_EQ(stored_tokens(), (std::map<std::string, std::string>{{host_context(), "nvpat_c"}, {"dev", "nvpat_a"}}));
    EXPECT_EQ(config_json()["current-context"], host_context());

    // With no server override, a --context that names no context is an error rather than a new
    // context.
    auto missing = pelox({"--context", "nope", "auth", "login", "--with-token"}, "nvpat_d");
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "error: context 'nope' does not exist\nhint: list them with `pelox config get-contexts`\n");
}

TEST_F(AuthE2e, LoginWithoutServerOrContext) {
    env.erase("PELOX_SERVER");
    // No PELOX_SERVER and no config file leaves login nothing to target.
    auto r = pelox({"auth", "login", "--with-token"}, "nvpat_a");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err,
              "error: no context to log in to\n"
              "hint: pass --server https://portal.nortavel.dev (and optionally --context <name>)\n");

    env["PELOX_SERVER"] = "http://10.0.0.5";
    // Plain http is accepted only for localhost, so this non-local address is refused before any
    // request.
    auto refused = pelox({"auth", "login", "--with-token"}, "nvpat_a");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err,
              "error: refusing plain http:// to http://10.0.0.5: use https:// (http is only allowed for localhost)\n");
    // Neither failure creates a config file.
    EXPECT_FALSE(exists(config_file()));
}

// Each malformed token is refused with exit 2 before any request and without creating a file.
// Empty and whitespace-only input count as no token; a newline, a space or a U+00A0 inside the
// token count as spaces; the two other token prefixes are rejected by name; and a 0xFF byte fails
// UTF-8 decoding.
TEST_F(AuthE2e, LoginRefusesBadTokensBeforeAnyRequest) {
    serve_me(full_user());
    struct Case {
        std::string input;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"", std::string("error: no token on standard input\n") + kLoginHint},
        {" \n\t\n", std::string("error: no token on standard input\n") + kLoginHint},
        {"nvpat_a\nnvpat_b\n", "error: the token must be a single line without spaces\n"},
        {"nvpat_a b", "error: the token must be a single line without spaces\n"},
        {"nvpat_a\u00a0b", "error: the token must be a single line without spaces\n"},
        {"nvk_vault",
         "error: this is a Key Vault or agent token, which cannot use the portal API\n"
         "hint: create a token with \"CLI and API access\" under IAM \u2192 Access tokens; it starts "
         "with nvpat_\n"},
        {"na_agent",
         "error: this is a Key Vault or agent token, which cannot use the portal API\n"
         "hint: create a token with \"CLI and API access\" under IAM \u2192 Access tokens; it starts "
         "with nvpat_\n"},
        {"nvpat_\xff", "error: cannot read the token from standard input: stream did not contain valid UTF-8\n"},
    };
    for (const Case& c : cases) {
        // The trace names the input, so a failure shows which case broke.
        SCOPED_TRACE(c.input);
        auto r = pelox({"auth", "login", "--with-token"}, c.input);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.err);
    }
    // A zero request count proves that all of this checking happens before the network is touched.
    EXPECT_EQ(portal.request_count(), 0u);
    EXPECT_FALSE(exists(config_file()));
    EXPECT_FALSE(exists(credentials_file()));
}

TEST_F(AuthE2e, RefusedLoginChangesNothing) {
    // The portal refuses the token with 401, and its message field becomes the error text.
    serve_me(CannedAnswer::json({{"message", "token expired"}}, 401));
    // A token for another context is already stored, to show that a failed login leaves it alone.
    write_file(credentials_file(), "tokens:\n  other: nvpat_keep\n");
    auto r = pelox({"auth", "login", "--with-token"}, "nvpat_old");
    // A rejected token ends with exit 5.
    EXPECT_EQ(r.exit_code, 5);
    ASSERT_EQ(me_requests().size(), 1u);
    // The request id in the error is the X-Request-Id header the program sent, read back from the
    // portal's log of requests.
    const std::string id = *me_requests()[0].header("X-Request-Id");
    EXPECT_EQ(r.err, "error: token expired (request id " + id +
                         ")\nhint: log in again with `pelox auth login --with-token`; tokens come from IAM \u2192 "
                         "Access tokens\n");
    // No config is written and the credentials file keeps its exact text.
    EXPECT_FALSE(exists(config_file()));
    EXPECT_EQ(read_file(credentials_file()), "tokens:\n  other: nvpat_keep\n");
}

TEST_F(AuthE2e, WhoamiInEveryForm) {
    serve_me(full_user());
    // With PELOX_TOKEN set, whoami needs no stored login.
    env["PELOX_TOKEN"] = "nvpat_env";
    auto table = pelox({"--context", "work", "auth", "whoami"});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    // In the table, Name joins first and last name with a space, Roles joins the role names with
    // ", ", and Context is the one given by --context.
    EXPECT_EQ(table.out,
              "User:     ann\nName:     Ann Lee\nEmail:    ann@example.com\nRoles:    developer, admin\n"
              "Context:  work\nServer:   " +
                  portal.url() + "\n");
    EXPECT_EQ(table.err, "");

    auto json = pelox({"auth", "whoami", "-o", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // JSON keeps the key order userName, email, firstName, lastName, roles, context, server, and
    // gives context as null when none was chosen.
    EXPECT_EQ(json.out,
              "{\n  \"userName\": \"ann\",\n  \"email\": \"ann@example.com\",\n  \"firstName\": \"Ann\",\n"
              "  \"lastName\": \"Lee\",\n  \"roles\": [\n    \"developer\",\n    \"admin\"\n  ],\n"
              "  \"context\": null,\n  \"server\": \"" +
                  portal.url() + "\"\n}\n");

    auto yaml = pelox({"--context", "work", "auth", "whoami", "-o", "yaml"});
    ASSERT_EQ(yaml.exit_code, 0) << yaml.err;
    // YAML writes roles as an indented sequence and context as plain text when --context is given.
    EXPECT_EQ(yaml.out,
              "userName: ann\nemail: ann@example.com\nfirstName: Ann\nlastName: Lee\nroles:\n"
              "  - developer\n  - admin\ncontext: work\nserver: " +
                  portal.url() + "\n");

    // Only userName is required; a missing last name leaves no stray space.
    serve_me(nlohmann::json{{"userName", "bot"}, {"firstName", "Build"}});
    // Absent fields print as empty values, Name is only the first name with no trailing space, and
    // an unset context shows "(none)".
    auto sparse = pelox({"auth", "whoami"});
    EXPECT_EQ(sparse.out, "User:     bot\nName:     Build\nEmail:    \nRoles:    \nContext:  (none)\nServer:   " +
                              portal.url() + "\n");
    auto sparse_json = pelox({"auth", "whoami", "-o", "json"});
    // JSON fills a missing last name with "" and missing roles with [], so the record keeps its
    // shape.
    EXPECT_THAT(sparse_json.out, HasSubstr("\"lastName\": \"\",\n  \"roles\": [],\n"));
}

// The user's names, email and roles from the portal and the context's name
// are shown escaped, a line break in them too; json keeps them exact.
TEST_F(AuthE2e, WhoamiAndStatusShowEscapes) {
    nlohmann::json user = full_user();
    user["userName"] = kHostile;
    user["lastName"] = "Lee\u202e\x1b[2J";
    user["email"] = "ann\U000E0041@example.com";
    // Roles arrive as objects with a rolename field; this one holds a newline and a fake "Roles:"
    // label, which must show as \n and stay on one line.
    user["roles"] = nlohmann::json::array({{{"rolename", "developer\nRoles:    admin"}}});
    serve_me(user);
    env["PELOX_TOKEN"] = "nvpat_env";
    // The context name holds two non-printing characters, to check that the context shown is
    // escaped like the portal's texts.
    const std::string context = "work\u061c\x07";
    const auto whoami = pelox({"--context", context, "auth", "whoami"});
    EXPECT_EQ(whoami.exit_code, 0) << whoami.err;
    EXPECT_EQ(whoami.out, "User:     " + kShown +
                              "\nName:     Ann Lee\\u202E\\e[2J\nEmail:    ann\\U000E0041@example.com\n"
                              "Roles:    developer\\nRoles:    admin\nContext:  work\\u061C\\x07\nServer:   " +
                              portal.url() + "\n");
    const auto status = pelox({"--context", context, "auth", "status"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    // status escapes the context and the acting user in the same way, and reports PELOX_TOKEN as
    // the token's source.
    EXPECT_EQ(status.out, "Context:  work\\u061C\\x07\nServer:   " + portal.url() + "\nAPI:      " + portal.url() +
                              "/\nToken:    PELOX_TOKEN\nStatus:   valid, acts as " + kShown + "\n");
    // No raw control byte reaches stdout in either text form.
    for (const auto& r : {whoami, status}) EXPECT_FALSE(has_control_byte(r.out)) << r.out;

    const auto data = pelox({"--context", context, "auth", "whoami", "-o", "json"});
    ASSERT_EQ(data.exit_code, 0) << data.err;
    // The -o json output keeps the exact strings, newline and control characters included, since
    // it is meant for programs to read.
    const auto record = nlohmann::json::parse(data.out);
    EXPECT_EQ(record["userName"], kHostile);
    EXPECT_EQ(record["roles"][0], "developer\nRoles:    admin");
    EXPECT_EQ(record["context"], context);
}

TEST_F(AuthE2e, WhoamiWithAnAnswerThatDoesNotDecode) {
    env["PELOX_TOKEN"] = "nvpat_env";
    // Each answer fails to decode as a user: one lacks userName, one has a null email, and one has
    // roles without a rolename.
    const std::vector<nlohmann::json> answers = {
        {{"email", "a@b"}},
        {{"userName", "ann"}, {"email", nullptr}},
        {{"userName", "ann"}, {"roles", {{{"name", "x"}}}}},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.dump());
        serve_me(answer);
        auto r = pelox({"auth", "whoami"});
        EXPECT_EQ(r.exit_code, 1);
        // Exit 1 with an error that names the endpoint and carries a request id, and nothing
        // printed on stdout.
        EXPECT_EQ(r.err.rfind("error: unexpected answer from GET /user-api/user/me: ", 0), 0u) << r.err;
        EXPECT_THAT(r.err, HasSubstr(" (request id "));
        EXPECT_EQ(r.out, "");
    }
    // A valid object followed by a second JSON value is rejected as a whole, and the error never
    // quotes the trailing text, so the token inside it does not appear.
    serve_me(CannedAnswer::text(R"({"userName": "ann"} {"token": "nvpat_leak"})", 200, "application/json"));
    auto trailing = pelox({"auth", "whoami"});
    EXPECT_EQ(trailing.exit_code, 1);
    EXPECT_THAT(trailing.err, Not(HasSubstr("nvpat_leak")));
}

TEST_F(AuthE2e, StatusReportsAndChecksTheToken) {
    // The server has a path, so requests go below it: the user endpoint is served under /api.
    write_config(
        "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: dev\ncontexts:\n"
        "- name: dev\n  server: " +
        portal.url() + "/api\n");
    env.erase("PELOX_SERVER");
    // The report always begins with these three lines, and API is the server with a slash added.
    const std::string head = "Context:  dev\nServer:   " + portal.url() + "/api\nAPI:      " + portal.url() + "/api/\n";

    auto none = pelox({"auth", "status"});
    // Without a token, status prints Token: none with no Status line and exits 5.
    EXPECT_EQ(none.exit_code, 5);
    EXPECT_EQ(none.out, head + "Token:    none\n");
    EXPECT_EQ(none.err, "error: not logged in\nhint: run `pelox auth login --with-token`\n");

    write_file(credentials_file(), "tokens:\n  dev: nvpat_file\n");
    // PELOX_TOKEN wins over the stored file token, and its surrounding spaces are trimmed before
    // the Bearer header is built.
    env["PELOX_TOKEN"] = " nvpat_env ";
    portal.on_json("GET", "/api/user-api/user/me", full_user());
    auto valid = pelox({"auth", "status"});
    EXPECT_EQ(valid.exit_code, 0) << valid.err;
    EXPECT_EQ(valid.out, head + "Token:    PELOX_TOKEN\nStatus:   valid, acts as ann\n");
    EXPECT_EQ(portal.requests().back().header("Authorization"), "Bearer nvpat_env");

    env.erase("PELOX_TOKEN");
    // From here the token comes from the credentials file.
    env["PELOX_CREDENTIAL_STORE"] = "file";
    struct Case {
        CannedAnswer answer;
        int exit_code;
        std::string word;
    };
    // 401 and 403 mean the token was rejected (exit 5), 404 means the check could not be made
    // (exit 3), and a userName that is not text is an undecodable answer (exit 1). Each case still
    // prints the full report.
    const std::vector<Case> cases = {
        {CannedAnswer::empty(401), 5, "rejected"},
        {CannedAnswer::empty(403), 5, "rejected"},
        {CannedAnswer::empty(404), 3, "not checked, the portal returned an error"},
        {CannedAnswer::json({{"userName", 7}}), 1, "not checked, the portal returned an error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        portal.on("GET", "/api/user-api/user/me", c.answer);
        auto r = pelox({"auth", "status"});
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, head + "Token:    credentials file\nStatus:   " + c.word + "\n");
        // Whatever the outcome, stderr begins with an error line carrying the portal's request id.
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u);
        EXPECT_THAT(r.err, HasSubstr("(request id "));
    }
}

TEST_F(AuthE2e, StatusWithAnUnreachablePortal) {
    // A local port with nothing listening makes the connection fail quickly; plain http is allowed
    // because the host is local.
    const std::string server = "http://127.0.0.1:" + std::to_string(unused_local_port());
    env["PELOX_SERVER"] = server;
    env["PELOX_TOKEN"] = "nvpat_env";
    auto r = pelox({"auth", "status"});
    // An unreachable portal exits 9, and Context shows "(none)" because no config file exists.
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(r.out, "Context:  (none)\nServer:   " + server + "\nAPI:      " + server +
                         "/\nToken:    PELOX_TOKEN\nStatus:   not checked, the portal could not be reached\n");
    // The error names the server it could not connect to, followed by a hint to check the
    // configuration.
    EXPECT_EQ(r.err.rfind("error: could not connect: " + server, 0), 0u) << r.err;
    EXPECT_THAT(r.err, HasSubstr("\nhint: check the server with `pelox config view` and try again later\n"));
}

TEST_F(AuthE2e, TokenPrintsTheResolvedToken) {
    // Surrounding tab, space and newline are trimmed, and printing the token sends no request.
    env["PELOX_TOKEN"] = "\tnvpat_env \n";
    auto from_env = pelox({"auth", "token"});
    EXPECT_EQ(from_env.exit_code, 0);
    EXPECT_EQ(from_env.out, "nvpat_env\n");
    EXPECT_EQ(portal.request_count(), 0u);

    env.erase("PELOX_TOKEN");
    auto none = pelox({"auth", "token"});
    // With no token and no server, the hint also suggests --server or PELOX_SERVER.
    EXPECT_EQ(none.exit_code, 5);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "error: not logged in\nhint: run `pelox auth login --server <URL> --with-token`, or set "
              "PELOX_SERVER and PELOX_TOKEN\n");

    env["PELOX_CREDENTIAL_STORE"] = "file";
    // A token read from the file may hold a space, unlike one given to login, and YAML quoting is
    // removed.
    write_file(credentials_file(), "tokens:\n  ci: 'unusual token'\n");
    auto stored = pelox({"--context", "ci", "auth", "token"});
    EXPECT_EQ(stored.exit_code, 0) << stored.err;
    EXPECT_EQ(stored.out, "unusual token\n");
    // A context with no stored token gets a hint that names it.
    auto other = pelox({"--context", "cd", "auth", "token"});
    EXPECT_EQ(other.exit_code, 5);
    EXPECT_EQ(other.err,
              "error: not logged in\nhint: run `pelox auth login --with-token` for context 'cd', or set "
              "PELOX_TOKEN\n");
}

TEST_F(AuthE2e, LogoutForgetsTheStoredToken) {
    // Two tokens are stored, to show that logout removes only the chosen context's line.
    write_file(credentials_file(), "tokens:\n  dev: nvpat_d\n  prod: nvpat_p\n");
    env["PELOX_CREDENTIAL_STORE"] = "file";
    auto first = pelox({"--context", "dev", "auth", "logout"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err, "Removed the stored token of context \"dev\".\n");
    EXPECT_EQ(read_file(credentials_file()), "tokens:\n  prod: nvpat_p\n");

    // An empty PELOX_TOKEN still counts as set, so logout adds the note.
    env["PELOX_TOKEN"] = "";
    // Logging out again succeeds and reports that nothing was stored.
    auto second = pelox({"--context", "dev", "auth", "logout"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err,
              "Context \"dev\" had no stored token.\n"
              "note: PELOX_TOKEN is still set in this shell\n");

    // Without --context and with no config file, there is no context to act on.
    auto none = pelox({"auth", "logout"});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_EQ(none.err, "error: no context to log out of\n");

    // The store mode is case-sensitive; an unknown value exits 2, lists the accepted values and
    // leaves the file as it was.
    env["PELOX_CREDENTIAL_STORE"] = "Keyring";
    auto bad_mode = pelox({"--context", "prod", "auth", "logout"});
    EXPECT_EQ(bad_mode.exit_code, 2);
    EXPECT_EQ(bad_mode.err,
              "error: PELOX_CREDENTIAL_STORE is not valid: 'Keyring' is not one of auto, keyring, file\n");
    EXPECT_EQ(read_file(credentials_file()), "tokens:\n  prod: nvpat_p\n");
}

// YAML allows no NUL byte: a credentials file holding one is refused whole,
// and no verb reads the tokens before the NUL and writes them back alone, nor
// asks the portal or writes config.yaml before it reads the file.
TEST_F(AuthE2e, CredentialsWithANulByteAreRefusedAndKept) {
    serve_me(full_user());
    env["PELOX_CREDENTIAL_STORE"] = "file";
    // A NUL byte sits between the two entries, so a reader that stopped at it would see only dev.
    const std::string text = std::string("tokens:\n  dev: nvpat_d\n") + '\0' + "  prod: nvpat_p\n";
    write_file(credentials_file(), text);
    // One verb that writes the file, one that only reads it, and one that would call the portal
    // and write config.yaml; args[3] is the verb, used as the trace.
    for (auto args : std::vector<std::vector<std::string>>{{"--context", "dev", "auth", "logout"},
                                                           {"--context", "prod", "auth", "token"},
                                                           {"--context", "prod", "auth", "login", "--with-token"}}) {
        SCOPED_TRACE(args[3]);
        // All three get a token on stdin; only login reads it.
        auto r = pelox(args, "nvpat_new");
        // Each fails with exit 1, and the file keeps its bytes exactly, NUL included.
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "error: cannot read " + credentials_file() + ": the file holds a NUL byte\n");
        EXPECT_EQ(read_file(credentials_file()), text);
        EXPECT_FALSE(exists(config_file()));
    }
    // Login stops before checking the token with the portal.
    EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(AuthE2e, BrokenConfigurationStopsEveryAuthVerb) {
    // The kind is wrong, so the config is invalid.
    write_config("apiVersion: x\nkind: Settings\n");
    env["PELOX_TOKEN"] = "nvpat_env";
    for (auto args : std::vector<std::vector<std::string>>{{"auth", "login", "--with-token"},
                                                           {"auth", "logout"},
                                                           {"auth", "whoami"},
                                                           {"auth", "status"},
                                                           {"auth", "token"}}) {
        // args[1] is the verb, used as the trace.
        SCOPED_TRACE(args[1]);
        auto r = pelox(args, "nvpat_a");
        // Every verb validates the config first and exits 2 without contacting the portal.
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "error: " + config_file() + " is not valid: kind is 'Settings', expected 'Config'\n");
    }
    EXPECT_EQ(portal.request_count(), 0u);
}

// ---- A real Secret Service (scripts/with-keyring sets PELOX_TEST_KEYRING=1) ----

class AuthKeyringE2e : public AuthE2e {
protected:
    // Runs only when the keyring script has set PELOX_TEST_KEYRING and a session bus address
    // exists. The bus address is copied into the program's environment so it reaches the same
    // Secret Service.
    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!std::getenv("PELOX_TEST_KEYRING") || bus == nullptr) GTEST_SKIP() << "no test keyring";
        env["DBUS_SESSION_BUS_ADDRESS"] = bus;
        serve_me(full_user());
    }
    void TearDown() override {
        // Removes the kr token from the real keyring after each test that ran, so no entry carries
        // over into the next run.
        if (!IsSkipped()) pelox({"--context", "kr", "auth", "logout"});
    }
};

TEST_F(AuthKeyringE2e, LoginStoresInTheKeyringAndLogoutRemovesIt) {
    // The file holds a stale kr token; after a keyring login, that copy must be removed so it
    // cannot be read in place of the new one.
    write_file(credentials_file(), "tokens:\n  kr: nvpat_stale\n  other: nvpat_o\n");
    // No store mode is set, and a reachable keyring takes the token.
    auto login = pelox({"--context", "kr", "auth", "login", "--with-token"}, "nvpat_kr1\n");
    ASSERT_EQ(login.exit_code, 0) << login.err;
    EXPECT_EQ(login.err, "Logged in to " + portal.url() + " as ann (context \"kr\", token in OS keyring).\n");
    // The keyring copy is the only one left.
    EXPECT_EQ(read_file(credentials_file()), "tokens:\n  other: nvpat_o\n");

    env.erase("PELOX_SERVER");
    // The current context is now kr, and its token comes from the keyring.
    auto token = pelox({"auth", "token"});
    EXPECT_EQ(token.out, "nvpat_kr1\n");
    auto status = pelox({"auth", "status"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_THAT(status.out, HasSubstr("Token:    OS keyring\nStatus:   valid, acts as ann\n"));

    // Keyring mode, and login uses the current context kr, replacing the stored token.
    env["PELOX_CREDENTIAL_STORE"] = "keyring";
    auto again = pelox({"auth", "login", "--with-token"}, "nvpat_kr2");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_THAT(again.err, HasSubstr("token in OS keyring"));
    EXPECT_EQ(pelox({"auth", "token"}).out, "nvpat_kr2\n");

    auto logout = pelox({"auth", "logout"});
    EXPECT_EQ(logout.exit_code, 0) << logout.err;
    EXPECT_EQ(logout.err, "Removed the stored token of context \"kr\".\n");
    // After logout, no token is found for kr, and a second logout reports that nothing was stored.
    EXPECT_EQ(pelox({"auth", "token"}).exit_code, 5);
    EXPECT_EQ(pelox({"auth", "logout"}).err, "Context \"kr\" had no stored token.\n");
}

TEST_F(AuthKeyringE2e, FallingBackToTheFileNeverLeavesAnOlderKeyringToken) {
    // Puts an older token for kr in the keyring first.
    ASSERT_EQ(pelox({"--context", "kr", "auth", "login", "--with-token"}, "nvpat_old").exit_code, 0);
    // Too long for the credential store: Auto mode falls back to the file,
    // and the older keyring token must not shadow the new one.
    const std::string long_token = "nvpat_" + std::string(1400, 'x');
    auto r = pelox({"--context", "kr", "auth", "login", "--with-token"}, long_token);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("warning: no OS keyring is available; the token is stored in "));
    EXPECT_THAT(r.err, HasSubstr("token in credentials file"));
    // Reading the token returns the long one, not nvpat_old, so the older keyring entry does not
    // take precedence over the file.
    auto token = pelox({"--context", "kr", "auth", "token"});
    EXPECT_EQ(token.out, long_token + "\n");

    // In keyring mode the same token is an error of the store.
    env["PELOX_CREDENTIAL_STORE"] = "keyring";
    auto refused = pelox({"--context", "kr", "auth", "login", "--with-token"}, long_token);
    // Explicit keyring mode turns the store's refusal into exit 1 with its message, with no
    // fallback to the file.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err,
              "error: the keyring failed: Attribute 'password encoded as UTF-16' is longer than "
              "platform limit of 1280 chars\n");
}

// A credentials file that cannot be read stops logout before it touches the
// keyring: the token stored there stays.
TEST_F(AuthKeyringE2e, LogoutWithAnUnreadableCredentialsFileKeepsTheKeyringToken) {
    ASSERT_EQ(pelox({"--context", "kr", "auth", "login", "--with-token"}, "nvpat_kept").exit_code, 0);
    // A trailing NUL makes the file unreadable.
    const std::string text = std::string("tokens:\n  other: nvpat_o\n") + '\0';
    write_file(credentials_file(), text);
    auto logout = pelox({"--context", "kr", "auth", "logout"});
    // Logout stops with exit 1 and rewrites nothing.
    EXPECT_EQ(logout.exit_code, 1);
    EXPECT_EQ(logout.err, "error: cannot read " + credentials_file() + ": the file holds a NUL byte\n");
    EXPECT_EQ(read_file(credentials_file()), text);

    std::filesystem::remove(credentials_file());
    // Once the file is gone, the token still comes back from the keyring, proving that the failed
    // logout left the keyring alone.
    auto token = pelox({"--context", "kr", "auth", "token"});
    EXPECT_EQ(token.exit_code, 0) << token.err;
    EXPECT_EQ(token.out, "nvpat_kept\n");
}

// ---- A locked test keyring (PELOX_TEST_KEYRING_LOCK=1 inside scripts/with-keyring) ----

class AuthKeyringLockedE2e : public AuthE2e {
protected:
    // Needs the lock variable as well, because locking would disturb other keyring tests sharing
    // the same Secret Service.
    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!std::getenv("PELOX_TEST_KEYRING") || !std::getenv("PELOX_TEST_KEYRING_LOCK") || bus == nullptr)
            GTEST_SKIP() << "needs its own test keyring (PELOX_TEST_KEYRING_LOCK=1)";
        env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    }

    // Locks every collection of the test keyring.
    void lock_keyring() {
        // The child gets the test's environment, so dbus-send talks to the same session bus.
        ProcessOptions options;
        options.env = env;
        // Calls the service's Lock method on the login collection's object path.
        auto r = run_process(
            "/usr/bin/dbus-send",
            {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
             "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"},
            options);
        // If dbus-send fails, the helper stops here and the failure is recorded.
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
};

TEST_F(AuthKeyringLockedE2e, LogoutAndDeleteContextWarnThatTheTokenMayRemain) {
    serve_me(full_user());
    // The token is stored while the keyring is still unlocked.
    ASSERT_EQ(pelox({"--context", "kr", "auth", "login", "--with-token"}, "nvpat_kept").exit_code, 0);
    lock_keyring();
    const std::string warning =
        "warning: the OS keyring could not be reached; a token stored there may remain: "
        "Couldn't access platform secure storage: ";

    // Logout cannot reach the locked keyring: it warns that a token may remain, still exits 0 and
    // reports that nothing was stored.
    auto logout = pelox({"--context", "kr", "auth", "logout"});
    EXPECT_EQ(logout.exit_code, 0) << logout.err;
    EXPECT_EQ(logout.err.rfind(warning, 0), 0u) << logout.err;
    EXPECT_TRUE(logout.err.ends_with("\nContext \"kr\" had no stored token.\n")) << logout.err;

    env.erase("PELOX_SERVER");
    // Deleting the context gives the same warning and still deletes the context.
    auto deleted = pelox({"config", "delete-context", "kr"});
    EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_EQ(deleted.err.rfind(warning, 0), 0u) << deleted.err;
    EXPECT_TRUE(deleted.err.ends_with("\nDeleted context \"kr\" and its stored token.\n")) << deleted.err;
}

}  // namespace
