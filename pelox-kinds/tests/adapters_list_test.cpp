// Listing and resolution against the fake portal: every kind's paths and
// filters, references by name, parent/name, facet@version and id, the
// messages, and the facet-by-facet children fetch (limit, order, failures).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>

#include "adapters_list.hpp"
#include "convert_products.hpp"
#include "json_access.hpp"
#include "kinds_portal_fixture.hpp"
#include "request_gate.hpp"
#include "sort_keys.hpp"

namespace pelox {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::CannedAnswer;
using testing::outcome;

// Environment 4 is named "42" while environment 42 is named "other". Resolving "42" then matches
// one by name and one by id, and is reported as ambiguous by their slugs x and y.
const json kEnvironments = json::parse(R"([
    {"id": 3, "name": "Prod", "slug": "prod"},
    {"id": 4, "name": "42", "slug": "x"},
    {"id": 42, "name": "other", "slug": "y"}
])");

// A mixed list: two facet types, a WordPress facet and a VM. Listing VMs narrows it with a type
// query, and resolving "vm-1" ends at the VM's own record.
const json kContracts = json::parse(R"([
    {"id": 12, "name": "app", "slug": "app", "type": "SVELTEKIT"},
    {"id": 10, "name": "shop", "slug": "shop", "type": "DOCKER",
     "dockerList": [{"imageName": "web", "buildContextRef": {"id": "r1"}}]},
    {"id": 1, "name": "box", "slug": "vm-1", "type": "VM"},
    {"id": 11, "name": "blog", "slug": "blog", "type": "WP"}
])");

// The answers of the children routes, by facet id.
const json kTargets = json::parse(R"({
    "10": [{"id": 100, "name": "web", "slug": "shop-web", "namespace": "ns"}],
    "11": [{"id": 101, "name": "web", "slug": "blog-web"}],
    "12": {}
})");
const json kBuilds = json::parse(R"({
    "10": [{"id": 5, "semver": {"tag": "1.0"}, "job": {"status": "SUCCESS"},
            "dockerContextBranches": [{"gitRepositoryRefId": "r1", "branchName": "main"}]},
           {"id": 7, "semver": {"tag": "1.1"}, "job": {"status": "FAILURE"}},
           {"id": 6, "semver": {"tag": "1.0"}, "job": {"status": "SUCCESS"}}],
    "11": [{"id": 8}],
    "12": []
})");
// v2 is listed first, and "shop@latest" resolves to v2 (#2).
const json kReleases = json::parse(R"({
    "10": [{"id": 2, "semver": {"tag": "v2"}}, {"id": 1, "semver": {"tag": "v1"}}]
})");
const json kDeployments = json::parse(R"({
    "10": [{"id": 9, "release": {"semver": {"tag": "v2"}}, "job": {"status": "SUCCESS"}}]
})");

