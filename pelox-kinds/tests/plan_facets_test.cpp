// Planning environments, existing facets and facet orders against the fake
// portal.
#include <gtest/gtest.h>

#include <limits>

#include "plan_facets.hpp"
#include "plan_test_support.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;
using testing::CannedAnswer;
using testing::group_text;
using testing::outcome;

// kEnv has no metadata, so each row adds its own name. kFacet names "shop", which serve_facet also
// uses.
const std::string kEnv = "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\n";
const std::string kFacet = "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {name: shop}\n";

class PlanEnvironmentTest : public testing::PlanTest {};

// "dev" matches by name. "stage" matches the "Staging" entry by slug. "twice" matches three
// entries: one by slug and two by name. The error lists "twice, b", the slugs of the two matches
// that have one. portal_label is the matched entry's slug.
TEST_F(PlanEnvironmentTest, MatchesByNameOrSlugOnce) {
    portal_.on_json("GET", "/user-api/environments/", json::parse(R"([{"name": "dev", "slug": "dev", "vlanName": "v1"},
                                    {"name": "Staging", "slug": "stage"},
                                    {"name": "a", "slug": "twice"}, {"name": "twice", "slug": "b"},
                                    {"name": "twice"}])"));
    struct Row {
        std::string yaml;
        // Either "ok" or the error kind and message as outcome() renders it.
        std::string result;  // outcome
        std::string text;
        std::optional<std::string> label;
    };
    const std::vector<Row> rows{
        {kEnv + "metadata: {name: dev}\nspec: {vlan: v1}\n", "ok", "", "dev"},
        {kEnv + "metadata: {name: dev}\nspec: {vlan: v2}\n", "ok",
         "warning: Environment/dev: spec.vlan is assigned by the portal; 'v2' is ignored\n", "dev"},
        {kEnv + "metadata: {name: stage}\n", "ok", "", "stage"},
        {kEnv + "metadata: {name: new}\n", "ok", "+ : create\n  POST /user-api/environments/\n", std::nullopt},
        {kEnv + "metadata: {name: twice}\n",
         "BadInput: Environment/twice: the name matches 3 environments (twice, b); names must be unique (D5)", "",
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.yaml);
        const auto group = plan(row.yaml);
        ASSERT_EQ(outcome(group), row.result);
        if (!group.ok()) continue;
        EXPECT_EQ(group_text(group.value()), row.text);
        EXPECT_EQ(group.value().portal_label, row.label);
    }
    // The create body carries only the name.
    const auto created = plan(kEnv + "metadata: {name: new}\n");
    EXPECT_EQ(created.value().changes[0].calls[0].body, json({{"name", "new"}}));
    // Planning reads the portal but sends no writes.
    EXPECT_TRUE(portal_.writes().empty());
}

// Each call moves one component by one and sends the version it expects to find. From 1.4.2 to
// 2.1.0: the major step gives 2.0.0 because it resets minor and patch, then one minor step gives
// 2.1.0. A patch gap of three takes three calls, and equal versions take none.
TEST(PlanVersionSteps, SingleIncrements) {
    const auto texts = [](SemverTriple from, SemverTriple to) {
        std::string out;
        for (const auto& call : plan_version_steps(from, to, "/f")) out += *call.text + ";";
        return out;
    };
    EXPECT_EQ(texts({1, 4, 2}, {2, 1, 0}), "{component: major, expected: 1.4.2};{component: minor, expected: 2.0.0};");
    EXPECT_EQ(texts({1, 4, 2}, {1, 4, 5}),
              "{component: patch, expected: 1.4.2};{component: patch, expected: 1.4.3};"
              "{component: patch, expected: 1.4.4};");
    EXPECT_EQ(texts({0, 0, 0}, {2, 0, 0}), "{component: major, expected: 0.0.0};{component: major, expected: 1.0.0};");
    EXPECT_EQ(texts({1, 0, 0}, {1, 0, 0}), "");
    // "/semver-counter" is appended to the given base path. The body holds the component, a delta
    // of 1, and the expected version as an object.
    const auto calls = plan_version_steps({1, 4, 2}, {2, 0, 0}, "/user-api/contracts/7");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "/user-api/contracts/7/semver-counter");
    EXPECT_EQ(calls[0].body, json::parse(R"({"component": "major", "delta": 1,
                                             "expected": {"major": 1, "minor": 4, "patch": 2}})"));
}

