// `diff`, `apply`, `release` and `deploy` against the fake portal where a
// plan could change the wrong object, order a duplicate, never end or show a
// credential: facets found by exact name, a facet resolved once, a target's
// cluster among the K8S contracts, references to another facet, facet types,
// version steps, Helm presets, warnings of deferred objects, URL userinfo in
// plan texts and traces, and the method column of `diff -v`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>

#include "portal_e2e.hpp"
#include "portal_world.hpp"

namespace pelox::testing {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kFacetHead = "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\n";
const std::string kTargetHead = "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\n";

class PlanFaultsE2e : public PortalE2e {
protected:
    TempDir work;
    PortalWorld world;

    PlanFaultsE2e() {
        env["PELOX_TOKEN"] = "nvpat_test";
        env["PELOX_WAIT_INTERVAL_MS"] = "1";
        world.contract(20, "eu", "K8S", {});
    }

    ProcessResult run(const std::vector<std::string>& args, const std::string& manifest = {}) {
        ProcessOptions opts;
        opts.env = env;
        opts.cwd = work.path();
        if (!manifest.empty()) opts.stdin_text = manifest;
        return run_pelox(args, opts);
    }

    // The listings of all contracts (the facet lookups), not the type-filtered ones.
    std::size_t contract_listings() const {
        std::size_t count = 0;
        for (const auto& request : portal.requests_to("GET", "/user-api/contracts/")) {
            if (!query_params(request).count("type")) ++count;
        }
        return count;
    }

