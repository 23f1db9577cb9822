// The secret verbs (create secret, rotate, delete, bind, unbind) through the
// built program against the fake portal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "get_fixture.hpp"

using namespace pelox::testing;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// Printed on standard error right after the created or rotated line whenever the output carries a
// generated value that the portal shows only once.
constexpr const char* kShowOnceNotice =
    "This ShowOnce value is shown only now and cannot be read again; store it before you close this terminal.\n";
// Ends the error of a secret call the portal refused with status 403, after the portal's message
// and its request id.
constexpr const char* kVaultHint =
    "hint: Key Vault calls need api:vault:read, api:vault:write or api:vault:reveal on the token (IAM \u2192 Access "
    "tokens \u2192 Key Vault access), and your role must allow the change\n";

// Every test starts with the world already served; a test that edits world data calls serve again
// so the portal answers with the edited data.
class SecretsE2e : public WorldE2e {
protected:
    SecretsE2e() { serve(); }

    // `pelox` with standard input (none: /dev/null; typed on a terminal with
    // `on_terminal`); an empty value in `extra_env` removes the variable.
    ProcessResult run(const std::vector<std::string>& args, std::optional<std::string> stdin_text = std::nullopt,
                      const std::map<std::string, std::string>& extra_env = {}, bool on_terminal = false) {
        // run_options applies extra_env, where an empty value unsets a variable such as
        // PELOX_TOKEN.
        ProcessOptions options = run_options(extra_env);
        options.stdin_text = std::move(stdin_text);
        options.stdin_terminal = on_terminal;
        options.cwd = home.path();  // never the source checkout
        return run_pelox(args, options);
    }

    // The body of the one request to METHOD PATH.
    json body_of(const std::string& method, const std::string& path) const {
        // Fails the test unless exactly one such request was made; with none, a null json is
        // returned, so the comparison that follows fails instead of front() being called on an
        // empty list.
        const auto requests = portal.requests_to(method, path);
        EXPECT_EQ(requests.size(), 1u) << method << " " << path;
        return requests.empty() ? json() : json::parse(requests.front().body);
    }

    // Answers the creation POST with the record the portal would store,
    // plus `extra` members.
    void answer_create(json extra = json::object()) {
        // The handler echoes the request body, so each case's own fields come back; id 90, version
        // 1 and createdAt are fixed, and extra is merged last, so it can add a value member that
        // the answer then carries.
        portal.on("POST", "/user-api/vault/secrets", [extra](const RecordedRequest& request) {
            json record = json::parse(request.body);
            // Dropping the sent value keeps a value the user gave out of the answer unless extra
            // puts one back.
            record.erase("value");
            record["id"] = 90;
            record["currentVersion"] = 1;
            record["createdAt"] = "2025-03-01T11:00:00Z";
            record.update(extra);
            return CannedAnswer::json(record);
        });
    }

    // Stores every binding write and answers with the list, each binding in
    // the portal's form (secretName filled in, state pending).
    void answer_binding_writes(std::uint64_t target_id) {
        // Registers the PUT of one target's binding list; the answer is the sent list with the
        // portal's fields added, so a test can check both the body sent and how the program
        // reports the answer.
        portal.on("PUT", fmt::format("/user-api/facets/facetenvironment/{}/secrets", target_id),
                  [](const RecordedRequest& request) {
                      json list = json::parse(request.body);
                      for (json& binding : list) {
                          // A binding sent by id has no secretName, and this fills in db-password
                          // for it.
                          if (!binding.contains("secretName")) binding["secretName"] = "db-password";
                          binding["secretScope"] = "ENVIRONMENT";
                          binding["environmentSlug"] = "prod";
                          binding["state"] = "pending";
                      }
                      // Only the last binding gets a warning, and an empty list gets none.
                      if (!list.empty()) list.back()["warnings"] = {"the chart does not read envFrom"};
                      return CannedAnswer::json(list);
                  });
    }
};

// ---- create secret ----

