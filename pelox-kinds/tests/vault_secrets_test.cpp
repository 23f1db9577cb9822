// Key Vault operations against the fake portal: scope resolution and the
// listing query, sorting and the facet filter, finding by name or id,
// reveal, audit, other Key Vault calls and the id of a secret record.
#include <gtest/gtest.h>

#include "json_access.hpp"
#include "kinds_portal_fixture.hpp"
#include "vault_secrets.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;
using testing::CannedAnswer;
using testing::outcome;

// Two environments are named "Dup" to test ambiguity. One slug needs URL escaping, and id 7 has no
// slug.
const json kEnvironments = json::parse(R"([
    {"id": 3, "name": "Prod", "slug": "prod"},
    {"id": 4, "name": "Dup", "slug": "dup-1"},
    {"id": 5, "name": "Dup", "slug": "dup-2"},
    {"id": 6, "name": "odd one", "slug": "a b&c"},
    {"id": 7, "name": "noslug"}
])");

// "db" exists in three scopes and "1" is a string id. The environment-scoped "api" has no id.
const json kSecrets = json::parse(R"([
    {"id": 9, "name": "db", "scope": "CONTRACT", "contractId": 10, "contractName": "shop"},
    {"id": 2, "name": "db", "scope": "CLIENT"},
    {"id": 5, "name": "api", "scope": "CONTRACT", "contractId": 11, "contractName": "blog"},
    {"id": "1", "name": "db", "scope": "CONTRACT"},
    {"name": "api", "scope": "ENVIRONMENT", "environmentSlug": "prod"}
])");

class VaultTest : public testing::PortalOpsTest {
protected:
    void SetUp() override {
        portal_.on_json("GET", "/user-api/environments/", kEnvironments);
        // The contract "noid" has no id, to test the facet filter on records without a contractId.
        portal_.on_json("GET", "/user-api/contracts/",
                        json::parse(R"([{"id": 10, "name": "shop", "slug": "shop", "type": "DOCKER"},
                                        {"name": "noid", "slug": "noid", "type": "DOCKER"}])"));
        // The portal's own scope filter; a facet scope answers the secrets
        // of every facet.
        const auto of_scope = [](const char* word) {
            json out = json::array();
            for (const auto& s : kSecrets) {
                if (s["scope"] == word) out.push_back(s);
            }
            return CannedAnswer::json(out);
        };
        // An empty query answers every secret. The environment query is answered only for the slug
        // "prod".
        on_query("/user-api/vault/secrets", {{"", CannedAnswer::json(kSecrets)},
                                             {"scope=CLIENT", of_scope("CLIENT")},
                                             {"scope=CONTRACT", of_scope("CONTRACT")},
                                             {"scope=ENVIRONMENT&environment=prod", of_scope("ENVIRONMENT")}});
    }
    // Formats each listed secret as name#id. The id is JSON-dumped, so a string id shows its
    // quotes and a missing id shows "-".
    std::vector<std::string> listed(const std::optional<SecretScope>& scope) {
        auto secrets = vault_list_secrets(client_, scope);
        EXPECT_TRUE(secrets.ok()) << outcome(secrets);
        std::vector<std::string> out;
        if (!secrets.ok()) return out;
        for (const auto& s : secrets.value())
            out.push_back(s.value("name", "") + "#" + (s.contains("id") ? s["id"].dump() : "-"));
        return out;
    }
};

