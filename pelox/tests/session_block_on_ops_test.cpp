// The named steps run their operation on a fresh runtime and hand back its
// value, or the portal's failure as a command error.
#include <gtest/gtest.h>

#include "fake_portal.hpp"
#include "portal/session_block_on_ops.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;
using testing::CannedAnswer;
using testing::FakePortal;

// Every answer is registered on the fake portal before the client is built against portal.url(),
// and each step is then checked against those canned answers.
TEST(SessionBlockOnOps, StepsRunTheirOperations) {
    FakePortal portal;
    portal.on_json("GET", "/user-api/environments/", json::parse(R"([{"id": 3, "name": "Prod", "slug": "prod"}])"));
    portal.on_json("GET", "/user-api/vault/secrets/2", {{"id", 2}, {"name", "db"}});
    portal.on_json("GET", "/user-api/vault/secrets/2/audit", json::parse(R"([{"action": "REVEAL"}])"));
    portal.on_json("GET", "/user-api/facets/facetenvironment/5/secrets", json::parse(R"([{"secretId": 2}])"));
    portal.on("PUT", "/user-api/facets/facetenvironment/5/secrets", CannedAnswer::empty(204));
    portal.on_json("POST", "/user-api/vault/secrets", {{"id", 8}}, 201);
    auto built = build_portal_client(0, portal.url(), std::nullopt);
    ASSERT_TRUE(built.ok());
    const PortalClient& client = built.value();

    // The environment flag passes straight into options.environment, which the list step is given.
    const ScopeOptions options = scope_options_of(SecretScopeFlags{std::string("prod"), std::nullopt, false});
    EXPECT_EQ(options.environment, "prod");

    auto listed = session_block_on_list(client, *find_kind_row("environments"), options);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().size(), 1u);

    // "prod" is looked up among the listed environments by slug, and the match comes back as an
    // object of kind Environment.
    auto resolved = session_block_on_resolve(client, *find_kind_row("env"), ResourceRef{"prod", {}, {}}, {});
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value()["kind"], "Environment");

    // "dev" has no entry, so the step returns NotFound, and the message carries the portal's
    // request id.
    auto missing = session_block_on_resolve(client, *find_kind_row("env"), ResourceRef{"dev", {}, {}}, {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message.rfind("environment 'dev' not found (request id ", 0), 0u);
    EXPECT_EQ(missing.error().exit_code, ExitCode::NotFound);

    auto secret = session_block_on_find_secret(client, ResourceRef{"2", {}, {}}, std::nullopt);
    ASSERT_TRUE(secret.ok());
    EXPECT_EQ(secret.value()["name"], "db");

    // The step reads the /audit path of secret 2, whose canned list has one entry.
    auto audit = session_block_on_secret_audit(client, 2, CallArea::KeyVault);
    ASSERT_TRUE(audit.ok());
    EXPECT_EQ(audit.value().size(), 1u);

    // The POST gets the canned 201 answer, and its body comes back as the value.
    auto created = session_block_on_vault_call(client, "POST", kVaultSecretsPath, json{{"name", "x"}});
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.value()["id"], 8);

    auto read = session_block_on_read_bindings(client, 5);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().size(), 1u);

    // An empty list is sent as the PUT body "[]".
    auto written = session_block_on_write_bindings(client, 5, {});
    ASSERT_TRUE(written.ok());
    EXPECT_FALSE(written.value().has_value());  // 204: no list in the answer
    EXPECT_EQ(portal.requests_to("PUT", "/user-api/facets/facetenvironment/5/secrets").at(0).body, "[]");
}

}  // namespace
}  // namespace pelox