TEST_F(SecretsE2e, CreateBodiesOfEveryType) {
    // Every creation gets the echoing answer, so the created line and the printed name come from
    // what was sent.
    answer_create();
    // Content for --from-file; its text must appear as the ca key's value.
    write_file(config_dir.file("ca.pem"), "-----CERT-----\n");
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> stdin_text;
        json body;
    };
    // First case traced: --from-env " username =DB_USER" trims the key to username and reads ann
    // from DB_USER, --from-file adds ca, so value is the JSON text with ca before username;
    // --generate password goes into generateKeys, showonce becomes SHOW_ONCE, 90d becomes "90",
    // and --facet web gives scope CONTRACT with contractId 20. Elsewhere -e prod gives ENVIRONMENT
    // with environmentId 1 and --account gives CLIENT; piped values lose the trailing "\r\n" but
    // keep inner newlines.
    const Case cases[] = {
        {{"create", "secret", "k8s", "shop-db", "--facet", "web", "--from-env", " username =DB_USER", "--from-file",
          "ca=" + config_dir.file("ca.pem"), "--generate", "password", "--reveal-policy", "showonce", "--rotation",
          "90d"},
         std::nullopt,
         {{"name", "shop-db"},
          {"type", "K8S_SECRET"},
          {"format", "KEY_VALUE"},
          {"revealPolicy", "SHOW_ONCE"},
          {"rotationPolicy", "90"},
          {"value", R"({"ca":"-----CERT-----\n","username":"ann"})"},
          {"generateKeys", {"password"}},
          {"scope", "CONTRACT"},
          {"contractId", 20}}},
        {{"create", "secret", "generic", "keys", "--account", "--generate", "a", "--length", "64"},
         std::nullopt,
         {{"name", "keys"},
          {"type", "K8S_SECRET"},
          {"format", "KEY_VALUE"},
          {"revealPolicy", "REVEAL_ALLOWED"},
          {"rotationPolicy", "NONE"},
          {"generateKeys", {"a"}},
          {"length", 64},
          {"scope", "CLIENT"}}},
        {{"create", "secret", "k8s", "piped", "-e", "prod", "--from-stdin", "cert"},
         "line one\nline two\r\n",
         {{"name", "piped"},
          {"type", "K8S_SECRET"},
          {"format", "KEY_VALUE"},
          {"revealPolicy", "REVEAL_ALLOWED"},
          {"rotationPolicy", "NONE"},
          {"value", R"({"cert":"line one\nline two"})"},
          {"generateKeys", json::array()},
          {"scope", "ENVIRONMENT"},
          {"environmentId", 1}}},
        {{"create", "secret", "password", "pw", "--account", "--generate"},
         std::nullopt,
         {{"name", "pw"},
          {"type", "PASSWORD"},
          {"revealPolicy", "REVEAL_ALLOWED"},
          {"rotationPolicy", "NONE"},
          {"generate", true},
          {"scope", "CLIENT"}}},
        {{"create", "secret", "token", "stripe", "-e", "prod", "--from-stdin"},
         "sk_live\r\n",
         {{"name", "stripe"},
          {"type", "TOKEN"},
          {"revealPolicy", "REVEAL_ALLOWED"},
          {"rotationPolicy", "NONE"},
          {"value", "sk_live"},
          {"scope", "ENVIRONMENT"},
          {"environmentId", 1}}},
        {{"create", "secret", "docker-registry", "ghcr", "--account", "--server", "ghcr.io", "--username", "bot",
          "--password-from-stdin"},
         "pw\r\n",
         {{"name", "ghcr"},
          {"type", "DOCKER_REGISTRY"},
          {"revealPolicy", "REVEAL_ALLOWED"},
          {"rotationPolicy", "NONE"},
          {"value", R"({"host":"ghcr.io","insecure":false,"password":"pw","username":"bot"})"},
          {"scope", "CLIENT"}}},
        {{"create", "secret", "docker-registry", "quay", "--account", "--server", "quay.io", "--password-from-env",
          "REG_PASSWORD"},
         std::nullopt,
         {{"name", "quay"},
          {"type", "DOCKER_REGISTRY"},
          {"revealPolicy", "REVEAL_ALLOWED"},
          {"rotationPolicy", "NONE"},
          {"value", R"({"host":"quay.io","insecure":false,"password":"from env"})"},
          {"scope", "CLIENT"}}},
    };
    for (const auto& c : cases) {
        // Requests are cleared per case so body_of sees only this case's POST.
        portal.clear_requests();
        // DB_USER and REG_PASSWORD feed the --from-env and --password-from-env cases; the other
        // cases do not read them.
        const auto run_result = run(c.args, c.stdin_text, {{"DB_USER", "ann"}, {"REG_PASSWORD", "from env"}});
        // args[3] is the secret's name in every case.
        ASSERT_EQ(run_result.exit_code, 0) << c.args[3] << ": " << run_result.err;
        EXPECT_EQ(body_of("POST", "/user-api/vault/secrets"), c.body) << c.args[3];
        // The created line names the scope and the version from the answer, v1 in every case here.
        EXPECT_THAT(run_result.err, HasSubstr(fmt::format("secret/{} created in ", c.args[3])));
        EXPECT_THAT(run_result.err, HasSubstr(" (v1)\n"));
        EXPECT_THAT(run_result.out, HasSubstr(c.args[3]));
    }
}

TEST_F(SecretsE2e, CreateReportAndRecordPerFormat) {
    answer_create();
    // --from-env without a K= prefix gives a password secret its whole value from PW.
    const auto table =
        run({"create", "secret", "password", "pw", "-e", "prod", "--from-env", "PW"}, std::nullopt, {{"PW", "given"}});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    // The created line goes to standard error and names env:prod as the scope.
    EXPECT_EQ(table.err, "secret/pw created in env:prod (v1)\n");
    EXPECT_THAT(table.out, ::testing::StartsWith("NAME "));
    EXPECT_THAT(table.out, HasSubstr("pw "));
    // The table shows the record, never the value given.
    EXPECT_THAT(table.out, ::testing::Not(HasSubstr("given")));
}