TEST_F(VaultTest, ScopesResolveIntoThePortalsForm) {
    struct Case {
        SecretScope scope;
        const char* outcome;
        const char* word;
        const char* display;
        const char* list_target;
    } cases[] = {
        {SecretScope::account(), "ok", "CLIENT", "account", "/user-api/vault/secrets?scope=CLIENT"},
        {SecretScope::environment("Prod"), "ok", "ENVIRONMENT", "env:prod",
         "/user-api/vault/secrets?scope=ENVIRONMENT&environment=prod"},
        // Outside text never adds a query parameter of its own.
        {SecretScope::environment("a b&c"), "ok", "ENVIRONMENT", "env:a b&c",
         "/user-api/vault/secrets?scope=ENVIRONMENT&environment=a%20b%26c"},
        {SecretScope::environment("noslug"), "ok", "ENVIRONMENT", "env:noslug",
         "/user-api/vault/secrets?scope=ENVIRONMENT&environment=noslug"},
        {SecretScope::facet("shop"), "ok", "CONTRACT", "facet:shop", "/user-api/vault/secrets?scope=CONTRACT"},
        {SecretScope::environment("Dup"), "BadInput: 'Dup' matches 2 environments; use the slug", "", "", ""},
        {SecretScope::environment("nope"), "NotFound: environment 'nope' not found", "", "", ""},
        {SecretScope::facet("nope"), "NotFound: facet 'nope' not found", "", "", ""},
    };
    for (const auto& c : cases) {
        auto resolved = vault_resolve_scope(client_, c.scope);
        EXPECT_EQ(outcome(resolved), c.outcome) << c.scope.name;
        // When resolution fails, listing fails too, and no Key Vault request is sent.
        if (!resolved.ok()) {
            portal_.clear_requests();
            EXPECT_FALSE(vault_list_secrets(client_, c.scope).ok());
            for (const auto& t : targets()) EXPECT_EQ(t.rfind("/user-api/vault", 0), std::string::npos) << t;
            continue;
        }
        EXPECT_EQ(resolved.value().scope_word, c.word);
        EXPECT_EQ(resolved.value().display, c.display);
        EXPECT_EQ(vault_secrets_path_of_scope(resolved.value()), c.list_target);
        portal_.clear_requests();
        listed(c.scope);
        EXPECT_EQ(targets().back(), c.list_target);
    }
    // The account scope resolves without any portal request.
    portal_.clear_requests();
    auto account = vault_resolve_scope(client_, SecretScope::account());
    EXPECT_TRUE(account.ok());
    EXPECT_EQ(portal_.request_count(), 0u);
    auto prod = vault_resolve_scope(client_, SecretScope::environment("prod"));
    ASSERT_TRUE(prod.ok());
    EXPECT_EQ(prod.value().environment_id, 3u);
    EXPECT_EQ(prod.value().environment_slug, "prod");
    auto shop = vault_resolve_scope(client_, SecretScope::facet("shop"));
    ASSERT_TRUE(shop.ok());
    EXPECT_EQ(shop.value().contract_id, 10u);
}

TEST_F(VaultTest, ListingsAreSortedAndAFacetKeepsItsOwnSecrets) {
    // Sorted by name; within "db" the ids run "1", 2, 9, and the "api" record without an id comes
    // first.
    EXPECT_EQ(listed(std::nullopt), (std::vector<std::string>{"api#-", "api#5", "db#\"1\"", "db#2", "db#9"}));
    EXPECT_EQ(targets().back(), "/user-api/vault/secrets");
    // The CONTRACT answer also holds blog's secret, but only records with contractId 10 stay for
    // shop.
    EXPECT_EQ(listed(SecretScope::facet("shop")), (std::vector<std::string>{"db#9"}));
    // A facet without an id keeps the records without a contract id.
    EXPECT_EQ(listed(SecretScope::facet("noid")), (std::vector<std::string>{"db#\"1\""}));

    // An object answer, even one wrapping the list under "items", lists nothing.
    portal_.on_json("GET", "/user-api/vault/secrets", json{{"items", kSecrets}});
    EXPECT_TRUE(listed(std::nullopt).empty());
}

TEST_F(VaultTest, FindingOneSecret) {
    portal_.on_json("GET", "/user-api/vault/secrets/2", {{"id", 2}, {"name", "db"}, {"data", {{"k", 1}}}});
    portal_.on_json("GET", "/user-api/vault/secrets/9", {{"id", 9}, {"name", "db"}, {"fresh", true}});
    portal_.on_json("GET", "/user-api/vault/secrets/77", {{"id", 77}, {"name", "direct"}});
    struct Case {
        ResourceRef ref;
        std::optional<SecretScope> scope;
        const char* outcome;
        std::optional<std::uint64_t> id;
        // A digit-only name is fetched directly by id whatever the scope. Other names are found in
        // the listing and then fetched by id. Without a scope, three matches give BadInput that
        // names each scope; "facet:?" is the record with no contract name. A match without an id
        // gives Other, and not-found messages echo the scope as given.
        const char* last_target;
    } cases[] = {
        {{"77", {}, {}}, SecretScope::facet("shop"), "ok", 77, "/user-api/vault/secrets/77"},
        {{"db", {}, {}}, SecretScope::account(), "ok", 2, "/user-api/vault/secrets/2"},
        {{"db", {}, {}}, SecretScope::facet("shop"), "ok", 9, "/user-api/vault/secrets/9"},
        {{"db", {}, {}},
         std::nullopt,
         "BadInput: secret 'db' exists in 3 scopes (facet:?, account, facet:shop); name one with --account, "
         "-e <environment> or --facet <facet>",
         {},
         "/user-api/vault/secrets"},
        {{"api", {}, {}},
         SecretScope::environment("Prod"),
         "Other: a secret without an id",
         {},
         "/user-api/vault/secrets?scope=ENVIRONMENT&environment=prod"},
        {{"gone", {}, {}}, std::nullopt, "NotFound: secret 'gone' not found", {}, "/user-api/vault/secrets"},
        {{"gone", {}, {}},
         SecretScope::environment("Prod"),
         "NotFound: secret 'gone' not found in env:Prod",
         {},
         "/user-api/vault/secrets?scope=ENVIRONMENT&environment=prod"},
        {{"gone", {}, {}},
         SecretScope::facet("shop"),
         "NotFound: secret 'gone' not found in facet:shop",
         {},
         "/user-api/vault/secrets?scope=CONTRACT"},
    };
    for (const auto& c : cases) {
        portal_.clear_requests();
        auto found = vault_find_secret(client_, c.ref, c.scope);
        EXPECT_EQ(outcome(found), c.outcome) << c.ref.name;
        if (found.ok()) {
            EXPECT_EQ(json_object_id(found.value()), c.id);
        }
        // The last request shows where the lookup ended: the listing on failure, the single-secret
        // GET on success.
        EXPECT_EQ(targets().back(), c.last_target) << c.ref.name;
    }
    // The found secret is the fresh single-secret answer.
    auto fresh = vault_find_secret(client_, {"db", {}, {}}, SecretScope::facet("shop"));
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh.value()["fresh"], true);
}

