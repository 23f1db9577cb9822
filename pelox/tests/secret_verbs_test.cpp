// The wiring flags of bind and the pieces of rotate that need no portal.
#include <gtest/gtest.h>

#include "commands/secret/bind_args.hpp"
#include "commands/secret/rotate.hpp"

using namespace pelox;
using nlohmann::json;

// parse_bind_env accepts the words all and none with surrounding spaces trimmed, or
// comma-separated VAR=key pairs with spaces around names and keys dropped. A repeated VAR keeps
// its last key, so "A=a,A=z" yields only A=z.
TEST(BindEnv, WordsAndPairs) {
    const std::pair<std::string, json> accepted[] = {
        {"all", "all"},
        {"  none ", "none"},
        {"A=a, B = b", json{{"A", "a"}, {"B", "b"}}},
        {"A=a,A=z", json{{"A", "z"}}},
    };
    for (const auto& [text, wanted] : accepted) EXPECT_EQ(parse_bind_env(text).value(), wanted) << text;
    // text is declared as std::string so that each literal becomes a string and the expected
    // message can be built with +. Each refused input is quoted back in the same message: a
    // trailing comma, a word in another case, a pair missing either side, and the empty string.
    for (const std::string text : {"A=a,", "ALL", "=a", "A=", ""}) {
        const auto refused = parse_bind_env(text);
        ASSERT_FALSE(refused.ok()) << text;
        EXPECT_EQ(refused.error().message, "--env is all, none or VAR=key[,VAR=key\u2026], not '" + text + "'");
    }
}

// Each PATH=REF argument becomes a member keyed by its path exactly as given. The bare references
// secretName and envFrom stay strings, while key:, env:, mount: and value: become one-member
// objects. Pairs after env: are trimmed the same way as --env. The true second argument is what
// lets value:host through; the Refusals test shows false refusing it.
TEST(BindValues, ReferencesAtTheirPaths) {
    const auto values =
        parse_bind_values({"auth.existingSecret=secretName", "envFrom[]=envFrom", "db.key=key:password",
                           "extraEnv[]=env:DB_USER= user ,DB_PASS=pass", "mounts[]=mount:/etc/db", "plain=value:host"},
                          true);
    ASSERT_TRUE(values.ok()) << values.error().message;
    EXPECT_EQ(values.value(), (json{{"auth.existingSecret", "secretName"},
                                    {"envFrom[]", "envFrom"},
                                    {"db.key", {{"key", "password"}}},
                                    {"extraEnv[]", {{"env", {{"DB_USER", "user"}, {"DB_PASS", "pass"}}}}},
                                    {"mounts[]", {{"mount", "/etc/db"}}},
                                    {"plain", {{"value", "host"}}}}));
}

// Every case ends with the usage exit code and an exact message. The cases are a missing '=', an
// empty path segment, an empty key: reference, a trailing comma inside env:, envFrom at a path
// that does not end in '[]', and the same path given twice.
TEST(BindValues, Refusals) {
    // reference_help holds the shared tail of the message. The rejected reference is appended
    // after its opening quote, so "a=key:" ends in "not 'key:'".
    const std::string reference_help =
        ": the reference is secretName, key:<key>, value:<key> (with --plaintext-in-helm), envFrom, "
        "env:VAR=key[,VAR=key\u2026], volume, mount:/path or pullSecret, not '";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"no-equals"}, "--values 'no-equals': expected PATH=REF, such as auth.existingSecret=secretName"},
        {{"a..b=secretName"},
         "--values: 'a..b' is not a chart values path (dot-separated keys, '\\.' for a dot inside a key, '[]' at "
         "the end to append to a list)"},
        {{"a=key:"}, "--values a=\u2026" + reference_help + "key:'"},
        {{"a[]=env:A=a,"}, "--values a[]=\u2026" + reference_help + "env:A=a,'"},
        {{"a=envFrom"}, "--values a=\u2026: envFrom is a list item, so the path ends with '[]'"},
        {{"a=secretName", "a=secretName"}, "--values: 'a' is given twice"},
    };
    for (const auto& [arguments, message] : cases) {
        // With false, value: references are refused, but no case here uses one, so each case fails
        // for its own reason.
        const auto refused = parse_bind_values(arguments, false);
        // ASSERT stops the loop at the first case that is wrongly accepted, so error() is read
        // only from a refusal.
        ASSERT_FALSE(refused.ok()) << arguments.front();
        EXPECT_EQ(refused.error().message, message);
        EXPECT_EQ(refused.error().exit_code, ExitCode::Usage);
    }
    // A plain value needs --plaintext-in-helm.
    const auto plain = parse_bind_values({"host=value:host"}, false);
    ASSERT_FALSE(plain.ok());
    // rfind with position 0 can only match at the start, so this pins the start of the message and
    // nothing more.
    EXPECT_EQ(plain.error().message.rfind("--values host=\u2026: {value: \u2026} puts", 0), 0u)
        << plain.error().message;
}