TEST_F(SecretsE2e, GeneratedValueShownOnceAfterTheNotice) {
    // Every answer in this test carries a value.
    answer_create({{"value", "g3n3rated"}});
    struct Case {
        std::vector<std::string> extra;
        std::string starts;  // how the printed record starts
    };
    // Table and wide switch to the YAML record so the value can be shown, json keeps its own form,
    // and the jsonpath prints the value alone.
    const Case cases[] = {{{}, "apiVersion: vault.nortavel.dev/v1alpha1\n"},
                          {{"-o", "wide"}, "apiVersion: vault.nortavel.dev/v1alpha1\n"},
                          // A name line would lose the value: the record is printed instead.
                          {{"-o", "name"}, "apiVersion: vault.nortavel.dev/v1alpha1\n"},
                          {{"-o", "json"}, "{\n"},
                          {{"-o", "jsonpath={.value}"}, "g3n3rated"}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"create", "secret", "password", "pw", "--account", "--generate"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto result = run(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The notice follows the created line in every format.
        EXPECT_EQ(result.err, std::string("secret/pw created in account (v1)\n") + kShowOnceNotice);
        EXPECT_THAT(result.out, ::testing::StartsWith(c.starts));
        EXPECT_THAT(result.out, HasSubstr("g3n3rated"));
    }
    // A value the user gave is never printed back, even when the answer carries one.
    const auto given = run({"create", "secret", "password", "pw", "--account", "--from-env", "PW", "-o", "yaml"},
                           std::nullopt, {{"PW", "typed"}});
    ASSERT_EQ(given.exit_code, 0) << given.err;
    // For a value the user gave there is no notice, and the value in the answer is left out of the
    // YAML.
    EXPECT_EQ(given.err, "secret/pw created in account (v1)\n");
    EXPECT_THAT(given.out, ::testing::Not(HasSubstr("g3n3rated")));
}

TEST_F(SecretsE2e, CreateChecksBeforeTheConfigurationIsRead) {
    // A broken configuration file shows that none of these got that far.
    write_file(config_dir.file("config.yaml"), "contexts: [broken\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each case fails on its arguments alone: a missing value, a missing or doubled scope, a bad
    // format, policy or rotation, a k8s secret without keys, --generate without a key for k8s, two
    // password sources, and kinds that cannot be created; "envs" is read as environment, as its
    // message shows.
    const Case cases[] = {
        {{"create", "secret", "token", "t", "-e", "prod"},
         "error: no value for t: use --from-env, --from-file, --from-stdin or --generate\n"},
        {{"create", "secret", "password", "p", "--generate"},
         "error: say where the secret lives: --account, -e <environment> or --facet <facet>\n"},
        {{"create", "secret", "password", "p", "--account", "-e", "prod", "--generate"},
         "error: give one of --account, -e <environment> and --facet <facet>\n"},
        {{"create", "secret", "password", "p", "--account", "--generate", "-o", "xml"},
         "error: unknown output format 'xml': use table, wide, json, yaml, name or jsonpath=<expr>\n"},
        {{"create", "secret", "password", "p", "--account", "--generate", "--reveal-policy", "Show-Once"},
         "error: unknown reveal policy 'Show-Once': use RevealAllowed or ShowOnce\n"},
        {{"create", "secret", "password", "p", "--account", "--generate", "--rotation", "0d"},
         "error: unknown rotation '0d': use none, manual or <n>d such as 90d\n"},
        {{"create", "secret", "k8s", "k", "--account"},
         "error: a k8s secret needs keys: --from-env K=VAR, --from-file K=PATH, --from-stdin K or --generate K\n"},
        {{"create", "secret", "k8s", "k", "--account", "--generate"},
         "error: --generate takes the key to generate for a k8s secret\n"},
        {{"create", "secret", "docker-registry", "r", "--account", "--server", "ghcr.io", "--password-from-env", "X",
          "--password-from-stdin"},
         "error: give one of --password-from-env and --password-from-stdin\n"},
        {{"create", "secret", "docker-registry", "r", "--server", "ghcr.io"},
         "error: say where the secret lives: --account, -e <environment> or --facet <facet>\n"},
        {{"create", "secret", "docker-registry", "r", "--account", "--server", "ghcr.io"},
         "error: no value for the password of ghcr.io: use --from-env, --from-file, --from-stdin or --generate\n"},
        {{"create", "environment", "x"},
         "error: create environment is not available: create builds, releases, deployments, secrets or facets\n"
         "hint: environments and targets come with `pelox apply`\n"},
        {{"create", "envs"},
         "error: create environment is not available: create builds, releases, deployments, secrets or facets\n"
         "hint: environments and targets come with `pelox apply`\n"},
        {{"create", "gadget"},
         "error: create gadget is not available: create builds, releases, deployments, secrets or facets\n"
         "hint: environments and targets come with `pelox apply`\n"},
    };
    for (const auto& c : cases) {
        // PELOX_SERVER points at port 1, so a run that got as far as connecting would fail with
        // another message.
        const auto result = run(c.args, std::nullopt, {{"PELOX_SERVER", "http://127.0.0.1:1"}});
        // Argument errors exit 2 and print nothing on standard output.
        EXPECT_EQ(result.exit_code, 2) << c.args[2];
        EXPECT_EQ(result.err, c.err) << c.args[2];
        EXPECT_EQ(result.out, "");
    }
    // No case reached the portal.
    EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(SecretsE2e, ProtectedContextRefusesBeforeAnyPortalCall) {
    write_context("  protected: true\n");
    // Asked before the client is made: no token is needed and no scope is
    // looked up on the portal for a refusal.
    const auto result =
        run({"create", "secret", "password", "pw", "-e", "prod", "--generate"}, std::nullopt, {{"PELOX_TOKEN", ""}});
    // The refusal names the context, the action and the scope, and exits 2 even with the token
    // unset.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "error: context 'dev' is protected: pass --yes to Create secret pw in env:prod\n");
    EXPECT_EQ(portal.request_count(), 0u);

    // With --yes the creation goes ahead and is posted once.
    answer_create();
    const auto yes = run({"create", "secret", "password", "pw", "--account", "--generate", "--yes"});
    EXPECT_EQ(yes.exit_code, 0) << yes.err;
    EXPECT_EQ(portal.requests_to("POST", "/user-api/vault/secrets").size(), 1u);
}

TEST_F(SecretsE2e, KeyVaultRefusalCarriesTheKeyVaultHint) {
    // A 403 whose message names the missing token scope.
    portal.on_json("POST", "/user-api/vault/secrets", {{"message", "missing scope api:vault:write"}}, 403);
    const auto result = run({"create", "secret", "password", "pw", "--account", "--generate"});
    // A refusal by the portal exits 5; the error keeps the portal's message and request id, and
    // kVaultHint closes it.
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_THAT(result.err, ::testing::StartsWith("error: missing scope api:vault:write (request id "));
    EXPECT_THAT(result.err, ::testing::EndsWith(kVaultHint));
}

TEST_F(SecretsE2e, VaultBodiesAreNeverTraced) {
    // The answer carries a value, so a traced answer body would show it.
    answer_create({{"value", "g3n3rated"}});
    // -vvv traces the requests, and PW gives the value sent in the body.
    const auto result = run({"-vvv", "create", "secret", "password", "pw", "--account", "--from-env", "PW"},
                            std::nullopt, {{"PW", "typed-secret"}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The request line is traced, so tracing was on.
    EXPECT_THAT(result.err, HasSubstr("/user-api/vault/secrets"));
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("typed-secret")));
    // Neither the sent value nor the answered one appears: both bodies stay out of the trace.
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("g3n3rated")));
}

// ---- rotate ----

class RotateE2e : public SecretsE2e {
protected:
    // The first world secret's bindings are set before serve so that every read of it returns
    // them; the base constructor has already served the unedited world.
    RotateE2e() {
        // The re-read after a rotation shows where the targets stand.
        world.secrets[0]["boundTo"] = {
            {{"facet", "web"}, {"target", "prod"}, {"state", "stale"}, {"release", "1.0.0"}, {"deployedVersion", 2}},
            {{"facet", "web"}, {"target", "staging"}, {"state", "pending"}},
            {{"facet", "api"}, {"target", "prod"}, {"state", "ok"}, {"release", "2.0.0"}},
        };
        // The secret at index 3 is bound nowhere, so its rotation reports no targets.
        world.secrets[3]["boundTo"] = json::array();
        serve();
    }
    // Each rotate POST for that id gets the one canned answer.
    void answer_rotate(std::uint64_t id, json answer) {
        portal.on("POST", fmt::format("/user-api/vault/secrets/{}/rotate", id), CannedAnswer::json(std::move(answer)));
    }
};

TEST_F(RotateE2e, BodiesAndOutcomeLines) {
    // An answer for a rotation that made v3 with the value changed.
    const json rotated = {
        {"id", 70}, {"name", "db-password"}, {"currentVersion", 3}, {"changed", {"value"}}, {"rotated", true}};
    // web/prod runs v2 and web/staging was never deployed, so both trail v3; api/prod, in state
    // ok, is left out.
    const std::string behind =
        "Bound targets not on v3 yet: web/prod (release 1.0.0, runs v2), web/staging (never deployed).\n"
        "  roll out: pelox deploy web --release current --to prod\n";
    struct Case {
        std::vector<std::string> args;
        std::uint64_t id;
        json answer;
        json body;
        std::string err;
    };
    // Case by case: the name plus -e finds id 70; "70" is taken as an id and value=NEW_PW names
    // the key, and an unchanged answer gives "unchanged (v2)"; --dry-run with --generate sends
    // dryRun and length and reports what would change; --restore-version 1 sends fromVersion; the
    // account secret config (id 73) is a k8s secret, so the new key goes into patch and the
    // removed one into removeKeys.
    const Case cases[] = {
        {{"rotate", "secret", "db-password", "-e", "prod", "--from-env", "NEW_PW", "--if-changed"},
         70,
         rotated,
         {{"ifChanged", true}, {"dryRun", false}, {"value", "n3w"}},
         "secret/db-password in env:prod rotated to v3 (changed: value)\n" + behind},
        {{"rotate", "secret", "70", "--from-env", "value=NEW_PW", "--if-changed"},
         70,
         {{"currentVersion", 2}, {"changed", json::array()}, {"rotated", false}},
         {{"ifChanged", true}, {"dryRun", false}, {"value", "n3w"}},
         "secret/db-password in env:prod unchanged (v2)\nBound targets not on v2 yet: web/prod (release 1.0.0, "
         "runs v2), web/staging (never deployed).\n  roll out: pelox deploy web --release current --to prod\n"},
        {{"rotate", "secrets", "db-password", "-e", "prod", "--generate", "--dry-run", "--length", "40"},
         70,
         {{"currentVersion", 2}, {"changed", {"value"}}, {"rotated", false}},
         {{"ifChanged", false}, {"dryRun", true}, {"generate", true}, {"length", 40}},
         "secret/db-password in env:prod: would change value (values not shown; nothing written)\n"},
        {{"rotate", "secret", "db-password", "-e", "prod", "--restore-version", "1"},
         70,
         rotated,
         {{"ifChanged", false}, {"dryRun", false}, {"fromVersion", 1}},
         "secret/db-password in env:prod rotated to v3 (changed: value)\n" + behind},
        {{"rotate", "secret", "config", "--remove-key", "old", "--from-env", "user=NEW_PW"},
         73,
         {{"currentVersion", 5}, {"changed", {"old", "user"}}},
         {{"ifChanged", false},
          {"dryRun", false},
          {"patch", {{"user", "n3w"}}},
          {"generateKeys", json::array()},
          {"removeKeys", {"old"}}},
         "secret/config in account rotated to v5 (changed: old, user)\n"},
    };
    for (const auto& c : cases) {
        // Cleared so body_of sees this case's request only.
        portal.clear_requests();
        // Each case registers its own id with its own answer.
        answer_rotate(c.id, c.answer);
        // NEW_PW supplies n3w to every case that reads a value.
        const auto result = run(c.args, std::nullopt, {{"NEW_PW", "n3w"}});
        ASSERT_EQ(result.exit_code, 0) << c.args[2] << ": " << result.err;
        EXPECT_EQ(body_of("POST", fmt::format("/user-api/vault/secrets/{}/rotate", c.id)), c.body) << c.args[2];
        EXPECT_EQ(result.err, c.err) << c.args[2];
        // The new value never reaches standard output.
        EXPECT_THAT(result.out, ::testing::Not(HasSubstr("n3w")));
    }
}

TEST_F(RotateE2e, GeneratedKeyShownOnceAsYaml) {
    // The generated key arrives inside a KEY_VALUE value, as JSON text.
    answer_rotate(73, {{"id", 73},
                       {"name", "config"},
                       {"format", "KEY_VALUE"},
                       {"currentVersion", 4},
                       {"changed", {"password"}},
                       {"value", R"({"password":"fresh"})"}});
    // Neither format can show a value, so both print the revealed record as YAML instead.
    for (const char* format : {"table", "name"}) {
        const auto result = run({"rotate", "secret", "config", "--account", "--generate", "password", "-o", format});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err,
                  std::string("secret/config in account rotated to v4 (changed: password)\n") + kShowOnceNotice);
        // The value's JSON text is unpacked into the data block.
        EXPECT_THAT(result.out, HasSubstr("data:\n  password: fresh\n")) << format;
        // revealedVersion follows the answer's currentVersion, 4.
        EXPECT_THAT(result.out, HasSubstr("revealedVersion: 4"));
    }
}