    // The contractId of every listing of a facet's children of one kind.
    std::vector<std::string> child_listings(const std::string& word) const {
        std::vector<std::string> ids;
        for (const auto& request : portal.requests_to("GET", "/user-api/facets/" + word)) {
            ids.push_back(query_params(request)["contractId"]);
        }
        return ids;
    }
};

// The error text without its " (request id …)" suffix.
std::string without_request_id(const std::string& err) {
    static const std::regex suffix(" \\(request id [^)]*\\)");
    return std::regex_replace(err, suffix, "");
}

// ---- 1. a manifest facet is found by its exact name, never as an id ----

TEST_F(PlanFaultsE2e, ManifestFacetIsFoundByExactNameNeverAsAnId) {
    world.facet(7, "42", "DOCKER");
    world.contract(42, "other", "VM", {});
    world.target(7, 300, "prod", "web", "eu-20");
    world.install(portal);

    const std::string manifest = kFacetHead +
                                 "metadata: {name: '42'}\n"
                                 "spec: {type: Docker, version: 1.2.3, defaultPlatforms: [linux/amd64]}\n"
                                 "---\n" +
                                 kTargetHead +
                                 "metadata: {name: prod, facet: '42'}\nspec: {cluster: eu, namespace: web}\n";
    auto r = run({"diff", "-f", "-"}, manifest);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Facet/42 (42-7)\n  = no changes\nTarget/42/prod (prod-300)\n  = no changes\n");
    EXPECT_TRUE(portal.requests_to("GET", "/user-api/contracts/42").empty());
    EXPECT_EQ(child_listings("facetenvironment"), std::vector<std::string>{"7"});
    EXPECT_TRUE(portal.writes().empty());
}

TEST_F(PlanFaultsE2e, OnlyNoFacetOfThatNameOrders) {
    const std::string manifest = kFacetHead +
                                 "metadata: {name: shop}\n"
                                 "spec: {type: Docker, images: [{name: web, source: {git: https://g/web}}]}\n";
    struct Row {
        const char* name;
        CannedAnswer listing;
        int exit_code;
    };
    const Row rows[] = {
        {"not found", CannedAnswer::json({{"message", "no such listing"}}, 404), 3},
        {"forbidden", CannedAnswer::json({{"message", "no"}}, 403), 4},
        {"server error", CannedAnswer::json({{"message", "down"}}, 500), 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        portal.reset();
        portal.on("GET", "/user-api/contracts/", row.listing);
        portal.on_json("POST", "/user-api/contracts/quote", {{"allowed", true}, {"quoteId", "q-1"}});
        auto r = run({"diff", "-f", "-"}, manifest);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(portal.writes().empty()) << "ordered although the lookup failed";
    }
}

// ---- 2. a resolved facet is passed down, not looked up again ----

TEST_F(PlanFaultsE2e, TargetOfALikeNamedFacetListsContractsOnce) {
    world.facet(11, "web", "DOCKER")["slug"] = "web-a";
    world.facet(12, "web-a", "DOCKER")["slug"] = "web-b";
    world.target(12, 300, "prod", "web", "eu-20");
    world.install(portal);

    auto r = run({"diff", "-f", "-"},
                 kTargetHead + "metadata: {name: prod, facet: web-a}\nspec: {cluster: eu, namespace: web}\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Target/web-a/prod (prod-300)\n  = no changes\n");
    EXPECT_EQ(contract_listings(), 1u);
    EXPECT_EQ(child_listings("facetenvironment"), std::vector<std::string>{"12"});
}

// The cluster is one K8S contract, looked up with requests of its own: its
// name by the listing of K8S contracts, a name that carries an id by that id.
TEST_F(PlanFaultsE2e, TargetClusterIsLookedUpAmongK8sContracts) {
    world.facet(12, "shop", "DOCKER");
    // Records of other types named like the cluster.
    world.contract(21, "eu", "VM", {});
    world.facet(22, "eu", "DOCKER");
    world.target(12, 300, "prod", "web", "eu-20");
    struct Row {
        std::string cluster;
        std::vector<std::string> lookup;
        std::string err;  // empty: the target is unchanged
    };
    const Row rows[] = {
        {"eu", {"GET /user-api/contracts/?type=K8S"}, ""},
        {"eu-20", {"GET /user-api/contracts/20"}, ""},
        {"20", {"GET /user-api/contracts/20"}, ""},
        {"eu-99",
         {"GET /user-api/contracts/99", "GET /user-api/contracts/?type=K8S"},
         "error: Target/shop/prod: spec.cluster: k8s 'eu-99' not found\n"},
        {"21",
         {"GET /user-api/contracts/21"},
         "error: Target/shop/prod: spec.cluster: 21 is a VM contract, not a k8s\n"},
        {"eu-22",
         {"GET /user-api/contracts/22"},
         "error: Target/shop/prod: spec.cluster: eu-22 is a DOCKER contract, not a k8s\n"},
    };
    for (const bool ignores_type_query : {false, true}) {
        world.ignores_type_query = ignores_type_query;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.cluster + (ignores_type_query ? ", the portal ignoring the type" : ""));
            portal.reset();
            world.install(portal);
            auto r = run({"diff", "-f", "-"}, kTargetHead + "metadata: {name: prod, facet: shop}\nspec: {cluster: '" +
                                                  row.cluster + "', namespace: web}\n");
            std::vector<std::string> expected{"GET /user-api/contracts/"};
            expected.insert(expected.end(), row.lookup.begin(), row.lookup.end());
            if (row.err.empty()) {
                EXPECT_EQ(r.exit_code, 0) << r.err;
                EXPECT_EQ(r.out, "Target/shop/prod (prod-300)\n  = no changes\n");
                expected.push_back("GET /user-api/facets/facetenvironment?contractId=12");
            } else {
                EXPECT_EQ(r.exit_code, 3);
                EXPECT_EQ(without_request_id(r.err), row.err);
            }
            EXPECT_EQ(portal.sent(), expected);
        }
    }
}