// The boundTo entry without a state is dropped, which leaves three rows. A missing facet prints as
// '?'. In these rows, a deployedVersion of 3 prints "runs v3", a pending row with a release prints
// "not delivered yet", and a pending row without a release prints "never deployed".
TEST(RotateBoundTargets, RowsAndTheirLines) {
    const json secret = {
        {"boundTo",
         {{{"facet", "shop"}, {"target", "prod"}, {"state", "stale"}, {"release", "1.2.0"}, {"deployedVersion", 3}},
          {{"facet", "shop"}, {"target", "dev"}, {"state", "pending"}, {"release", "1.1.0"}},
          {{"target", "qa"}, {"state", "pending"}},
          {{"facet", "shop"}, {"target", "no-state"}}}}};
    const auto rows = bound_target_rows(secret);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rotate_bound_target_lines(rows),
              (std::vector<std::string>{"shop/prod (release 1.2.0, runs v3)",
                                        "shop/dev (release 1.1.0, not delivered yet)", "?/qa (never deployed)"}));
    // A boundTo that is not an array gives no rows instead of an error.
    EXPECT_TRUE(bound_target_rows(json{{"boundTo", "x"}}).empty());
}

// Every accepted body carries ifChanged and dryRun. The result also carries a generated flag that
// tells whether the portal is to make the values.
TEST(RotateBody, ByFormatAndFlags) {
    const json key_value = {{"format", "KEY_VALUE"}, {"type", "K8S_SECRET"}};
    const json password = {{"format", "RAW"}, {"type", "PASSWORD"}};
    const json other = {{"type", "DOCKER_REGISTRY"}};

    RotateArgs remove;
    remove.remove_key = {"old"};
    // For a KEY_VALUE secret, a key removal sends an empty patch, an empty generateKeys list and
    // the removed names, and nothing is marked generated.
    auto body = rotate_request_body(remove, key_value, "db");
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_EQ(body.value().body, (json{{"ifChanged", false},
                                       {"dryRun", false},
                                       {"patch", json::object()},
                                       {"generateKeys", json::array()},
                                       {"removeKeys", {"old"}}}));
    EXPECT_FALSE(body.value().generated);

    RotateArgs restore;
    restore.restore_version = 3;
    restore.sources.length = 40;
    restore.if_changed = true;
    // A restore sends fromVersion and passes sources.length through as length. if_changed turns on
    // ifChanged. No patch or key lists are sent.
    EXPECT_EQ(rotate_request_body(restore, key_value, "db").value().body,
              (json{{"ifChanged", true}, {"dryRun", false}, {"fromVersion", 3}, {"length", 40}}));

    RotateArgs generate;
    generate.sources.generate = {"value"};
    const auto generated = rotate_request_body(generate, password, "pw");
    // For a RAW password, --generate sends only generate: true instead of a list of keys.
    EXPECT_EQ(generated.value().body, (json{{"ifChanged", false}, {"dryRun", false}, {"generate", true}}));
    EXPECT_TRUE(generated.value().generated);

    struct Refusal {
        RotateArgs args;
        json secret;
        std::string message;
    };
    // The copies of restore add a generate or a key removal, so the restore conflict is checked
    // from both sides.
    RotateArgs restore_and_generate = restore;
    restore_and_generate.sources.generate = {"x"};
    RotateArgs restore_and_remove = restore;
    restore_and_remove.remove_key = {"x"};
    const Refusal refusals[] = {
        {restore_and_generate, key_value, "--restore-version takes no new values"},
        {restore_and_remove, key_value, "--restore-version takes no new values"},
        {RotateArgs{}, key_value,
         "nothing to rotate: give --from-env K=VAR, --from-file K=PATH, --from-stdin K, --generate K, --remove-key K "
         "or --restore-version N"},
        {remove, password, "--remove-key is for k8s secrets"},
        {generate, other, "the portal cannot generate reg"},
    };
    for (const auto& refusal : refusals) {
        // Every refusal is asked with the name "reg", which only the last message quotes.
        const auto refused = rotate_request_body(refusal.args, refusal.secret, "reg");
        ASSERT_FALSE(refused.ok()) << refusal.message;
        EXPECT_EQ(refused.error().message, refusal.message);
    }
}