class AdaptersTest : public testing::PortalOpsTest {
protected:
    // /user-api/contracts/1 serves the VM alone, for lookups by id. Secret 2 likewise has its own
    // route.
    void SetUp() override {
        portal_.on_json("GET", "/user-api/environments/", kEnvironments);
        portal_.on_json("GET", "/user-api/contracts/", kContracts);
        portal_.on_json("GET", "/user-api/contracts/1", kContracts[2]);
        children("facetenvironment", kTargets);
        children("build", kBuilds);
        children("release", kReleases);
        children("deploy", kDeployments);
        portal_.on_json("GET", "/user-api/facets/build/1187", {{"id", 1187}, {"semver", {{"tag", "9.9"}}}});
        portal_.on_json("GET", "/user-api/facets/deploy/77", {{"id", 77}});
        portal_.on_json("GET", "/user-api/vault/secrets", json::parse(R"([{"id": 2, "name": "db", "scope": "CLIENT"},
                                        {"id": 1, "name": "api", "scope": "CLIENT"}])"));
        portal_.on_json("GET", "/user-api/vault/secrets/2", {{"id", 2}, {"name", "db"}, {"scope", "CLIENT"}});
    }
    // Same per-facet registration as in ActionsTest, keyed by "contractId=<id>".
    void children(const std::string& word, const json& by_facet) {
        std::map<std::string, CannedAnswer> answers;
        for (const auto& [id, answer] : by_facet.items()) answers["contractId=" + id] = CannedAnswer::json(answer);
        on_query("/user-api/facets/" + word, answers);
    }
    // "{facet}/{name}#{id}" of each listed object.
    static std::vector<std::string> labels(const std::vector<json>& objects) {
        // Builds and deployments have no name in these records, yet their labels show the id as
        // metadata.name ("shop/5#5").
        std::vector<std::string> out;
        for (const auto& o : objects) {
            std::string label = json_path_string_or_empty(o, "metadata.facet");
            if (!label.empty()) label += "/";
            label += json_path_string_or_empty(o, "metadata.name");
            if (const auto id = json_metadata_id(o)) label += "#" + std::to_string(*id);
            out.push_back(label);
        }
        return out;
    }
};

// Each case gives a row, scope options, the outcome, the sorted labels and the request targets.
// Judging by the errors, the options read as environment, facet and account.
TEST_F(AdaptersTest, ListingEveryKind) {
    struct Case {
        const char* row;
        ScopeOptions options;
        const char* outcome;
        std::vector<std::string> labels;
        std::vector<std::string> targets;
    } cases[] = {
        {"environments", {}, "ok", {"42#4", "Prod#3", "other#42"}, {"/user-api/environments/"}},
        {"facets", {}, "ok", {"app#12", "blog#11", "shop#10"}, {"/user-api/contracts/"}},
        {"vms", {"prod eu", {}, false}, "ok", {"box#1"}, {"/user-api/contracts/?type=VM&environment=prod%20eu"}},
        // The environment does not narrow the children of facets.
        {"targets",
         {"prod", {}, false},
         "ok",
         {"blog/web#101", "shop/web#100"},
         {"/user-api/contracts/", "/user-api/facets/facetenvironment?contractId=12",
          "/user-api/facets/facetenvironment?contractId=10", "/user-api/facets/facetenvironment?contractId=11"}},
        {"builds",
         {{}, "shop", false},
         "ok",
         {"shop/5#5", "shop/6#6", "shop/7#7"},
         {"/user-api/contracts/", "/user-api/facets/build?contractId=10"}},
        {"releases",
         {{}, "10", false},
         "ok",
         {"shop/v1#1", "shop/v2#2"},
         {"/user-api/contracts/10", "/user-api/facets/release?contractId=10"}},
        {"deployments",
         {{}, "app", false},
         "ok",
         {},
         {"/user-api/contracts/", "/user-api/facets/deploy?contractId=12"}},
        {"builds", {{}, "nope", false}, "NotFound: facet 'nope' not found", {}, {"/user-api/contracts/"}},
        {"secrets", {}, "ok", {"api#1", "db#2"}, {"/user-api/vault/secrets"}},
        {"secrets", {{}, {}, true}, "ok", {"api#1", "db#2"}, {"/user-api/vault/secrets?scope=CLIENT"}},
        {"secrets",
         {"prod", {}, true},
         "BadInput: give one of --account, -e <environment> and --facet <facet>",
         {},
         {}},
    };
    // The "10" facet reference is looked up by id through this route, as the releases case's
    // targets show.
    portal_.on_json("GET", "/user-api/contracts/10", kContracts[1]);
    for (const auto& c : cases) {
        portal_.clear_requests();
        auto listed = adapters_list(client_, row(c.row), c.options);
        EXPECT_EQ(outcome(listed), c.outcome) << c.row;
        if (listed.ok()) {
            EXPECT_EQ(labels(listed.value()), c.labels) << c.row;
        }
        auto sent = targets();
        // Children requests run together: their arrival order is free.
        if (sent.size() > 2) std::sort(sent.begin() + 1, sent.end());
        auto expected = c.targets;
        if (expected.size() > 2) std::sort(expected.begin() + 1, expected.end());
        EXPECT_EQ(sent, expected) << c.row;
    }
}