TEST_F(PlanFaultsE2e, ReleaseAndDeployListContractsOnce) {
    world.facet(11, "web", "DOCKER")["slug"] = "web-a";
    world.facet(12, "web-a", "DOCKER")["slug"] = "web-b";
    world.build(12, 1187, "1.4.0", "SUCCESS");
    world.build(12, 1190, "1.5.0", "SUCCESS");
    world.release(12, 23, "1.4.0");
    world.target(12, 100, "staging", "web");
    world.install(portal);
    portal.on_json("POST", "/user-api/facets/release/", {{"id", 24}, {"semver", {{"tag", "1.5.0"}}}});
    portal.on_json("POST", "/user-api/facets/deploy/", {{"id", 40}, {"job", {{"status", "INPROGRESS"}}}});

    // "web-b" is the slug of facet 12 (and reads as no id): found once, and
    // its builds and releases are listed by its id.
    auto released = run({"release", "web-b", "--build", "web-b@latest", "-o", "name"});
    ASSERT_EQ(released.exit_code, 0) << released.err;
    EXPECT_EQ(released.out, "release/1.5.0\n");
    EXPECT_EQ(contract_listings(), 1u);
    EXPECT_EQ(child_listings("build"), std::vector<std::string>{"12"});
    EXPECT_EQ(child_listings("release"), std::vector<std::string>{"12"});
    EXPECT_EQ(json::parse(portal.requests_to("POST", "/user-api/facets/release/")[0].body)["contract"]["id"], 12);

    portal.clear_requests();
    auto deployed = run({"deploy", "web-b", "--release", "1.4.0", "--to", "staging", "-o", "name"});
    ASSERT_EQ(deployed.exit_code, 0) << deployed.err;
    EXPECT_EQ(contract_listings(), 1u);
    EXPECT_EQ(child_listings("facetenvironment"), std::vector<std::string>{"12"});
    EXPECT_EQ(child_listings("release"), std::vector<std::string>{"12"});
    const json body = json::parse(portal.requests_to("POST", "/user-api/facets/deploy/")[0].body);
    EXPECT_EQ(body["release"]["id"], 23);
    EXPECT_EQ(body["facetEnvironment"]["id"], 100);
}

// ---- 3. a reference naming another facet fails before any POST ----