// The count must agree with the steps, including backward walks, so callers can size a walk
// without building it.
TEST(PlanVersionSteps, CountMatchesTheStepsWithoutMakingThem) {
    const std::pair<SemverTriple, SemverTriple> walks[] = {
        {{1, 4, 2}, {2, 1, 0}}, {{1, 4, 2}, {1, 4, 102}}, {{0, 0, 1}, {3, 2, 1}},
        {{1, 4, 2}, {1, 4, 2}}, {{2, 0, 0}, {1, 9, 9}},   {{1, 5, 0}, {1, 4, 9}},
    };
    for (const auto& [from, to] : walks) {
        EXPECT_EQ(plan_version_step_count(from, to), plan_version_steps(from, to, "/f").size());
    }
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    // From 1.4.2 to max.0.0: max-1 major steps, with minor and patch already 0 after the last one.
    EXPECT_EQ(plan_version_step_count({1, 4, 2}, {kMost, 0, 0}), kMost - 1);
    // Max major steps plus max minor plus max patch would exceed uint64, yet the count is max. The
    // sum stops at the largest value instead of wrapping, as in the next line too.
    EXPECT_EQ(plan_version_step_count({0, 0, 1}, {kMost, kMost, kMost}), kMost);
    EXPECT_EQ(plan_version_step_count({1, 0, 0}, {1, kMost, kMost}), kMost);
}

class PlanFacetTest : public testing::PlanTest {
protected:
    // Forces name "shop" and id 7 so the listing matches kFacet and the planned paths contain
    // /contracts/7. DOCKER is the default type unless a row sets one.
    void serve_facet(json facet) {
        facet["name"] = "shop";
        facet["id"] = 7;
        if (!facet.contains("type")) facet["type"] = "DOCKER";
        portal_.on_json("GET", "/user-api/contracts/", json::array({facet}));
    }
};

TEST_F(PlanFacetTest, ExistingDockerFacetFieldByField) {
    // The portal's platforms hold a non-string 3, and the manifest's list is " amd64", arm64,
    // amd64. The expected text has no defaultPlatforms line, so these compare equal. "same"
    // matches the portal field by field. "old" is only in the portal.
    serve_facet(json::parse(R"({
        "slug": "shop-1", "defaultPlatforms": ["arm64", "amd64", 3],
        "dockerList": [
            {"imageName": "web", "buildContextRef": {"id": 55, "repositoryUrl": "https://g/web"},
             "artifactExports": [{"name": "a", "stage": "s", "path": "/p"}]},
            {"imageName": "same", "buildContextRef": {"repositoryUrl": "g", "repositoryPath": "."},
             "dockerfilePath": "Dockerfile"},
            {"imageName": "old"}],
        "helmChartContext": {"chartRepository": {"id": 9, "repositoryUrl": "https://g/chart", "repositoryPath": "c"}},
        "semverCounter": {"major": 1, "minor": 4, "patch": 2}})"));
    const auto group = plan(kFacet + R"(spec:
  type: Docker
  defaultPlatforms: [" amd64", arm64, amd64]
  images:
    - name: web
      artifactExports: [{name: a, stage: s, path: /p}]
    - name: same
      source: {git: g}
    - name: api
      source: {git: https://g/api, path: svc}
  helmChart: {path: charts/shop}
  version: 2.1.0
)");
    ASSERT_EQ(outcome(group), "ok");
    EXPECT_EQ(group.value().portal_label, "shop-1");
    // Image "web" omits its source, so it keeps the portal URL and fills the defaults "." and
    // "Dockerfile". The helm chart keeps the portal URL and changes only its path. Changes come in
    // image, chart, version order, and warnings come last.
    EXPECT_EQ(
        group_text(group.value()),
        "~ spec.images[web]: source.path <none> \u2192 ., dockerfile <none> \u2192 Dockerfile\n"
        "  PUT /user-api/contracts/7/docker-images/web\n"
        "+ spec.images[api]: https://g/api svc Dockerfile\n"
        "  POST /user-api/contracts/7/docker-images\n"
        "~ spec.helmChart: https://g/chart c \u2192 https://g/chart charts/shop\n"
        "  PUT /user-api/contracts/7/facet-helm-chart\n"
        "~ spec.version: 1.4.2 \u2192 2.1.0\n"
        "  POST /user-api/contracts/7/semver-counter {component: major, expected: 1.4.2}\n"
        "  POST /user-api/contracts/7/semver-counter {component: minor, expected: 2.0.0}\n"
        "warning: Facet/shop: spec.images[old] exists in the portal but not in the manifest; apply never deletes\n");
    const auto& changes = group.value().changes;
    // The portal's context id 55 is kept. An export without a kind is sent with "kind": null.
    EXPECT_EQ(changes[0].calls[0].body, json::parse(R"({"imageName": "web", "dockerfilePath": "Dockerfile",
        "buildContextRef": {"repositoryUrl": "https://g/web", "repositoryPath": ".", "id": 55},
        "artifactExports": [{"name": "a", "stage": "s", "path": "/p", "kind": null}]})"));
    // A new image has no context id to carry over.
    EXPECT_EQ(changes[1].calls[0].body["buildContextRef"], json::parse(R"({"repositoryUrl": "https://g/api",
        "repositoryPath": "svc"})"));
    // The chart repository id 9 and URL come from the portal. Only repositoryPath comes from the
    // manifest.
    EXPECT_EQ(changes[2].calls[0].body, json::parse(R"({"chartRepository": {"id": 9, "repositoryUrl": "https://g/chart",
                                                  "repositoryPath": "charts/shop"}})"));
    EXPECT_TRUE(portal_.writes().empty());
}