TEST_F(VaultTest, RevealPostsAnEmptyObjectOnce) {
    struct Case {
        CannedAnswer answer;
        const char* outcome;
    } cases[] = {
        {CannedAnswer::json({{"value", "s3cret"}}), "ok"},
        {CannedAnswer::json({{"value", nullptr}}), "Other: the portal returned no value"},
        {CannedAnswer::json({{"value", 5}}), "Other: the portal returned no value"},
        {CannedAnswer::text("<html>"), "Other: unexpected reveal answer: "},
        {CannedAnswer::json({{"message", "busy"}}, 503), "Unavailable: busy"},
    };
    for (const auto& c : cases) {
        portal_.clear_requests();
        portal_.on("POST", "/user-api/vault/secrets/4/reveal", c.answer);
        auto value = vault_reveal_secret(client_, 4);
        EXPECT_EQ(outcome(value).substr(0, std::string(c.outcome).size()), c.outcome);
        if (value.ok()) {
            EXPECT_EQ(value.value(), "s3cret");
        }
        ASSERT_EQ(portal_.request_count(), 1u);
        EXPECT_EQ(portal_.requests()[0].body, "{}");
    }
}

TEST_F(VaultTest, AuditKeepsThePortalsOrder) {
    portal_.on_json("GET", "/user-api/vault/secrets/4/audit",
                    json::parse(R"([{"action": "REVEAL"}, {"action": "CREATE"}])"));
    auto entries = vault_secret_audit(client_, 4);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries.value().size(), 2u);
    EXPECT_EQ(entries.value()[0]["action"], "REVEAL");

    // An answer that is not an array gives an empty list, not an error.
    portal_.on_json("GET", "/user-api/vault/secrets/4/audit", json{{"entries", 1}});
    auto none = vault_secret_audit(client_, 4);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().empty());
}

TEST_F(VaultTest, OtherKeyVaultCalls) {
    struct Case {
        CannedAnswer answer;
        const char* outcome;
        json value;
    } cases[] = {
        {CannedAnswer::json({{"id", 12}}, 201), "ok", {{"id", 12}}},
        {CannedAnswer::text("", 200, "application/json"), "ok", nullptr},
        {CannedAnswer::text(" \n\t ", 200, "application/json"), "ok", nullptr},
        {CannedAnswer::empty(204), "ok", nullptr},
        {CannedAnswer::text("not json"), "Other: unexpected answer: ", nullptr},
        {CannedAnswer::json({{"message", "taken"}}, 409), "Conflict: taken", nullptr},
    };
    const json body = {{"name", "db"}};
    for (const auto& c : cases) {
        portal_.clear_requests();
        portal_.on("POST", "/user-api/vault/secrets", c.answer);
        auto answer = vault_request_json(client_, "POST", kVaultSecretsPath, &body);
        EXPECT_EQ(outcome(answer).substr(0, std::string(c.outcome).size()), c.outcome);
        if (answer.ok()) {
            EXPECT_EQ(answer.value(), c.value);
        }
        ASSERT_EQ(portal_.request_count(), 1u);
        // The request body is the compact JSON dump of `body`.
        EXPECT_EQ(portal_.requests()[0].body, R"({"name":"db"})");
    }
}

TEST(VaultSecretId, ReadsNumbersAndDigitTextsAndRefusesTheRest) {
    // An id may be a number or a text of digits. A missing, negative, non-digit or null id fails,
    // and the failure carries the given request id.
    EXPECT_EQ(vault_secret_id(json{{"id", 12}}, "rid").value(), 12u);
    EXPECT_EQ(vault_secret_id(json{{"id", "12"}}, "rid").value(), 12u);
    for (const json& record : {json{{"name", "x"}}, json{{"id", -1}}, json{{"id", "x1"}}, json{{"id", nullptr}}}) {
        auto id = vault_secret_id(record, "rid");
        ASSERT_FALSE(id.ok()) << record.dump();
        EXPECT_EQ(outcome(id), "Other: the portal returned a secret without an id");
        EXPECT_EQ(id.error().request_id, "rid");
    }
}

}  // namespace
}  // namespace pelox