TEST_F(PlanFaultsE2e, ReferencesToAnotherFacetFailBeforeAnyPost) {
    world.facet(10, "web", "DOCKER");
    world.facet(11, "shop", "DOCKER");
    world.build(10, 1187, "1.4.0", "SUCCESS");
    world.build(11, 1200, "9.9.9", "SUCCESS");
    world.release(10, 23, "1.4.0");
    world.target(10, 100, "staging", "web");
    world.install(portal);
    portal.on_json("POST", "/user-api/facets/release/", {{"id", 24}});
    portal.on_json("POST", "/user-api/facets/deploy/", {{"id", 40}});

    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const Row rows[] = {
        {{"release", "web", "--build", "shop@latest"},
         "error: build reference 'shop@latest' names facet shop, not web\n"},
        {{"release", "web", "--build", "shop/1200"}, "error: build reference 'shop/1200' names facet shop, not web\n"},
        {{"deploy", "web", "--release", "shop@1.4.0", "--to", "staging"},
         "error: release reference 'shop@1.4.0' names facet shop, not web\n"},
        {{"deploy", "web", "--release", "1.4.0", "--to", "shop/staging"},
         "error: target reference 'shop/staging' names facet shop, not web\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[3]);
        auto r = run(row.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(without_request_id(r.err), row.err);
        EXPECT_TRUE(portal.writes().empty());
    }
    // The facet's own name, slug or id is its own.
    for (const std::string ref : {"web@latest", "web-10@latest", "10@latest"}) {
        SCOPED_TRACE(ref);
        auto r = run({"release", "web", "--build", ref, "-o", "name"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
}

// ---- 4. a facet of another type is never planned as Docker ----

TEST_F(PlanFaultsE2e, FacetTypeMismatchFailsWithNothingPlanned) {
    world.facet(10, "web", "DOCKER");
    world.facet(11, "blog", "WP");
    world.facet(12, "app", "SVELTEKIT");
    world.install(portal);
    struct Row {
        std::string manifest;
        std::string err;
    };
    const Row rows[] = {
        {kFacetHead + "metadata: {name: web}\nspec: {type: SvelteKit, version: 9.0.0}\n",
         "error: Facet/web is a DOCKER facet in the portal, not SvelteKit\n"},
        {kFacetHead + "metadata: {name: blog}\nspec: {type: Docker, defaultPlatforms: [linux/arm64]}\n",
         "error: Facet/blog is a WP facet in the portal, not Docker\n"},
        {kFacetHead + "metadata: {name: app}\nspec: {type: WordPress, wordpress: {subdomain: x}}\n",
         "error: Facet/app is a SVELTEKIT facet in the portal, not WordPress\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.err);
        for (const std::string verb : {"diff", "apply"}) {
            auto r = run({verb, "-f", "-"}, row.manifest);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(without_request_id(r.err), row.err);
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_TRUE(portal.writes().empty());
}

// ---- 5. version steps are counted first ----

TEST_F(PlanFaultsE2e, VersionStepsAreCappedAtOneHundred) {
    world.facet(10, "shop", "DOCKER")["semverCounter"] = {{"major", 1}, {"minor", 4}, {"patch", 2}};
    world.install(portal);
    const auto manifest = [](const std::string& version) {
        return kFacetHead + "metadata: {name: shop}\nspec: {type: Docker, version: '" + version + "'}\n";
    };

    auto hundred = run({"-v", "diff", "-f", "-"}, manifest("1.4.102"));
    EXPECT_EQ(hundred.exit_code, 1) << hundred.err;
    EXPECT_THAT(hundred.out, HasSubstr("  ~ spec.version  1.4.2 \u2192 1.4.102\n"));
    std::size_t steps = 0;
    for (std::size_t at = 0; (at = hundred.out.find("/semver-counter", at)) != std::string::npos; ++at) ++steps;
    EXPECT_EQ(steps, 100u);

    struct Row {
        std::string version;
        std::string err;
    };
    const Row rows[] = {
        {"1.4.103",
         "error: Facet/shop: spec.version 1.4.103 is too far ahead of the portal's 1.4.2; move the counter "
         "in the portal\n"},
        {"1.5.100",
         "error: Facet/shop: spec.version 1.5.100 is too far ahead of the portal's 1.4.2; move the counter "
         "in the portal\n"},
        {"18446744073709551615.0.0",
         "error: Facet/shop: spec.version 18446744073709551615.0.0 is too far ahead of the portal's 1.4.2; move the "
         "counter in the portal\n"},
        {"1.18446744073709551615.18446744073709551615",
         "error: Facet/shop: spec.version 1.18446744073709551615.18446744073709551615 is too far ahead of the "
         "portal's 1.4.2; move the counter in the portal\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        auto r = run({"diff", "-f", "-"}, manifest(row.version));
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(without_request_id(r.err), row.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(portal.writes().empty());
}

// ---- 6. a Helm preset of an existing facet ----

TEST_F(PlanFaultsE2e, HelmPresetWithoutGitPlansNoHelmChangeForAnExistingFacet) {
    world.facet(10, "shop", "DOCKER");
    world.install(portal);
    auto r = run({"diff", "-f", "-"},
                 kFacetHead + "metadata: {name: shop}\nspec: {type: Docker, helmChart: {preset: web-service}}\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Facet/shop (shop-10)\n  = no changes\n");
    EXPECT_EQ(r.err, "");

    // A git URL given next to the preset still plans the chart.
    auto with_git = run({"diff", "-f", "-"}, kFacetHead +
                                                 "metadata: {name: shop}\nspec: {type: Docker, helmChart: "
                                                 "{preset: web-service, git: https://g/chart}}\n");
    EXPECT_EQ(with_git.exit_code, 1) << with_git.err;
    EXPECT_THAT(with_git.out, HasSubstr("  + spec.helmChart  <none> <none> \u2192 https://g/chart <none>\n"));
}

// ---- 7. warnings of objects planned after their facet was ordered ----

TEST_F(PlanFaultsE2e, DeferredObjectsPrintTheirWarnings) {
    auto ordered = std::make_shared<std::atomic<bool>>(false);
    portal.on("GET", "/user-api/contracts/", [ordered](const RecordedRequest& request) {
        json list = json::array({{{"id", 20}, {"name", "eu"}, {"slug", "k8s-eu"}, {"type", "K8S"}}});
        const bool facets_too = !query_params(request).count("type");
        if (*ordered && facets_too)
            list.push_back({{"id", 77}, {"name", "shop"}, {"slug", "shop"}, {"type", "DOCKER"}});
        return CannedAnswer::json(list);
    });
    portal.on_json("POST", "/user-api/contracts/quote",
                   {{"allowed", true}, {"quoteId", "q-9"}, {"price", {{"text", "12 EUR / month"}}}});
    portal.on("POST", "/user-api/contracts", [ordered](const RecordedRequest&) {
        *ordered = true;
        return CannedAnswer::json({{"id", 77}}, 201);
    });
    portal.on_json("GET", "/user-api/facets/facetenvironment", json::array());
    portal.on_json("POST", "/user-api/facets/facetenvironment", {{"id", 300}});
    portal.on_json("PUT", "/user-api/facets/facetenvironment/300/secrets", json::object());
    portal.on_json("GET", "/user-api/vault/secrets", json::array());

    const std::string manifest =
        kFacetHead +
        "metadata: {name: shop}\nspec: {type: Docker, images: [{name: web, source: {git: https://g/w}}]}\n"
        "---\n" +
        kTargetHead +
        "metadata: {name: prod, facet: shop}\nspec:\n  cluster: eu\n  namespace: web\n"
        "  secrets:\n  - {secret: db, plaintextInHelm: true, values: {db.password: {value: password}}}\n";
    auto r = run({"apply", "-f", "-", "--approve-order"}, manifest);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Facet/shop ordered and created\nTarget/shop/prod created\n");
    EXPECT_THAT(r.err, HasSubstr("warning: Target/shop/prod: spec.secrets[db] puts the value of password into Helm "
                                 "values in plaintext (plaintextInHelm); every release revision keeps it\n"));
}

// ---- 8. URL userinfo in plan texts and traces ----

TEST_F(PlanFaultsE2e, UrlUserinfoIsRedactedInPlanTextsAndTracesButSent) {
    world.facet(10, "shop", "DOCKER");
    world.install(portal);
    portal.on_json("POST", "/user-api/contracts/10/docker-images", {{"id", 1}});
    const std::string manifest =
        kFacetHead +
        "metadata: {name: shop}\nspec:\n  type: Docker\n"
        "  images: [{name: web, source: {git: 'https://bot:tok3n-Qz8@git.example/web.git'}}]\n";

    auto diff = run({"diff", "-f", "-"}, manifest);
    EXPECT_EQ(diff.exit_code, 1) << diff.err;
    EXPECT_EQ(diff.out,
              "Facet/shop (shop-10)\n  + spec.images[web]  https://[REDACTED]@git.example/web.git . Dockerfile\n");

    auto applied = run({"-vvv", "apply", "-f", "-"}, manifest);
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_THAT(applied.err, HasSubstr("https://[REDACTED]@git.example/web.git"));
    EXPECT_THAT(applied.out + applied.err, Not(HasSubstr("tok3n")));
    const auto sent = portal.requests_to("POST", "/user-api/contracts/10/docker-images");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json::parse(sent[0].body)["buildContextRef"]["repositoryUrl"],
              "https://bot:tok3n-Qz8@git.example/web.git");
}

// ---- 9. the method column of diff -v ----

TEST_F(PlanFaultsE2e, DiffVerboseKeepsASpaceAfterEveryMethod) {
    world.secret(31, "db", "CLIENT");
    world.install(portal);
    auto r = run({"-v", "diff", "-f", "-"},
                 "apiVersion: vault.nortavel.dev/v1alpha1\nkind: Secret\nmetadata: {name: db}\n"
                 "spec: {type: Password, value: {generate: true}, rotation: 90d}\n");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\n      PATCH /user-api/vault/secrets/31\n"));
    EXPECT_TRUE(portal.writes().empty());
}

}  // namespace
}  // namespace pelox::testing
