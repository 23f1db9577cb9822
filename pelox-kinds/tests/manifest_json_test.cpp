/*
 * Checks the JSON encoding of manifest records and the Helm plaintext warnings. Artifact exports
 * leave out a kind they do not have instead of writing null. Each value-reference form encodes
 * either as a bare string or as an object with one key. A warning is raised for each binding that
 * puts plain values into Helm values.
 */
#include <gtest/gtest.h>

#include "manifest_json.hpp"

using namespace pelox;
using nlohmann::json;

TEST(ManifestJson, ArtifactExportsLeaveOutAbsentKind) {
    // The first export's kind is std::nullopt, so its expected object has only name, stage and
    // path. The second export keeps "kind":"dir".
    std::vector<ArtifactExport> exports = {{"web", "build", "/out", std::nullopt}, {"api", "dist", "/a", "dir"}};
    EXPECT_EQ(artifact_exports_to_json(exports), json::parse(R"([{"name":"web","stage":"build","path":"/out"},
                              {"name":"api","stage":"dist","path":"/a","kind":"dir"}])"));
}

TEST(ManifestJson, ValueRefForms) {
    // Only the bare-string form encodes as a JSON string. Each other form becomes an object whose
    // single key is its field name.
    EXPECT_EQ(value_ref_to_json(ValueRefSpec{std::string("secretName")}), json("secretName"));
    EXPECT_EQ(value_ref_to_json(ValueRefSpec{KeyRefSpec{"password"}}), json::parse(R"({"key":"password"})"));
    EXPECT_EQ(value_ref_to_json(ValueRefSpec{EnvRefSpec{{{"DB_PASS", "password"}}}}),
              json::parse(R"({"env":{"DB_PASS":"password"}})"));
    EXPECT_EQ(value_ref_to_json(ValueRefSpec{MountRefSpec{"/etc/db"}}), json::parse(R"({"mount":"/etc/db"})"));
    EXPECT_EQ(value_ref_to_json(ValueRefSpec{PlainRefSpec{"token"}}), json::parse(R"({"value":"token"})"));
}

TEST(ManifestJson, PlaintextInHelmWarnings) {
    BindingSpec plain;
    plain.secret = ScopedSecretRef{"db", "prod", std::nullopt, std::nullopt};
    plain.values = std::map<std::string, ValueRefSpec>{
        {"a.pass", PlainRefSpec{"password"}}, {"b.user", PlainRefSpec{"user"}}, {"c", KeyRefSpec{"x"}}};
    BindingSpec named = plain;
    named.name = "db-binding";
    BindingSpec none;
    none.secret = std::string("other");
    none.values = std::map<std::string, ValueRefSpec>{{"x", std::string("secretName")}};

    // Bindings go in the order plain, none, named. The none binding has only a secretName string
    // reference, so it raises nothing and two warnings remain. The first warning lists the plain
    // values password and user in map-key order (a.pass before b.user) and skips the KeyRefSpec
    // under "c".
    auto warnings = plaintext_in_helm_warnings("shop/web", {plain, none, named});
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0],
              "shop/web: spec.secrets[db] puts the value of password, user into Helm values in plaintext "
              "(plaintextInHelm); every release revision keeps it");
    // A binding without a name is identified by its secret's name, db. Once named, it is
    // identified by that name instead.
    EXPECT_NE(warnings[1].find("spec.secrets[db-binding]"), std::string::npos);
}