// Target names and the contract name are trimmed, and the id "100" becomes the number 100. The
// release name comes from the slug. A blank contractK8S slug gives way to its name as the cluster.
// A given facet wins over the contract's name. A null valuesFiles leaves spec.values out.
TEST_F(AdaptersTest, TargetsAreBuiltFromFacetEnvironmentRecords) {
    struct Case {
        const char* record;
        std::optional<std::string> facet;
        const char* object;
    } cases[] = {
        {R"({"id": "100", "name": " web ", "slug": "shop-web", "namespace": "ns", "contract": {"name": "other"},
             "contractK8S": {"slug": " ", "name": "edge"}, "valuesRepository": " git@x:v ", "valuesFiles": ["a.yaml"]})",
         "shop",
         R"({"apiVersion": "apps.nortavel.dev/v1alpha1", "kind": "Target",
             "metadata": {"name": "web", "uid": "shop-web", "id": 100, "facet": "shop"},
             "spec": {"cluster": "edge", "namespace": "ns", "release": "shop-web",
                      "values": {"git": "git@x:v", "files": ["a.yaml"]}}})"},
        {R"({"name": "web", "contract": {"name": " shop "}, "contractK8S": {"slug": "k-1"}, "valuesFiles": null})",
         std::nullopt,
         R"({"apiVersion": "apps.nortavel.dev/v1alpha1", "kind": "Target",
             "metadata": {"name": "web", "facet": "shop"}, "spec": {"cluster": "k-1"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target_kind_object(json::parse(c.record), c.facet), json::parse(c.object)) << c.record;
    }
}

