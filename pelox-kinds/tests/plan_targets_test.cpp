// Planning targets and their bindings against the fake portal.
#include <gtest/gtest.h>

#include "plan_bindings.hpp"
#include "plan_targets.hpp"
#include "plan_test_support.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;
using testing::CannedAnswer;
using testing::group_text;
using testing::outcome;

// Names join the two parts with "-", lower-case them and turn runs of other characters into one
// "-".
TEST(PlanReleaseName, Derivation) {
    EXPECT_EQ(plan_release_name("Web Shop", "Prod/EU"), "web-shop-prod-eu");
    // Neither part has a letter or digit, so nothing is left and the fixed fallback "target" is
    // returned.
    EXPECT_EQ(plan_release_name("---", "!!!"), "target");
    // The non-ASCII letter leaves no leading dash, so the name starts at "rger".
    EXPECT_EQ(plan_release_name("Ärger", "x"), "rger-x");
    // The joined name is cut to 53 characters: 50 a's plus "-" plus "bc". The rest of "bcdefghij"
    // is dropped.
    EXPECT_EQ(plan_release_name(std::string(50, 'a'), "bcdefghij"), std::string(50, 'a') + "-bc");
    // A cut that leaves a "-" at the end drops it.
    EXPECT_EQ(plan_release_name(std::string(52, 'a'), "bcd"), std::string(52, 'a'));
}

// Every manifest in this file starts with this header: target "prod" of facet "shop". Each test
// appends its own `spec:` block.
const std::string kTarget =
    "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\nmetadata: {name: prod, facet: shop}\n";

// Fixture whose contracts listing holds both the facet "shop" (id 7, DOCKER) and the cluster "eu"
// (slug k8s-eu, id 20, K8S).
class PlanTargetTest : public testing::PlanTest {
protected:
    void SetUp() override {
        // A single contracts answer serves both lookups. The spec's `cluster: eu` resolves by name
        // to slug k8s-eu and id 20, and the facet shop resolves to id 7.
        portal_.on_json("GET", "/user-api/contracts/", json::parse(R"([
            {"id": 7, "name": "shop", "slug": "web-shop", "type": "DOCKER"},
            {"id": 20, "name": "eu", "slug": "k8s-eu", "type": "K8S"}])"));
        // With an empty target listing, every plan starts as a create unless a test installs
        // targets.
        targets(json::array());
    }
    void targets(const json& list) {
        // The listing is answered only for the query contractId=7, the id SetUp gave facet shop.
        on_query("/user-api/facets/facetenvironment", {{"contractId=7", CannedAnswer::json(list)}});
    }
    // Id 100 is the id of the existing target in the later tests.
    void bindings(const json& list) { portal_.on_json("GET", "/user-api/facets/facetenvironment/100/secrets", list); }
};