// Each row re-serves the facet with its own portal JSON. A spec's error means no plan text is
// checked.
TEST_F(PlanFacetTest, ExistingFacetCasesAndErrors) {
    struct Row {
        json portal;
        std::string spec;
        std::string result;
        std::string text;
    };
    // A subdomain that differs only by surrounding spaces matches. A different one is a Conflict,
    // and "?" stands in when the portal has no wp part. An existing SvelteKit facet only warns. A
    // type mismatch is BadInput. A chart needs git only when the portal has none. A version behind
    // the portal warns, and an equal one plans nothing. An empty export list matches a portal
    // image with none.
    const std::vector<Row> rows{
        {json::parse(R"({"type": "WP", "wp": {"ispSubdomain": "blog"}})"),
         "{type: WordPress, wordpress: {subdomain: ' blog '}}", "ok", ""},
        {json::parse(R"({"type": "WP", "wp": {"ispSubdomain": "blog"}})"),
         "{type: WordPress, wordpress: {subdomain: x}}",
         "Conflict: Facet/shop: the site is blog; a WordPress facet's subdomain cannot be changed", ""},
        {json::parse(R"({"type": "WP"})"), "{type: WordPress, wordpress: {subdomain: x}}",
         "Conflict: Facet/shop: the site is ?; a WordPress facet's subdomain cannot be changed", ""},
        {json::parse(R"({"type": "SVELTEKIT"})"), "{type: SvelteKit, version: 9.0.0}", "ok",
         "warning: Facet/shop: apply creates SvelteKit facets but does not change existing ones yet; change it in "
         "the portal\n"},
        {json::parse(R"({"type": "WP"})"), "{type: Docker}",
         "BadInput: Facet/shop is a WP facet in the portal, not Docker", ""},
        {json::parse(R"({"defaultPlatforms": ["amd64"]})"), "{type: Docker, defaultPlatforms: [arm64]}", "ok",
         "~ spec.defaultPlatforms: [amd64] \u2192 [arm64]\n  PUT /user-api/contracts/7/facet-default-platforms\n"},
        {json::parse(R"({"dockerList": [{"imageName": "x"}]})"), "{type: Docker, images: [{name: y}]}",
         "BadInput: spec.images[y]: source.git is required for a new image", ""},
        {json::object(), "{type: Docker, helmChart: {path: c}}", "BadInput: Facet/shop: spec.helmChart.git is required",
         ""},
        {json::object(), "{type: Docker, helmChart: {git: g}}", "ok",
         "+ spec.helmChart: <none> <none> \u2192 g <none>\n  PUT /user-api/contracts/7/facet-helm-chart\n"},
        {json::parse(R"({"semverCounter": {"major": 3}})"), "{type: Docker, version: 2.9.9}", "ok",
         "warning: Facet/shop: spec.version 2.9.9 is behind the portal's 3.0.0; apply only moves it forward\n"},
        {json::parse(R"({"semverCounter": {"major": 3}})"), "{type: Docker, version: 3.0.0}", "ok", ""},
        {json::parse(R"({"dockerList": [{"imageName": "x", "dockerfilePath": "Dockerfile",
                         "buildContextRef": {"repositoryUrl": "g", "repositoryPath": "."}}]})"),
         "{type: Docker, images: [{name: x, source: {git: g}, artifactExports: []}]}", "ok", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        serve_facet(row.portal);
        const auto group = plan(kFacet + "spec: " + row.spec + "\n");
        ASSERT_EQ(outcome(group), row.result);
        if (group.ok()) {
            EXPECT_EQ(group_text(group.value()), row.text);
        }
    }
    // The image name goes into the path as one encoded segment.
    serve_facet(json::parse(R"({"dockerList": [{"imageName": "a/b"}]})"));
    const auto group = plan(kFacet + "spec: {type: Docker, images: [{name: a/b, source: {git: g}}]}\n");
    ASSERT_EQ(outcome(group), "ok");
    EXPECT_EQ(group.value().changes[0].calls[0].path, "/user-api/contracts/7/docker-images/a%2Fb");
}