TEST_F(AdaptersTest, ResolvingReferences) {
    // The cases' options show the fields environment, facet and account. "prod" finds "Prod", so
    // environment names are matched without regard to case. The targets cases show a facet
    // narrowing by name. A build id given with a facet must be in that facet's list: "1187" is
    // found alone but not under shop.
    portal_.on_json("GET", "/user-api/contracts/10", kContracts[1]);
    struct Case {
        const char* row;
        ResourceRef ref;
        ScopeOptions options;
        const char* outcome;
        const char* label;  // of the result
        const char* last_target;
    } cases[] = {
        {"environments", {"prod", {}, {}}, {}, "ok", "Prod#3", "/user-api/environments/"},
        {"environments", {"Prod", {}, {}}, {}, "ok", "Prod#3", "/user-api/environments/"},
        {"environments", {"3", {}, {}}, {}, "ok", "Prod#3", "/user-api/environments/"},
        {"environments",
         {"42", {}, {}},
         {},
         "BadInput: '42' matches 2 environments: x, y; use one of these",
         "",
         "/user-api/environments/"},
        {"environments", {"nope", {}, {}}, {}, "NotFound: environment 'nope' not found", "", "/user-api/environments/"},
        {"vms", {"box", {}, {}}, {}, "ok", "box#1", "/user-api/contracts/?type=VM"},
        {"vms", {"vm-1", {}, {}}, {}, "ok", "box#1", "/user-api/contracts/1"},
        {"docker", {"blog", {}, {}}, {}, "NotFound: docker 'blog' not found", "", "/user-api/contracts/?type=DOCKER"},
        {"targets",
         {"web", {}, {}},
         {},
         "BadInput: 'web' matches 2 targets: blog/blog-web, shop/shop-web; use one of these",
         "",
         ""},
        {"targets", {"web", "shop", {}}, {}, "ok", "shop/web#100", "/user-api/facets/facetenvironment?contractId=10"},
        {"targets", {"blog-web", {}, {}}, {}, "ok", "blog/web#101", ""},
        {"targets",
         {"web", {}, {}},
         {{}, "blog", false},
         "ok",
         "blog/web#101",
         "/user-api/facets/facetenvironment?contractId=11"},
        {"targets",
         {"shop", {}, "latest"},
         {},
         "BadInput: targets are named <facet>/<name>, not 'shop@latest'",
         "",
         ""},
        {"targets",
         {"api", "shop", {}},
         {},
         "NotFound: target 'shop/api' not found",
         "",
         "/user-api/facets/facetenvironment?contractId=10"},
        {"builds", {"shop", {}, "latest"}, {}, "ok", "shop/7#7", "/user-api/facets/build?contractId=10"},
        {"builds", {"shop", {}, "last-success"}, {}, "ok", "shop/6#6", "/user-api/facets/build?contractId=10"},
        {"builds", {"shop", {}, "1.0"}, {}, "ok", "shop/6#6", "/user-api/facets/build?contractId=10"},
        {"builds",
         {"shop", {}, "2.0"},
         {},
         "NotFound: build 'shop@2.0' not found",
         "",
         "/user-api/facets/build?contractId=10"},
        {"builds",
         {"app", {}, "latest"},
         {},
         "NotFound: build 'app@latest' not found",
         "",
         "/user-api/facets/build?contractId=12"},
        {"builds", {"5", "shop", {}}, {}, "ok", "shop/5#5", "/user-api/facets/build?contractId=10"},
        {"builds", {"1187", {}, {}}, {}, "ok", "1187#1187", "/user-api/facets/build/1187"},
        {"builds",
         {"1187", {}, {}},
         {{}, "shop", false},
         "NotFound: build '1187' not found",
         "",
         "/user-api/facets/build?contractId=10"},
        {"builds", {"6", {}, {}}, {{}, "shop", false}, "ok", "shop/6#6", "/user-api/facets/build?contractId=10"},
        {"releases", {"shop", {}, "v1"}, {}, "ok", "shop/v1#1", "/user-api/facets/release?contractId=10"},
        {"releases", {"shop", {}, "latest"}, {}, "ok", "shop/v2#2", "/user-api/facets/release?contractId=10"},
        {"releases",
         {"shop", {}, "last-success"},
         {},
         "NotFound: release 'shop@last-success' not found",
         "",
         "/user-api/facets/release?contractId=10"},
        {"deployments", {"shop", {}, "v2"}, {}, "ok", "shop/9#9", "/user-api/facets/deploy?contractId=10"},
        {"deployments", {"77", {}, {}}, {}, "ok", "77#77", "/user-api/facets/deploy/77"},
        {"secrets", {"db", {}, {}}, {{}, {}, true}, "ok", "db#2", "/user-api/vault/secrets/2"},
        {"secrets",
         {"db", {}, {}},
         {"prod", "shop", false},
         "BadInput: give one of --account, -e <environment> and --facet <facet>",
         "",
         ""},
    };
    // Cases with an empty last_target skip the request check. A failed case must still carry the
    // client's request id.
    for (const auto& c : cases) {
        portal_.clear_requests();
        auto resolved = adapters_resolve(client_, row(c.row), c.ref, c.options);
        EXPECT_EQ(outcome(resolved), c.outcome) << c.row << " " << c.ref.name;
        if (resolved.ok()) {
            EXPECT_EQ(labels({resolved.value()}).front(), c.label) << c.row << " " << c.ref.name;
        } else {
            EXPECT_EQ(resolved.error().request_id, client_.request_id());
        }
        if (std::string(c.last_target).empty()) continue;
        const auto sent = targets();
        EXPECT_TRUE(std::find(sent.begin(), sent.end(), c.last_target) != sent.end())
            << c.row << " " << c.ref.name << ": " << c.last_target;
    }
    // A version reference never needs the target list.
    portal_.clear_requests();
    // A facet@version reference is refused for targets before any request: none is logged.
    EXPECT_FALSE(adapters_resolve(client_, row("targets"), {"shop", {}, "latest"}, {}).ok());
    EXPECT_EQ(portal_.request_count(), 0u);
}