TEST_F(PlanTargetTest, NewTargetWithBindings) {
    // `db` is given as a bare secret name. `tls` is given as a name plus environment. `name`
    // renames the binding to tls-cert, and `plaintextInHelm` is set so that a warning is expected.
    const auto group = plan(kTarget + R"(spec:
  cluster: eu
  namespace: web
  values: {git: https://g/values, files: [a.yaml]}
  secrets:
    - secret: db
      env: all
    - secret: {name: tls, environment: prod}
      name: tls-cert
      mount: /etc/tls
      values: {"api.key": {value: token}}
      plaintextInHelm: true
)");
    ASSERT_EQ(outcome(group), "ok");
    // The release shop-prod comes from facet and target name. The bindings PUT path carries
    // `{created}` in place of an id, because the target does not exist yet.
    EXPECT_EQ(group_text(group.value()),
              "+ : create (cluster k8s-eu, namespace web, release shop-prod), secrets: db, tls-cert\n"
              "  POST /user-api/facets/facetenvironment\n"
              "  PUT /user-api/facets/facetenvironment/{created}/secrets {bindings: [db, tls-cert]}\n"
              "warning: Target/shop/prod: spec.secrets[tls-cert] puts the value of token into Helm values in "
              "plaintext (plaintextInHelm); every release revision keeps it\n");
    const auto& calls = group.value().changes[0].calls;
    // The slug is the derived release name. `values.git` and `values.files` become
    // valuesRepository and valuesFiles, and both contract ids and types come from the contracts
    // listing.
    EXPECT_EQ(calls[0].body, json::parse(R"({"name": "prod", "slug": "shop-prod", "namespace": "web",
        "valuesRepository": "https://g/values", "valuesFiles": ["a.yaml"],
        "contract": {"id": 7, "type": "DOCKER"}, "contractK8S": {"id": 20, "type": "K8S"}})"));
    // A bare secret yields only secretName. The object form adds secretScope ENVIRONMENT and the
    // environment, and the other spec keys pass through under the same names.
    EXPECT_EQ(calls[1].body, json::parse(R"([{"secretName": "db", "env": "all"},
        {"secretName": "tls", "secretScope": "ENVIRONMENT", "environment": "prod", "name": "tls-cert",
         "mount": "/etc/tls", "values": {"api.key": {"value": "token"}}, "plaintextInHelm": true}])"));
    // Planning only records calls; nothing is written to the fake portal.
    EXPECT_TRUE(portal_.writes().empty());
}

TEST_F(PlanTargetTest, ExistingTargetAndErrors) {
    const json existing = json::parse(R"([{"id": 100, "name": "prod", "slug": "shop-prod", "namespace": "web",
        "contractK8S": {"slug": "k8s-eu"}, "valuesRepository": "g", "valuesFiles": ["a.yaml"]}])");
    // Each row sets the targets answer and a spec. `text` is checked only when `result` is "ok".
    struct Row {
        json targets;
        std::string spec;
        std::string result;
        std::string text;
    };
    // Rows, in order: no difference; namespace and values changed, where file order counts;
    // release rename refused; slug-less target, where no release compare happens and a warning is
    // given; target without id; unknown cluster; secret of another facet.
    const std::vector<Row> rows{
        {existing, "{cluster: eu, namespace: web}", "ok", ""},
        {existing, "{cluster: eu, namespace: api, values: {git: h, files: [b.yaml, a.yaml]}}", "ok",
         "~ spec: namespace web \u2192 api, values.git g \u2192 h, values.files [a.yaml] \u2192 [b.yaml, a.yaml]\n"
         "  PUT /user-api/facets/facetenvironment/100\n"},
        {existing, "{cluster: eu, release: other}",
         "Conflict: Target/shop/prod: the release is shop-prod; a target's Helm release name cannot be changed", ""},
        {json::parse(R"([{"id": 100, "name": "prod", "contractK8S": {"slug": "k8s-old"}}])"),
         "{cluster: eu, release: other}", "ok",
         "~ spec: cluster k8s-old \u2192 k8s-eu\n  PUT /user-api/facets/facetenvironment/100\n"
         "warning: Target/shop/prod: the target has no slug, which its deploys use as the Helm release name, so they "
         "fail; a portal update gives it one, or recreate the target\n"},
        {json::parse(R"([{"name": "prod"}])"), "{cluster: eu}", "Other: the target has no id", ""},
        {existing, "{cluster: nowhere}", "NotFound: Target/shop/prod: spec.cluster: k8s 'nowhere' not found", ""},
        {existing, "{cluster: eu, secrets: [{secret: {name: s, facet: other}}]}",
         "BadInput: Target/shop/prod: spec.secrets: 's' is a secret of facet other; a facet's secret binds only to "
         "that facet's targets",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        // Each row replaces the listing, so no row depends on the one before it.
        targets(row.targets);
        const auto group = plan(kTarget + "spec: " + row.spec + "\n");
        ASSERT_EQ(outcome(group), row.result);
        if (group.ok()) {
            EXPECT_EQ(group_text(group.value()), row.text);
        }
    }
    targets(existing);
    const auto group = plan(kTarget + "spec: {cluster: eu, namespace: api}\n");
    // The group is labelled with the existing target's slug.
    EXPECT_EQ(group.value().portal_label, "shop-prod");
    // The update body has no slug or facet contract. It keeps the portal's values because the spec
    // names none, and it carries the resolved cluster.
    EXPECT_EQ(group.value().changes[0].calls[0].body, json::parse(R"({"name": "prod", "namespace": "api",
        "valuesRepository": "g", "valuesFiles": ["a.yaml"], "contractK8S": {"id": 20, "type": "K8S"}})"));

    // Facet "gone" is not in the contracts listing, so planning fails with NotFound.
    const auto missing = plan(
        "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\n"
        "metadata: {name: prod, facet: gone}\nspec: {cluster: eu}\n");
    EXPECT_EQ(outcome(missing), "NotFound: Target/gone/prod: facet 'gone' does not exist");
}