class PlanOrderTest : public testing::PlanTest {
protected:
    // An empty contract listing makes every facet new, so planning asks the portal for a quote.
    void SetUp() override { portal_.on_json("GET", "/user-api/contracts/", json::array()); }
    void quote(CannedAnswer answer) { portal_.on("POST", "/user-api/contracts/quote", std::move(answer)); }
};

const json kQuote = json::parse(R"({"allowed": true, "quoteId": "q-1", "product": {"name": "Docker facet"},
    "price": {"text": "12 EUR / month", "currency": "EUR", "recurring": {"amount": "12.00", "period": "MONTH"}}})");

TEST_F(PlanOrderTest, DockerOrderWithQuoteAndVersionSteps) {
    quote(CannedAnswer::json(kQuote));
    // The path '  ' holds only spaces and is sent as ".". A new facet starts at 0.0.1, so 1.2.0
    // takes three steps: major to 1.0.0, then minor to 1.1.0 and 1.2.0.
    const auto group = plan(kFacet + R"(spec:
  type: Docker
  defaultPlatforms: [amd64]
  images: [{name: web, source: {git: g, path: '  '}}]
  helmChart: {git: h}
  version: 1.2.0
)");
    ASSERT_EQ(outcome(group), "ok");
    EXPECT_EQ(group_text(group.value()),
              "+ : order Docker facet shop (Docker facet, 12 EUR / month): billable\n"
              "  POST /user-api/contracts {order with quote q-1}\n"
              "  POST /user-api/contracts/{created}/semver-counter {component: major, expected: 0.0.1}\n"
              "  POST /user-api/contracts/{created}/semver-counter {component: minor, expected: 1.0.0}\n"
              "  POST /user-api/contracts/{created}/semver-counter {component: minor, expected: 1.1.0}\n");
    const json body = json::parse(R"({"type": "DOCKER", "name": "shop", "defaultPlatforms": ["amd64"],
        "dockerList": [{"imageName": "web", "dockerfilePath": "",
                        "buildContextRef": {"repositoryUrl": "g", "repositoryPath": "."}, "artifactExports": []}],
        "helmChartContext": {"chartRepository": {"repositoryUrl": "h", "repositoryPath": ""}}})");
    EXPECT_EQ(group.value().changes[0].calls[0].body, body);
    // The quote request carries the same body the order will send, but never an idempotency key.
    const auto quotes = portal_.requests_to("POST", "/user-api/contracts/quote");
    ASSERT_EQ(quotes.size(), 1u);
    EXPECT_EQ(json::parse(quotes[0].body), body);
    EXPECT_FALSE(quotes[0].has_header("Idempotency-Key"));

    const PlanOrder& order = *group.value().order;
    EXPECT_EQ(order.label, "Docker facet shop");
    EXPECT_EQ(order.quote_id, "q-1");
    EXPECT_EQ(order.price_text, "12 EUR / month");
    ASSERT_TRUE(order.price);
    EXPECT_EQ(order.price->amount, "12.00");
    EXPECT_EQ(order.price->period, "MONTH");
    // The key follows the quote, so a repeated order of the same quote is one order.
    EXPECT_EQ(order.idempotency_key, "pelox:q-1");
    // The facet does not exist yet, so there is no portal label.
    EXPECT_FALSE(group.value().portal_label);
}