// Many facets: at most four children requests in flight, results kept in
// facet order, and the first failure in facet order ends the listing.
class FacetChildrenTest : public testing::PortalOpsTest {
protected:
    // Facets 1..n all named "same", so that only the fetch order decides the
    // order of their children (which have no id).
    void facets(int n, const std::vector<int>& without_id = {}) {
        // Facets without an id are left out, for the missing-id test.
        json list = json::array();
        for (int i = 1; i <= n; ++i) {
            json facet = {{"name", "same"}, {"slug", "f" + std::to_string(i)}, {"type", "DOCKER"}};
            if (std::find(without_id.begin(), without_id.end(), i) == without_id.end()) facet["id"] = i;
            list.push_back(facet);
        }
        portal_.on_json("GET", "/user-api/contracts/", list);
    }
    // Facet i answers after `delay(i)` with one release named "r{i}", or
    // fails. The first `held` requests are held until all of them are open.
    void answers(int n, const std::function<std::chrono::milliseconds(int)>& delay,
                 const std::map<int, int>& failing = {}, int held = 0) {
        std::map<std::string, CannedAnswer> by_query;
        for (int i = 1; i <= n; ++i) {
            // Each facet answers with one release whose tag, "r{i}", becomes its name. A failing
            // facet answers instead with a message and the given HTTP status.
            CannedAnswer answer = CannedAnswer::json(json::array({{{"semver", {{"tag", "r" + std::to_string(i)}}}}}));
            if (const auto it = failing.find(i); it != failing.end()) {
                answer = CannedAnswer::json({{"message", "facet " + std::to_string(i) + " failed"}}, it->second);
            }
            answer.delay = delay(i);
            by_query["contractId=" + std::to_string(i)] = answer;
        }
        std::function<void()> before;
        // The gate is shared by every copy of the hook. Each of the first `held` requests waits
        // until all of them have arrived, which proves that many were in flight at once.
        if (held > 0) {
            before = [gate = std::make_shared<testing::RequestGate>(), held] { gate->hold_until_arrived(held); };
        }
        on_query("/user-api/facets/release", by_query, before);
    }
    // The children queries sent, sorted (requests in flight together may
    // arrive in any order).
    std::vector<std::string> children_queries() const {
        std::vector<std::string> out;
        for (const auto& r : portal_.requests_to("GET", "/user-api/facets/release")) out.push_back(r.query);
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Delays run from 110 ms for facet 1 down to 20 ms for facet 10, so later facets finish first. The
// names still come out r1..r10, and the holding gate makes four concurrent requests reach
// max_concurrent.
TEST_F(FacetChildrenTest, AtMostFourInFlightAndResultsInFacetOrder) {
    facets(10);
    // Earlier facets answer later; the first four are held until all four
    // are open.
    answers(
        10, [](int i) { return std::chrono::milliseconds(120 - 10 * i); }, {}, 4);
    auto listed = adapters_list(client_, row("releases"), {});
    ASSERT_TRUE(listed.ok()) << outcome(listed);
    std::vector<std::string> names;
    for (const auto& o : listed.value()) names.push_back(json_path_string_or_empty(o, "metadata.name"));
    EXPECT_EQ(names, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10"}));
    EXPECT_EQ(children_queries().size(), 10u);
    EXPECT_EQ(portal_.max_concurrent(), 4);
}

TEST_F(FacetChildrenTest, TheFirstFailureInFacetOrderEndsTheListing) {
    facets(8);
    // Facet 2 fails late, facet 3 at once, the others answer after facet 3
    // has failed (so that no slot frees before then, however busy the
    // machine): facet 2's error is the answer.
    answers(8, [](int i) { return std::chrono::milliseconds(i == 2 ? 600 : i == 3 ? 0 : 300); }, {{2, 403}, {3, 404}});
    auto listed = adapters_list(client_, row("releases"), {});
    EXPECT_EQ(outcome(listed), "Forbidden: facet 2 failed");
    // Nothing after the first failure that arrived was started.
    for (const auto& query : children_queries()) {
        EXPECT_NE(query, "contractId=8") << query;
    }
}

TEST_F(FacetChildrenTest, AFacetWithoutAnIdFailsInItsPlace) {
    // Facet 3 lacks an id. Its error is reported, and only facets 1 and 2 were queried before it.
    facets(4, {3});
    answers(4, [](int) { return 0ms; });
    EXPECT_EQ(outcome(adapters_list(client_, row("releases"), {})), "BadInput: a facet without an id");
    EXPECT_EQ(children_queries(), (std::vector<std::string>{"contractId=1", "contractId=2"}));

    portal_.clear_requests();
    // Now facet 2 fails with 404. That failure comes before facet 3's missing id in facet order,
    // so it is the answer.
    answers(4, [](int) { return 0ms; }, {{2, 404}});
    EXPECT_EQ(outcome(adapters_list(client_, row("releases"), {})), "NotFound: facet 2 failed");
}

TEST_F(FacetChildrenTest, NoFacetsNoChildrenRequests) {
    // With no facets, the contract list is the only request made.
    facets(0);
    auto listed = adapters_list(client_, row("targets"), {});
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed.value().empty());
    EXPECT_EQ(targets(), (std::vector<std::string>{"/user-api/contracts/"}));
}

}  // namespace
}  // namespace pelox

