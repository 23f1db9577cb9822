/*
 * Tests the helpers that shape secret output and check secret flags. They cover how a revealed
 * value becomes a Secret object, how audit entries are reduced to records and filtered by a
 * --since limit, how those records are laid out as a table, how a binding is summarised and
 * matched to a secret, and how kind, scope and version flags are checked. Each time-dependent call
 * takes kNow explicitly, so no result depends on the real clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/secret/secret_args.hpp"
#include "commands/secret/secret_views.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;

// The epoch-millisecond case below is this same value times 1000, and every age in these tests is
// measured from it.
constexpr std::int64_t kNow = 1740830400;  // 2025-03-01T12:00:00Z

TEST(RevealResult, DataForKeyValueObjectsElseValue) {
    const json key_value = {{"id", 5}, {"name", "cfg"}, {"format", "KEY_VALUE"}, {"currentVersion", 3}};
    // A KEY_VALUE secret whose text parses as one JSON object, even with spaces around it, is
    // shown under data. The secret's currentVersion of 3 becomes status.revealedVersion.
    const json object = print_reveal_result(key_value, " {\"a\": \"1\", \"b\": \"2\"} ");
    EXPECT_EQ(object["data"], json({{"a", "1"}, {"b", "2"}}));
    EXPECT_FALSE(object.contains("value"));
    EXPECT_EQ(object["kind"], "Secret");
    EXPECT_EQ(object["status"]["revealedVersion"], 3);

    // The explicit length 13 keeps the NUL and the " x" after it inside the string. Trailing text,
    // an embedded NUL, an array, plain text and a cut-off object all fail the object test and come
    // back verbatim under value.
    const std::vector<std::string> not_objects = {"{\"a\": \"1\"} x", std::string("{\"a\": \"1\"}\0 x", 13), "[1]",
                                                  "plain", "{"};
    for (const std::string& text : not_objects) {
        EXPECT_EQ(print_reveal_result(key_value, text)["value"], text) << text;
    }
    // A RAW secret keeps even an object-shaped text under value, and no revealedVersion appears;
    // this secret has no currentVersion either.
    const json password = {{"name", "pw"}, {"format", "RAW"}};
    const json plain = print_reveal_result(password, "{\"a\": \"1\"}");
    EXPECT_EQ(plain["value"], "{\"a\": \"1\"}");
    EXPECT_FALSE(plain.contains("data"));
    EXPECT_FALSE(plain.contains("status") && plain["status"].contains("revealedVersion"));
}

TEST(AuditRecords, MembersAndTheSinceLimit) {
    const json entry = {{"occurredAt", "2025-03-01T00:00:00Z"},
                        {"action", "READ"},
                        {"version", 2},
                        {"principal", "ann"},
                        {"principalType", nullptr},
                        {"deploymentId", 812}};
    // std::nullopt means no --since limit. The null principalType is left out, and deploymentId is
    // renamed to deployment.
    const auto record = audit_entry_record(entry, std::nullopt, kNow);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, json({{"occurredAt", "2025-03-01T00:00:00Z"},
                             {"action", "READ"},
                             {"version", 2},
                             {"principal", "ann"},
                             {"deployment", 812}}));
    // Twelve hours exactly stays; a second older goes.
    EXPECT_TRUE(audit_entry_record(entry, 43200, kNow));
    // The entry is exactly 43200 seconds before kNow, so a limit of 43200 keeps it and 43199 drops
    // it; the comparison is inclusive.
    EXPECT_FALSE(audit_entry_record(entry, 43199, kNow));
    // Epoch milliseconds are read too; an unreadable time counts only without --since.
    EXPECT_EQ((*audit_entry_record({{"occurredAt", 1740830400000}}, 0, kNow))["occurredAt"], "2025-03-01T12:00:00Z");
    // Without a limit, the unreadable time is simply left out of the record. With any limit, the
    // record is refused.
    const json unreadable = {{"occurredAt", "yesterday"}, {"action", "READ"}};
    EXPECT_EQ(*audit_entry_record(unreadable, std::nullopt, kNow), json({{"action", "READ"}}));
    EXPECT_FALSE(audit_entry_record(unreadable, 1000000, kNow));
    // A time in the future is within any limit.
    EXPECT_TRUE(audit_entry_record({{"occurredAt", "2025-03-02T00:00:00Z"}}, 1, kNow));
}

// Each column is padded to the width of its header, and missing members leave their cell blank. An
// entry one hour old prints as 1h, an unreadable time leaves AGE empty, and an object principal is
// printed as compact JSON.
TEST(AuditRecords, RecentAccessTable) {
    const std::vector<json> records = {
        {{"occurredAt", "2025-03-01T11:00:00Z"}, {"action", "READ"}, {"version", 2}, {"deployment", 812}},
        {{"occurredAt", "bad"}, {"action", "ROTATE"}, {"principal", json::object({{"id", 1}})}},
    };
    EXPECT_EQ(print_recent_access_table(records, kNow),
              "AGE   ACTION   VERSION   PRINCIPAL   TYPE   SOURCE-IP   DEPLOYMENT\n"
              "1h    READ     2                                        812\n"
              "      ROTATE             {\"id\":1}\n");
    // The age is kNow minus the parsed time: 12:00:00 minus 11:59:00 is 60 seconds.
    EXPECT_EQ(timestamp_age_seconds("2025-03-01T11:59:00Z", kNow), 60);
    EXPECT_EQ(timestamp_age_seconds("not a time", kNow), std::nullopt);
}

// Parts are joined with ", ". For values, the text follows the sorted path order m[], x.env[],
// y[]. A non-string mount or env key prints as '?', and secretName adds nothing. A TOKEN type or
// an empty env object gives "not wired into pods".
TEST(BindingSummary, PartsInOrder) {
    const std::pair<json, const char*> cases[] = {
        {{{"env", "all"}, {"mount", "/etc/x"}}, "envFrom, mounted at /etc/x"},
        {{{"type", "TOKEN"}}, "not wired into pods"},
        {{{"type", "DOCKER_REGISTRY"}}, "image pull secret"},
        {{{"env", {{"A", "a"}, {"B", "b"}}}}, "env A=a,B=b"},
        {{{"values",
           {{"x.env[]", {{"env", {{"V", 1}}}}}, {"y[]", "envFrom"}, {"z", "secretName"}, {"m[]", {{"mount", 5}}}}}},
         "mounted at ?, env V=?, envFrom"},
        {{{"env", json::object()}}, "not wired into pods"},
    };
    for (const auto& [binding, text] : cases) EXPECT_EQ(binding_summary_text(binding), text) << binding.dump();
}

// A given id alone decides the match: 7 with another name matches, and 8 with the right name does
// not. Without an id, the secret name is compared case-sensitively. A binding name, when given,
// must also match. A string "7" never equals the numeric id 7.
TEST(BindingSelector, ByIdOrNameAndBindingName) {
    const json binding = {{"secretId", 7}, {"secretName", "db"}, {"name", "db-env"}};
    EXPECT_TRUE(binding_matches_secret({7, "other", std::nullopt}, binding));
    EXPECT_FALSE(binding_matches_secret({8, "db", std::nullopt}, binding));
    EXPECT_TRUE(binding_matches_secret({std::nullopt, "db", std::nullopt}, binding));
    EXPECT_FALSE(binding_matches_secret({std::nullopt, "DB", std::nullopt}, binding));
    EXPECT_TRUE(binding_matches_secret({std::nullopt, "db", "db-env"}, binding));
    EXPECT_FALSE(binding_matches_secret({7, "db", "other"}, binding));
    EXPECT_FALSE(binding_matches_secret({7, "db", std::nullopt}, json({{"secretId", "7"}})));
}

TEST(SecretArgs, KindScopeAndVersionLabel) {
    EXPECT_TRUE(require_secret_kind("audit", "secrets").ok());
    const auto facet = require_secret_kind("delete", "facets");
    ASSERT_FALSE(facet.ok());
    EXPECT_EQ(facet.error().message, "delete facet is not available: delete works on secrets");
    const auto unknown = require_secret_kind("bind", "nosuch");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "unknown resource type 'nosuch'");
    EXPECT_EQ(unknown.error().hint, "list them with `pelox api-resources`");

    // No scope flag gives nullopt instead of an error. The prod environment together with the true
    // third member counts as two scopes, which is a usage error.
    EXPECT_EQ(secret_scope_from_flags({}).value(), std::nullopt);
    EXPECT_EQ(secret_scope_from_flags({std::string("prod"), std::nullopt, false}).value(),
              SecretScope::environment("prod"));
    const auto two = secret_scope_from_flags({std::string("prod"), std::nullopt, true});
    ASSERT_FALSE(two.ok());
    EXPECT_EQ(two.error().message, "give one of --account, -e <environment> and --facet <facet>");
    EXPECT_EQ(two.error().exit_code, ExitCode::Usage);
    // require_secret_scope differs only in refusing the case where no scope is given.
    const auto none = require_secret_scope({});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "say where the secret lives: --account, -e <environment> or --facet <facet>");
    EXPECT_EQ(require_secret_scope({std::nullopt, std::string("web"), false}).value(), SecretScope::facet("web"));

    // Only an integer currentVersion gives vN; a string, -1 or a missing member gives '?'.
    EXPECT_EQ(secret_version_label({{"currentVersion", 4}}), "v4");
    EXPECT_EQ(secret_version_label({{"currentVersion", "4"}}), "?");
    EXPECT_EQ(secret_version_label({{"currentVersion", -1}}), "?");
    EXPECT_EQ(secret_version_label(json::object()), "?");
    EXPECT_EQ(secrets_kind_row().plural, "secrets");
    // This is the same message the --values refusals end with, with the bad reference quoted.
    EXPECT_EQ(values_flag_usage_error("a.b", "nope").message,
              "--values a.b=\u2026: the reference is secretName, key:<key>, value:<key> (with --plaintext-in-helm), "
              "envFrom, env:VAR=key[,VAR=key\u2026], volume, mount:/path or pullSecret, not 'nope'");
}

}  // namespace
}  // namespace pelox