TEST_F(PlanOrderTest, OrderBodiesAndRefusals) {
    struct Row {
        std::string spec;
        json quote;
        int status;
        std::string result;
    };
    const json no_price{{"allowed", true}, {"quoteId", "q"}};
    // 404 and 405 both mean the portal takes no orders. allowed given as the string "true" counts
    // as a refusal with no reason. A missing quoteId is an Other error. The last row has no price,
    // and version 0.0.1 is the starting version, so only the order call is planned.
    const std::vector<Row> rows{
        {"{type: Docker}", kQuote, 200,
         "BadInput: Facet/shop: spec.images: a new Docker facet needs at least one image"},
        {"{type: Docker, images: [{name: w}]}", kQuote, 200,
         "BadInput: Facet/shop: spec.images[w].source.git is required to create the facet"},
        {"{type: SvelteKit, apps: [{name: a, source: {git: ' '}}]}", kQuote, 200,
         "BadInput: Facet/shop: spec.apps[a].source.git is required to create the facet"},
        {"{type: Docker, images: [{name: w, source: {git: g}}]}", kQuote, 404,
         "NotFound: Facet/shop does not exist, and this portal does not take orders from pelox yet; create the "
         "facet in the portal"},
        {"{type: Docker, images: [{name: w, source: {git: g}}]}", kQuote, 405,
         "NotFound: Facet/shop does not exist, and this portal does not take orders from pelox yet; create the "
         "facet in the portal"},
        {"{type: Docker, images: [{name: w, source: {git: g}}]}", json{{"allowed", "true"}, {"quoteId", "q"}}, 200,
         "BadInput: Facet/shop: the portal would not create it: it gave no reason"},
        {"{type: Docker, images: [{name: w, source: {git: g}}]}", json{{"allowed", false}, {"reason", "quota"}}, 200,
         "BadInput: Facet/shop: the portal would not create it: quota"},
        {"{type: Docker, images: [{name: w, source: {git: g}}]}", json{{"allowed", true}}, 200,
         "Other: the quote has no id"},
        {"{type: Docker, images: [{name: w, source: {git: g}}], version: 0.0.1}", no_price, 200, "ok"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        quote(CannedAnswer::json(row.quote, row.status));
        const auto group = plan(kFacet + "spec: " + row.spec + "\n");
        EXPECT_EQ(outcome(group), row.result);
        // Clears the log so each row's quote request is counted alone.
        portal_.clear_requests();
        if (!group.ok()) continue;
        EXPECT_EQ(group.value().changes[0].calls.size(), 1u);
        EXPECT_EQ(group.value().order->price_text, "price not given");
        EXPECT_FALSE(group.value().order->price);
    }
}

TEST_F(PlanOrderTest, AQuoteWithBytesAfterTheDocumentIsNoQuote) {
    // Trailing bytes after the JSON make the answer unreadable, so it is handled like a refusal
    // with no reason.
    quote(CannedAnswer::text(kQuote.dump() + std::string("\0 junk", 6), 200, "application/json"));
    const auto group = plan(kFacet + "spec: {type: Docker, images: [{name: w, source: {git: g}}]}\n");
    EXPECT_EQ(outcome(group), "BadInput: Facet/shop: the portal would not create it: it gave no reason");
}

TEST_F(PlanOrderTest, SvelteKitAndWordPressBodies) {
    quote(CannedAnswer::json(kQuote));
    auto group = plan(kFacet + R"(spec:
  type: SvelteKit
  apps:
    - {name: a, source: {git: g}, adapter: node}
    - {name: b, source: {git: g, path: web}, exposed: true, spaFallback: true}
)");
    ASSERT_EQ(outcome(group), "ok");
    // The adapter is sent in upper case. An app without one gets no adapter key. exposed and
    // spaFallback default to false.
    EXPECT_EQ(group.value().changes[0].calls[0].body, json::parse(R"({"type": "SVELTEKIT", "name": "shop",
        "appList": [
          {"appName": "a", "sourceRef": {"repositoryUrl": "g", "repositoryPath": "."}, "exposed": false,
           "spaFallback": false, "adapter": "NODE"},
          {"appName": "b", "sourceRef": {"repositoryUrl": "g", "repositoryPath": "web"}, "exposed": true,
           "spaFallback": true}]})"));
    EXPECT_EQ(group.value().order->label, "SvelteKit facet shop");

    group = plan(kFacet + "spec: {type: WordPress, wordpress: {subdomain: ' blog '}}\n");
    ASSERT_EQ(outcome(group), "ok");
    // The subdomain is trimmed, and a WordPress order also sends serviceStatus "Creating".
    EXPECT_EQ(group.value().changes[0].calls[0].body,
              json::parse(R"({"type": "WP", "name": "shop", "serviceStatus": "Creating",
                              "wp": {"ispSubdomain": "blog"}})"));
}

TEST_F(PlanOrderTest, PriceNeedsAllThreeStrings) {
    json q = kQuote;
    // A numeric amount means no structured price. The text is still kept from price.text.
    q["price"]["recurring"]["amount"] = 12;
    quote(CannedAnswer::json(q));
    const auto group = plan(kFacet + "spec: {type: Docker, images: [{name: w, source: {git: g}}]}\n");
    ASSERT_EQ(outcome(group), "ok");
    EXPECT_FALSE(group.value().order->price);
    EXPECT_EQ(group.value().order->price_text, "12 EUR / month");
}

}  // namespace
}  // namespace pelox