namespace pelox {
namespace {

using testing::CannedAnswer;

class CompactListingTest : public testing::PortalOpsTest {};

// 30000 items per case: arrays, numbers, mixed {} and null, and small records. Each item must cost
// less than the case's bytes on average.
TEST_F(CompactListingTest, LongListingsOfTinyItemsCostAFewBytesEach) {
    // Every item becomes an object, even one that is not an object itself;
    // the listing keeps each in a few dozen bytes (and its share of a block),
    // not as a tree of nodes.
    constexpr std::size_t kItems = 30000;
    const struct {
        std::function<std::string(std::size_t)> item;
        double max_bytes_per_item;
    } cases[] = {
        {[](std::size_t) { return std::string("[]"); }, 80},
        {[](std::size_t) { return std::string("0"); }, 80},
        {[](std::size_t i) { return i % 2 ? std::string("{}") : std::string("null"); }, 80},
        {[](std::size_t i) { return fmt::format(R"({{"id":{},"name":"e{}"}})", i, i % 1000); }, 200},
    };
    for (const auto& c : cases) {
        std::string answer = "[";
        // Builds the JSON array text by hand so the answer is served as raw bytes.
        for (std::size_t i = 0; i < kItems; ++i) answer += (i ? "," : "") + c.item(i);
        answer += "]";
        SCOPED_TRACE(answer.substr(0, 40));
        portal_.on("GET", "/user-api/environments/", CannedAnswer::text(answer, 200, "application/json"));
        auto listed = adapters_list_compact(client_, row("environments"), {});
        ASSERT_TRUE(listed.ok());
        ASSERT_EQ(listed->size(), kItems);
        // held_bytes divided by the item count must stay below the case's bound, 80 or 200 bytes.
        EXPECT_LT(static_cast<double>(listed->held_bytes()) / kItems, c.max_bytes_per_item);
        // The same objects as the items converted one by one, sorted.
        const auto items = nlohmann::json::parse(answer);
        std::vector<nlohmann::json> expected;
        for (const auto& item : items) expected.push_back(convert_environment(item));
        sort_kind_objects_by_name(expected);
        EXPECT_TRUE(listed->take_all() == expected);
    }
}

}  // namespace
}  // namespace pelox