TEST_F(PlanTargetTest, BindingsComparedWithThePortal) {
    // The slug and cluster match the specs below, so only the secrets can produce a change.
    targets(json::parse(R"([{"id": 100, "name": "prod", "slug": "shop-prod", "contractK8S": {"slug": "k8s-eu"}}])"));
    struct Row {
        json portal;
        std::string secrets;
        std::string text;
    };
    // Rows: equal bindings; mounts equal after trimming spaces and the trailing slash; a binding
    // named db pointing at another secret; an added api; a portal entry without a name shown as
    // "?"; a scope that differs (CONTRACT against environment); a removal.
    const std::vector<Row> rows{
        {json::parse(R"([{"name": "db", "secretName": "db", "type": "K8S_SECRET", "env": "all"}])"), "[{secret: db}]",
         ""},
        {json::parse(R"([{"name": "db", "secretName": "db", "type": "K8S_SECRET", "env": "all",
                          "mount": " /etc/db/ "}])"),
         "[{secret: db, mount: /etc/db}]", ""},
        // Without a portal env the chart values decide: the default env gives envFrom, unless the chart is
        // the target's own.
        {json::parse(R"([{"name": "db", "secretName": "db", "type": "K8S_SECRET"}])"), "[{secret: db}]",
         "~ spec.secrets: change db\n"},
        {json::parse(R"([{"name": "db", "secretName": "db", "type": "K8S_SECRET", "chart": "own"}])"), "[{secret: db}]",
         ""},
        {json::parse(R"([{"name": "db", "secretName": "db", "type": "PASSWORD", "env": "none",
                          "plaintextInHelm": true}])"),
         "[{secret: db, env: none}]", "~ spec.secrets: change db\n"},
        {json::parse(R"([{"name": "db", "secretName": "other"}, {"secretName": "x"}])"),
         "[{secret: db}, {secret: api}]", "~ spec.secrets: change db; add api (api); remove ?\n"},
        {json::parse(R"([{"name": "db", "secretName": "db", "secretScope": "CONTRACT", "type": "K8S_SECRET",
                          "env": "all"}])"),
         "[{secret: {name: db, environment: prod}}]", "~ spec.secrets: change db\n"},
        {json::parse(R"([{"name": "old", "secretName": "old"}])"), "[]", "~ spec.secrets: remove old\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.secrets);
        bindings(row.portal);
        const auto group = plan(kTarget + "spec: {cluster: eu, secrets: " + row.secrets + "}\n");
        ASSERT_EQ(outcome(group), "ok");
        std::string text;
        // Only change lines are rebuilt here; calls and warnings are left out of the text.
        for (const auto& change : group.value().changes)
            text += std::string(1, change.sign) + " " + change.label + ": " + change.detail + "\n";
        EXPECT_EQ(text, row.text);
    }
    // An empty list replaces the bindings with an empty array.
    bindings(json::parse(R"([{"name": "old", "secretName": "old"}])"));
    const auto group = plan(kTarget + "spec: {cluster: eu, secrets: []}\n");
    // The unchanged target gives no update, so the first change is the bindings PUT.
    EXPECT_EQ(group.value().changes[0].calls[0].body, json::array());
    EXPECT_EQ(group.value().changes[0].calls[0].path, "/user-api/facets/facetenvironment/100/secrets");
}

TEST(HelmValues, EffectiveValues) {
    // The lambda prints the computed Helm values, or "conflict" when the function returns none.
    const auto values = [](json env, std::optional<std::string> mount, json v, std::string type, bool defaults) {
        const auto out = vault_binding_to_helm_values(env, mount, v, type, defaults);
        return out ? out->dump() : std::string("conflict");
    };
    // A K8S_SECRET with chart defaults maps to envFrom. Without defaults it maps to nothing.
    EXPECT_EQ(values(nullptr, std::nullopt, json::object(), "K8S_SECRET", true), R"({"envFrom[]":"envFrom"})");
    EXPECT_EQ(values(nullptr, std::nullopt, json::object(), "K8S_SECRET", false), "{}");
    EXPECT_EQ(values(nullptr, std::nullopt, json::object(), "DOCKER_REGISTRY", true),
              R"({"imagePullSecrets[]":"pullSecret"})");
    // An env map becomes an extraEnv entry. The mount "/m/" loses its trailing slash and brings a
    // matching extraVolumes entry.
    EXPECT_EQ(values({{"A", "a"}}, std::string("/m/"), json::object(), "PASSWORD", false),
              R"({"extraEnv[]":{"env":{"A":"a"}},"extraVolumeMounts[]":{"mount":"/m"},"extraVolumes[]":"volume"})");
    // Explicit values under the same key merge with the env map when the keys differ.
    EXPECT_EQ(values({{"A", "a"}}, std::nullopt, {{"extraEnv[]", {{"env", {{"B", "b"}}}}}}, "PASSWORD", false),
              R"({"extraEnv[]":{"env":{"A":"a","B":"b"}}})");
    // Key A has two different values, so the result is a conflict.
    EXPECT_EQ(values({{"A", "a"}}, std::nullopt, {{"extraEnv[]", {{"env", {{"A", "z"}}}}}}, "PASSWORD", false),
              "conflict");
    EXPECT_EQ(values("all", std::nullopt, {{"envFrom[]", "volume"}}, "PASSWORD", false), "conflict");
}

}  // namespace
}  // namespace pelox