TEST_F(RotateE2e, RefusalsBeforeAnyWrite) {
    write_context("  protected: true\n");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    // The first five are refused on their arguments even in this protected context, so argument
    // checks come before the protection; only the last reaches the protection refusal.
    const Case cases[] = {
        {{"rotate", "facet", "web"}, 2, "error: rotate facet is not available: rotate works on secrets\n"},
        {{"rotate", "secret", "config", "--wait"}, 2, "error: --wait waits for the deployments of --redeploy\n"},
        {{"rotate", "secret", "config", "--redeploy"},
         2,
         "error: --redeploy asks before deploying; without a terminal, pass --yes\n"},
        {{"rotate", "secret", "db-password", "-e", "prod", "--remove-key", "x"},
         2,
         "error: --remove-key is for k8s secrets\n"},
        {{"rotate", "secret", "config", "--restore-version", "2", "--generate", "x"},
         2,
         "error: --restore-version takes no new values\n"},
        {{"rotate", "secret", "db-password", "-e", "prod", "--generate"},
         2,
         "error: context 'dev' is protected: pass --yes to Rotate secret db-password in env:prod\n"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args[2];
        EXPECT_EQ(result.err, c.err) << c.args[2];
    }
    // No secret POST was made by any case.
    EXPECT_EQ(count_requests("POST", "/user-api/vault/secrets"), 0u);
}

TEST_F(RotateE2e, DryRunListsEveryTargetWithARelease) {
    // A dry run writes nothing, so the protected context lets it through without --yes.
    write_context("  protected: true\n");
    answer_rotate(70, {{"currentVersion", 2}, {"changed", {"value"}}, {"rotated", false}});
    // web/staging has no release and gets no line; each target with a release gets a "would
    // redeploy" line naming its own release.
    const auto result = run({"rotate", "secret", "db-password", "-e", "prod", "--generate", "--dry-run", "--redeploy"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err,
              "secret/db-password in env:prod: would change value (values not shown; nothing written)\n"
              "would redeploy web/prod with release 1.0.0\n"
              "would redeploy api/prod with release 2.0.0\n");
}

TEST_F(RotateE2e, RedeployCreatesAndWaitsForTheDeployments) {
    // web/staging now has release 1.1.0, and api/prod is pending without a release.
    world.secrets[0]["boundTo"] = {
        {{"facet", "web"}, {"target", "prod"}, {"state", "stale"}, {"release", "1.0.0"}, {"deployedVersion", 2}},
        {{"facet", "web"}, {"target", "staging"}, {"state", "stale"}, {"release", "1.1.0"}},
        {{"facet", "api"}, {"target", "prod"}, {"state", "pending"}},
    };
    // Served again so the edited bindings are what the re-read returns.
    serve();
    answer_rotate(70, {{"currentVersion", 3}, {"changed", {"value"}}});
    // Builds a deployment record with the given id, target name and job status.
    const auto deployment = [](std::uint64_t id, const std::string& target, const std::string& status) {
        return CannedAnswer::json({{"id", id},
                                   {"facetEnvironment", {{"name", target}}},
                                   {"release", {{"semver", {{"tag", "1.0.0"}}}}},
                                   {"job", {{"status", status}}}});
    };
    // The first deploy POST gets 80 for prod and the second gets 81 for staging, in that order.
    const auto answer_deploys = [&] {
        portal.on(
            "POST", "/user-api/facets/deploy/",
            std::vector<CannedAnswer>{deployment(80, "prod", "INPROGRESS"), deployment(81, "staging", "INPROGRESS")});
    };
    answer_deploys();
    // Polling 80 finds it Failed, while 81 stays in progress until the timeout.
    portal.on("GET", "/user-api/facets/deploy/80", deployment(80, "prod", "FAILURE"));
    portal.on("GET", "/user-api/facets/deploy/81", deployment(81, "staging", "INPROGRESS"));

    // api/prod has no succeeded deployment and is not redeployed; the two stale targets are, each
    // with its own release.
    const std::string rotated_lines =
        "secret/db-password in env:prod rotated to v3 (changed: value)\n"
        "api/prod has no succeeded deployment yet; its first deploy delivers v3.\n"
        "Bound targets: web/prod (release 1.0.0, runs v2), web/staging (release 1.1.0, not delivered yet).\n"
        "deployment/80 created (1.0.0 to web/prod)\n"
        "deployment/81 created (1.1.0 to web/staging)\n";
    // A 5 ms polling interval lets the 1s timeout pass quickly.
    const std::map<std::string, std::string> env{{"NEW_PW", "n3w"}, {"PELOX_WAIT_INTERVAL_MS", "5"}};

    // The first ends Failed, the second is still running at the timeout:
    // the first failure is the one reported.
    const auto waited = run({"rotate", "secret", "db-password", "-e", "prod", "--from-env", "NEW_PW", "--redeploy",
                             "--yes", "--wait", "--timeout", "1s"},
                            std::nullopt, env);
    // Exit 7 for a failed deployment; the final error names the first failure, not the one that
    // timed out.
    EXPECT_EQ(waited.exit_code, 7);
    EXPECT_EQ(waited.err, rotated_lines +
                              "deployment/80: Failed\n"
                              "deployment/80 ended Failed\n"
                              "deployment/81: Running\n"
                              "deployment/81 is still Running after 1s\n"
                              "error: deployment/80 to web/prod ended Failed\n");
    // One deploy per target with a release, two in all.
    EXPECT_EQ(portal.requests_to("POST", "/user-api/facets/deploy/").size(), 2u);

    // A bad --timeout stops the command before anything is rotated or deployed.
    answer_deploys();
    portal.clear_requests();
    const auto bad_timeout = run({"rotate", "secret", "db-password", "-e", "prod", "--from-env", "NEW_PW", "--redeploy",
                                  "--yes", "--wait", "--timeout", "soon"},
                                 std::nullopt, env);
    EXPECT_EQ(bad_timeout.exit_code, 2);
    EXPECT_EQ(bad_timeout.err, "error: invalid duration 'soon': use for example 90s, 15m or 1h30m\n");
    // Not even the rotation was posted: the duration is checked first.
    EXPECT_EQ(portal.request_count(), 0u);
}

// ---- delete ----

TEST_F(SecretsE2e, DeleteRefusesABoundSecretThenUnbindsAndDeletes) {
    // The entry without a facetEnvironmentId is not named in the refusal and gets no write.
    world.secrets[0]["boundTo"] = {{{"facet", "web"}, {"target", "prod"}, {"facetEnvironmentId", 30}},
                                   {{"facet", "web"}, {"target", "no-id"}},
                                   {{"facet", "web"}, {"target", "staging"}, {"facetEnvironmentId", 31}}};
    // Target 31 binds the secret once by id 70 and holds another binding by the name by-name.
    world.bindings[31] = json::array({{{"secretId", 70}, {"name", "db"}}, {{"secretName", "by-name"}, {"name", "n"}}});
    serve();
    answer_binding_writes(30);
    answer_binding_writes(31);
    portal.on("DELETE", "/user-api/vault/secrets/70", CannedAnswer::empty(204));

    // A bound secret is refused with exit 4 and a hint, and nothing is written.
    const auto refused = run({"delete", "secret", "db-password", "-e", "prod"});
    EXPECT_EQ(refused.exit_code, 4);
    EXPECT_EQ(refused.err,
              "error: secret db-password is bound to web/prod, web/staging\n"
              "hint: pass --unbind to remove those bindings first, or `pelox unbind secret` them\n");
    EXPECT_EQ(count_requests("PUT", "/user-api/facets/"), 0u);

    // --unbind rewrites each target's list first, then deletes.
    const auto deleted = run({"delete", "secret", "db-password", "-e", "prod", "--unbind"});
    ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_EQ(deleted.err,
              "secret/db-password unbound from web/prod\n"
              "secret/db-password unbound from web/staging\n"
              "secret/db-password deleted from env:prod (the portal keeps its audit log)\n");
    EXPECT_EQ(deleted.out, "");
    // Target 30 keeps only the other secret's binding; each binding written carries env and mount,
    // null where unset.
    EXPECT_EQ(body_of("PUT", "/user-api/facets/facetenvironment/30/secrets"),
              json::array({{{"secretId", 71}, {"name", "api-token"}, {"env", nullptr}, {"mount", "/etc/token"}}}));
    // On 31 the binding with secretId 70 is removed and the by-name one is kept, sent with
    // secretId null.
    EXPECT_EQ(
        body_of("PUT", "/user-api/facets/facetenvironment/31/secrets"),
        json::array(
            {{{"secretId", nullptr}, {"secretName", "by-name"}, {"name", "n"}, {"env", nullptr}, {"mount", nullptr}}}));
    EXPECT_EQ(portal.requests_to("DELETE", "/user-api/vault/secrets/70").size(), 1u);
}

TEST_F(SecretsE2e, ADeleteWhoseAnswerWasLostIsDoneWhenTheRetryFindsNothing) {
    // The answer has status 200 but the connection drops, so the program sees no answer and tries
    // again.
    CannedAnswer lost = CannedAnswer::empty(204);
    lost.status = 200;
    lost.body = "{}";
    lost.drop_connection = true;
    // The retry gets 404; after a lost answer that means the delete went through, so the run exits
    // 0.
    portal.on("DELETE", "/user-api/vault/secrets/71",
              std::vector<CannedAnswer>{lost, CannedAnswer::json({{"message", "secret 71 does not exist"}}, 404)});
    const auto deleted = run({"delete", "secret", "api-token", "--account"});
    EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_EQ(deleted.err, "secret/api-token deleted from account (the portal keeps its audit log)\n");
    // Two DELETE requests: the lost one and the retry.
    EXPECT_EQ(portal.requests_to("DELETE", "/user-api/vault/secrets/71").size(), 2u);

    // Without a lost answer before it, a 404 is still "not found".
    portal.clear_requests();
    // A 404 on the first try is a real miss: exit 3 with the portal's message.
    portal.on("DELETE", "/user-api/vault/secrets/71",
              CannedAnswer::json({{"message", "secret 71 does not exist"}}, 404));
    const auto missing = run({"delete", "secret", "api-token", "--account"});
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_THAT(missing.err, HasSubstr("error: secret 71 does not exist"));
}

TEST_F(SecretsE2e, DeleteChecksAndFailures) {
    // The broken configuration shows the kind checks come before it is read.
    write_file(config_dir.file("config.yaml"), "contexts: [broken\n");
    // The plural is read as facet, and that kind is refused with exit 2.
    const auto kind = run({"delete", "facets", "web"});
    EXPECT_EQ(kind.exit_code, 2);
    EXPECT_EQ(kind.err, "error: delete facet is not available: delete works on secrets\n");
    const auto unknown = run({"delete", "gadget", "x"});
    EXPECT_EQ(unknown.err, "error: unknown resource type 'gadget'\nhint: list them with `pelox api-resources`\n");
    EXPECT_EQ(portal.request_count(), 0u);
    // Removed so the runs below reach the portal.
    std::filesystem::remove(config_dir.file("config.yaml"));

    // Found in two scopes: refused in the lookup, before anything is asked.
    const auto ambiguous = run({"delete", "secret", "db-password"});
    EXPECT_EQ(ambiguous.exit_code, 2);
    EXPECT_THAT(ambiguous.err, HasSubstr("secret 'db-password' exists in 2 scopes"));

    // A record without an id: nothing is sent for it.
    portal.on_json("GET", "/user-api/vault/secrets/71", {{"name", "api-token"}, {"scope", "CLIENT"}});
    const auto no_id = run({"delete", "secret", "71"});
    // Exit 1, and no DELETE follows.
    EXPECT_EQ(no_id.exit_code, 1);
    EXPECT_THAT(no_id.err, ::testing::StartsWith("error: the portal returned a secret without an id"));
    EXPECT_EQ(count_requests("DELETE", "/"), 0u);
}

// ---- bind and unbind ----

TEST_F(SecretsE2e, BindByNameReplacesTheBindingOfTheSameName) {
    answer_binding_writes(30);
    // api-token is already a binding name on web/prod, so the new binding replaces it; each
    // --values A=B is sent as member A with value B in values.
    const auto result = run({"bind", "secret", "db-password", "--to", "web/prod", "--name", "api-token", "--env", "all",
                             "--values", "envFrom[]=envFrom"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Bound by name without a scope flag, the secret is not looked up: secretId is null and
    // secretName carries the name.
    EXPECT_EQ(count_requests("GET", "/user-api/vault/"), 0u);
    EXPECT_EQ(body_of("PUT", "/user-api/facets/facetenvironment/30/secrets"),
              json::array({{{"secretId", 70}, {"name", "db"}, {"env", {{"DB_PASSWORD", "value"}}}, {"mount", nullptr}},
                           {{"secretId", nullptr},
                            {"secretName", "db-password"},
                            {"name", "api-token"},
                            {"env", "all"},
                            {"mount", nullptr},
                            {"values", {{"envFrom[]", "envFrom"}}}}}));
    // The warning on the answer's last binding is printed after the bound line.
    EXPECT_EQ(result.err,
              "secret/db-password bound to web/prod as Secret api-token (envFrom, envFrom); the next deploy delivers "
              "it\nwarning: the chart does not read envFrom\n");
    // The table lists every binding the answer returned, with the scope and state the portal
    // filled in.
    EXPECT_EQ(result.out,
              "NAME        SECRET        SCOPE      IN PODS                 IN CHART    STATE\n"
              "db          db-password   env:prod   env DB_PASSWORD=value   -           pending\n"
              "api-token   db-password   env:prod   envFrom, envFrom        envFrom[]   pending\n");
}

TEST_F(SecretsE2e, BindReportsFromTheListSentWhenTheAnswerIsNoList) {
    // A 204 with no body and an empty JSON object are both not a list.
    for (const CannedAnswer& answer : {CannedAnswer::empty(204), CannedAnswer::json(json::object())}) {
        portal.on("PUT", "/user-api/facets/facetenvironment/31/secrets", answer);
        const auto result =
            run({"bind", "secret", "db-password", "-e", "prod", "--to", "web/staging", "--mount", "/etc/db"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The bound line is built from what was sent.
        EXPECT_EQ(result.err,
                  "secret/db-password bound to web/staging as Secret db-password (mounted at /etc/db); "
                  "the next deploy delivers it\n");
        // Only the binding sent is listed, with ? for the secret and - for the state, fields only
        // a list answer would fill.
        EXPECT_EQ(result.out,
                  "NAME          SECRET   SCOPE     IN PODS              IN CHART   STATE\n"
                  "db-password   ?        account   mounted at /etc/db   -          -\n");
    }
}

TEST_F(SecretsE2e, BindLooksUpAScopedSecretAndPrintsJson) {
    answer_binding_writes(31);
    // With -e prod the secret is looked up, so the binding goes out by secretId 70 rather than by
    // name.
    const auto result =
        run({"bind", "secret", "db-password", "-e", "prod", "--to", "web/staging", "--mount", "/etc/db", "-o", "json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(body_of("PUT", "/user-api/facets/facetenvironment/31/secrets"),
              json::array({{{"secretId", 70}, {"name", "db-password"}, {"env", nullptr}, {"mount", "/etc/db"}}}));
    // The JSON names the secret with its environment, plus the mount, and leaves out env, which is
    // null.
    EXPECT_EQ(json::parse(result.out),
              json::array({{{"secret", {{"name", "db-password"}, {"environment", "prod"}}}, {"mount", "/etc/db"}}}));
}

TEST_F(SecretsE2e, BindArgumentErrorsComeFirst) {
    write_file(config_dir.file("config.yaml"), "contexts: [broken\n");
    // Each is wrong on its own: a trailing comma in --env, a value reference that would put the
    // key's value into values in plaintext, a repeated --values key, and a bad output format.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"bind", "secret", "s", "--to", "web/prod", "--env", "A=a,"},
         "error: --env is all, none or VAR=key[,VAR=key\u2026], not 'A=a,'\n"},
        {{"bind", "secret", "s", "--to", "web/prod", "--values", "host=value:host"},
         "error: --values host=\u2026: {value: \u2026} puts the key's value into Helm values in plaintext, where every "
         "release revision keeps it; reference the Secret's name (secretName) or a key's name ({key: \u2026}), or set "
         "plaintextInHelm: true on the binding\n"},
        {{"bind", "secret", "s", "--to", "web/prod", "--values", "a=secretName", "--values", "a=secretName"},
         "error: --values: 'a' is given twice\n"},
        {{"bind", "secret", "s", "--to", "web/prod", "-o", "xml"},
         "error: unknown output format 'xml': use table, wide, json, yaml, name or jsonpath=<expr>\n"},
    };
    for (const auto& [args, err] : cases) {
        const auto result = run(args);
        // args[5] is the option that is wrong.
        EXPECT_EQ(result.exit_code, 2) << args[5];
        EXPECT_EQ(result.err, err) << args[5];
    }
    std::filesystem::remove(config_dir.file("config.yaml"));
    // With the configuration readable again, a target without a slash is still refused, and
    // nothing is sent.
    const auto no_parent = run({"bind", "secret", "s", "--to", "prod"});
    EXPECT_EQ(no_parent.err, "error: a target is <facet>/<target>, not 'prod'\n");
    EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(SecretsE2e, UnbindRemovesTheMatchingBindings) {
    // Target 30 gets a second binding of secret 71 under another name.
    world.bindings[30].push_back({{"secretId", 71}, {"secretName", "api-token"}, {"name", "token-copy"}});
    serve();
    answer_binding_writes(30);
    // By name, every binding of api-token on the target is removed, and the message lists each
    // Secret the next deploy deletes.
    const auto result = run({"unbind", "secret", "api-token", "--from", "web/prod"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err,
              "secret/api-token unbound from web/prod; the next deploy deletes Secret api-token, token-copy\n");
    EXPECT_EQ(result.out, "");
    // Only the other secret's binding remains.
    EXPECT_EQ(
        body_of("PUT", "/user-api/facets/facetenvironment/30/secrets"),
        json::array({{{"secretId", 70}, {"name", "db"}, {"env", {{"DB_PASSWORD", "value"}}}, {"mount", nullptr}}}));

    portal.clear_requests();
    // By id with --name, only the binding of that name goes.
    const auto by_id = run({"unbind", "secret", "71", "--from", "web/prod", "--name", "token-copy"});
    ASSERT_EQ(by_id.exit_code, 0) << by_id.err;
    EXPECT_EQ(by_id.err, "secret/71 unbound from web/prod; the next deploy deletes Secret token-copy\n");
    // Two of the three bindings on the target are kept.
    EXPECT_EQ(body_of("PUT", "/user-api/facets/facetenvironment/30/secrets").size(), 2u);

    // Names are matched as given: the upper-case name matches nothing, and the run exits 3.
    const auto other_case = run({"unbind", "secret", "API-TOKEN", "--from", "web/prod"});
    EXPECT_EQ(other_case.exit_code, 3);
    EXPECT_EQ(other_case.err, "error: secret API-TOKEN is not bound to web/prod\n");
}

TEST_F(SecretsE2e, UnbindInAProtectedContextAsksFirst) {
    write_context("  protected: true\n");
    const auto result = run({"unbind", "secret", "api-token", "--from", "web/prod"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "error: context 'dev' is protected: pass --yes to Unbind secret api-token from web/prod\n");
    // Nothing is written after the refusal.
    EXPECT_EQ(count_requests("PUT", "/"), 0u);
}

TEST_F(SecretsE2e, DeleteAndBindInAProtectedContextAskFirst) {
    write_context("  protected: true\n");
    portal.on("DELETE", "/user-api/vault/secrets/70", CannedAnswer::empty(204));
    answer_binding_writes(30);
    // One write command, with the action its refusal and question name and the line that reports
    // it done.
    struct Case {
        std::vector<std::string> args;
        std::string action;
        std::string method;  // of the write
        std::string path;
        std::string done;  // the first line after the write
    };
    const Case cases[] = {
        {{"delete", "secret", "db-password", "-e", "prod"},
         "Delete secret db-password in env:prod",
         "DELETE",
         "/user-api/vault/secrets/70",
         "secret/db-password deleted from env:prod (the portal keeps its audit log)\n"},
        {{"bind", "secret", "db-password", "-e", "prod", "--to", "web/prod", "--name", "db2"},
         "Bind secret db-password to web/prod",
         "PUT",
         "/user-api/facets/facetenvironment/30/secrets",
         "secret/db-password bound to web/prod as Secret db2 ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The question a terminal sees; the refusal's text uses the same action.
        const std::string question = "Context 'dev' is protected. " + c.action + "? [y/N] ";
        // On a terminal the typed line answers the question.
        const auto with_terminal = [&](const std::string& typed) { return run(c.args, typed, {}, true); };
        portal.clear_requests();

        // Without a terminal there is no one to ask, so the run is refused with exit 2.
        const auto refused = run(c.args);
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(refused.err, "error: context 'dev' is protected: pass --yes to " + c.action + "\n");

        const auto declined = with_terminal("n\n");
        // n cancels with exit 1 after the question, and nothing is written.
        EXPECT_EQ(declined.exit_code, 1);
        EXPECT_EQ(declined.err, question + "error: cancelled\n");
        EXPECT_EQ(declined.out, "");
        EXPECT_EQ(count_requests(c.method, "/"), 0u);

        const auto accepted = with_terminal("y\n");
        EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
        // y proceeds: the question, then the done line, both on standard error.
        EXPECT_THAT(accepted.err, ::testing::StartsWith(question + c.done));
        EXPECT_EQ(portal.requests_to(c.method, c.path).size(), 1u);

        // --yes skips the question, so standard error starts with the done line.
        std::vector<std::string> with_yes = c.args;
        with_yes.push_back("--yes");
        const auto yes = run(with_yes);
        EXPECT_EQ(yes.exit_code, 0) << yes.err;
        EXPECT_THAT(yes.err, ::testing::StartsWith(c.done));
        // Two writes in all: the accepted one and this one.
        EXPECT_EQ(portal.requests_to(c.method, c.path).size(), 2u);
    }
}

}  // namespace

namespace {

// ---- create build, release and deployment ----

TEST_F(SecretsE2e, CreateFormsOfTheActionVerbsBehaveAsTheShortcuts) {
    // The web contract gets a docker image entry with a build context reference.
    for (json& contract : world.contracts) {
        if (contract["name"] == "web") {
            contract["dockerList"] = {{{"imageName", "web"}, {"buildContextRef", {{"id", "r"}}}}};
        }
    }
    serve();
    // Each creation is answered with a fixed record, so both forms have the same answers to print.
    portal.on_json(
        "POST", "/user-api/facets/deploy/",
        {{"id", 80}, {"facetEnvironment", {{"name", "prod"}}}, {"release", {{"semver", {{"tag", "1.0.0"}}}}}});
    portal.on_json("POST", "/user-api/facets/release/", {{"id", 52}, {"semver", {{"tag", "1.0.1"}}}});
    portal.on_json("POST", "/user-api/facets/build/", {{"id", 43}, {"semver", {{"tag", "1.0.2"}}}});
    struct Case {
        std::vector<std::string> long_form;
        std::vector<std::string> shortcut;
        int exit_code;
        std::string err;
        std::string post;   // the path of the creation
        std::size_t posts;  // of both runs together
    };
    // The build case fails on --timeout before posting, in both forms, so no POST is expected.
    const Case cases[] = {
        {{"create", "deployment", "--facet", "web", "--release", "1.0.0", "--to", "prod", "-o", "name"},
         {"deploy", "web", "--release", "1.0.0", "--to", "prod", "-o", "name"},
         0,
         "deployment/80 created (1.0.0 to prod)\n",
         "/user-api/facets/deploy/",
         2},
        {{"create", "release", "--facet", "web", "--build", "41", "-o", "json"},
         {"release", "web", "--build", "41", "-o", "json"},
         0,
         "release/1.0.1 created\n",
         "/user-api/facets/release/",
         2},
        {{"create", "build", "--facet", "web", "--branch", "main", "--wait", "--timeout", "soon"},
         {"build", "web", "--branch", "main", "--wait", "--timeout", "soon"},
         2,
         "error: invalid duration 'soon': use for example 90s, 15m or 1h30m\n",
         "/user-api/facets/build/",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.long_form[1]);
        portal.clear_requests();
        const auto created = run(c.long_form);
        // Both forms run against the same answers; exit code, output and error text must all
        // match.
        const auto short_run = run(c.shortcut);
        EXPECT_EQ(created.exit_code, c.exit_code);
        EXPECT_EQ(created.err, c.err);
        EXPECT_EQ(created.exit_code, short_run.exit_code);
        EXPECT_EQ(created.out, short_run.out);
        EXPECT_EQ(created.err, short_run.err);
        const auto posts = portal.requests_to("POST", c.post);
        // Counted over both runs, so in the succeeding cases each form posts once.
        ASSERT_EQ(posts.size(), c.posts);
        if (c.posts == 2) {
            // Both forms send the same body.
            EXPECT_EQ(posts[0].body, posts[1].body);
        }
    }
}

}  // namespace
