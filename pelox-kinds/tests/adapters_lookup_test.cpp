// Contract and facet lookup against the fake portal: listing paths and type
// filters, resolution by id, slug id, name and slug, and the pick-one
// messages.
#include <gtest/gtest.h>

#include "adapters_lookup.hpp"
#include "json_access.hpp"
#include "kinds_portal_fixture.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;
using testing::CannedAnswer;
using testing::outcome;

// Every test shares this listing. It mixes the K8S, VM, DOCKER, SVELTEKIT, WP and GENERIC types
// with one record that has no type. It has two records named "web", so a search by name can be
// ambiguous. The slug "vm-42" ends in 42, which is the id of the K8S record.
const json kContracts = json::parse(R"([
    {"id": 42, "name": "edge", "slug": "k8s-42", "type": "K8S"},
    {"id": 7, "name": "box", "slug": "vm-7", "type": "VM"},
    {"id": 8, "name": "box2", "slug": "vm-42", "type": "VM"},
    {"id": 20, "name": "web", "slug": "web-a", "type": "DOCKER"},
    {"id": 21, "name": "web", "slug": "web-b", "type": "SVELTEKIT"},
    {"id": 22, "name": "blog", "slug": "blog", "type": "WP"},
    {"id": 23, "name": "odd", "slug": "odd", "type": "GENERIC"},
    {"id": 24, "name": "untyped"}
])");

class LookupTest : public testing::PortalOpsTest {
protected:
    // Only the bare listing path is registered, yet the typed "?type=VM" requests below still get
    // this whole array. So the row's type filter seen in the results must be applied on the client
    // side to the reply.
    void SetUp() override { portal_.on_json("GET", "/user-api/contracts/", kContracts); }
};

// A row with a single portal type puts it in the query (vms gives VM, docker gives DOCKER), while
// the contracts and facets rows send no type. The environment is percent-encoded so that its
// separators cannot split the query: "a/b&c=d#e" becomes "a%2Fb%26c%3Dd%23e".
TEST_F(LookupTest, ContractPathsCarryTheTypeAndTheEncodedEnvironment) {
    struct Case {
        const char* row;
        std::optional<std::string> environment;
        const char* path;
    } cases[] = {
        {"vms", std::nullopt, "/user-api/contracts/?type=VM"},
        {"vms", "prod eu", "/user-api/contracts/?type=VM&environment=prod%20eu"},
        {"contracts", std::nullopt, "/user-api/contracts/"},
        {"facets", "a/b&c=d#e", "/user-api/contracts/?environment=a%2Fb%26c%3Dd%23e"},
        {"docker", "prod", "/user-api/contracts/?type=DOCKER&environment=prod"},
    };
    for (const auto& c : cases) EXPECT_EQ(adapters_contracts_path(row(c.row), c.environment), c.path) << c.row;
}

// The contracts row keeps the K8S and VM records. The facets row keeps DOCKER, SVELTEKIT and WP
// but drops the GENERIC record 23 and the untyped record 24. Ids stay in the portal's order.
TEST_F(LookupTest, ListingKeepsOnlyTheRowsTypes) {
    struct Case {
        const char* row;
        std::vector<std::uint64_t> ids;
    } cases[] = {
        {"vms", {7, 8}},
        {"contracts", {42, 7, 8}},
        {"facets", {20, 21, 22}},
        {"wp", {22}},
    };
    for (const auto& c : cases) {
        auto listed = adapters_list_contracts(client_, row(c.row), std::nullopt);
        ASSERT_TRUE(listed.ok()) << outcome(listed);
        std::vector<std::uint64_t> ids;
        for (const auto& record : listed.value()) ids.push_back(record["id"].get<std::uint64_t>());
        EXPECT_EQ(ids, c.ids) << c.row;
    }
    // targets() lists request paths in order. The first one comes from the "vms" case, which shows
    // the type query is sent even though the reply is filtered again locally.
    EXPECT_EQ(targets().front(), "/user-api/contracts/?type=VM");

    // A JSON object where an array is expected gives an empty list, not an error.
    portal_.on_json("GET", "/user-api/contracts/", json::object());
    auto none = adapters_list_contracts(client_, row("facets"), std::nullopt);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().empty());
}

// A name that reads as an unsigned number, with an optional "+", is read by id, and a record of
// another type is rejected without a search. A name ending in "-digits" is read by that id, and
// kept only if its slug matches. Otherwise, or on a 404, the row's listing is searched by name and
// slug. A 403 stops the lookup with no search. "-42" reads record 42, whose slug "k8s-42" differs,
// and then searches. A plain "99" surfaces the portal's own 404 message.
TEST_F(LookupTest, ResolvingContractsAndFacets) {
    portal_.on_json("GET", "/user-api/contracts/42", kContracts[0]);
    portal_.on_json("GET", "/user-api/contracts/7", kContracts[1]);
    portal_.on_json("GET", "/user-api/contracts/20", json{{"id", 20}, {"name", "web"}, {"slug", "web-a"}});
    portal_.on_json("GET", "/user-api/contracts/99", {{"message", "contract 99 does not exist"}}, 404);
    portal_.on_json("GET", "/user-api/contracts/5", {{"message", "no access"}}, 403);
    struct Case {
        const char* row;
        const char* name;
        const char* outcome;              // "ok" or "{kind}: {message}"
        std::optional<std::uint64_t> id;  // of the result
        std::vector<std::string> targets;
    } cases[] = {
        {"k8s", "42", "ok", 42, {"/user-api/contracts/42"}},
        {"k8s", "+42", "ok", 42, {"/user-api/contracts/42"}},
        {"vms", "42", "NotFound: 42 is a K8S contract, not a vm", {}, {"/user-api/contracts/42"}},
        {"vms", "99", "NotFound: contract 99 does not exist", {}, {"/user-api/contracts/99"}},
        {"vms", "vm-7", "ok", 7, {"/user-api/contracts/7"}},
        // Record 42 has another slug: searched by name and slug instead.
        {"vms", "vm-42", "ok", 8, {"/user-api/contracts/42", "/user-api/contracts/?type=VM"}},
        {"vms",
         "vm-99",
         "NotFound: vm 'vm-99' not found",
         {},
         {"/user-api/contracts/99", "/user-api/contracts/?type=VM"}},
        {"vms", "vm-5", "Forbidden: no access", {}, {"/user-api/contracts/5"}},
        {"k8s",
         "-42",
         "NotFound: k8s '-42' not found",
         {},
         {"/user-api/contracts/42", "/user-api/contracts/?type=K8S"}},
        {"facets", "blog", "ok", 22, {"/user-api/contracts/"}},
        {"facets", "web-b", "ok", 21, {"/user-api/contracts/"}},
        // A record without a type passes the direct read.
        {"facets", "20", "ok", 20, {"/user-api/contracts/20"}},
        {"facets",
         "web",
         "BadInput: 'web' matches 2 facets: web-a, web-b; use one of these",
         {},
         {"/user-api/contracts/"}},
        {"facets", "shop.v2", "NotFound: facet 'shop.v2' not found", {}, {"/user-api/contracts/"}},
        {"facets", "odd", "NotFound: facet 'odd' not found", {}, {"/user-api/contracts/"}},
    };
    for (const auto& c : cases) {
        // Clears the request log so targets() holds only this case's requests.
        portal_.clear_requests();
        auto resolved = adapters_resolve_contract(client_, row(c.row), c.name);
        EXPECT_EQ(outcome(resolved), c.outcome) << c.name;
        if (resolved.ok()) {
            EXPECT_EQ(json_object_id(resolved.value()), c.id) << c.name;
        } else {
            // A failure carries the request id the client reports after the call.
            EXPECT_EQ(resolved.error().request_id, client_.request_id());
        }
        EXPECT_EQ(targets(), c.targets) << c.name;
    }
}

// Facet resolution applies the facet types: it rejects the K8S record by its type and finds the WP
// record by slug.
TEST_F(LookupTest, ResolvingAFacetUsesTheFacetTypes) {
    portal_.on_json("GET", "/user-api/contracts/42", kContracts[0]);
    EXPECT_EQ(outcome(adapters_resolve_facet(client_, "42")), "NotFound: 42 is a K8S contract, not a facet");
    auto blog = adapters_resolve_facet(client_, "blog");
    ASSERT_TRUE(blog.ok());
    EXPECT_EQ(blog.value()["type"], "WP");
}

// adapters_pick_one only chooses among candidates already matched and sends no request. Zero
// candidates give NotFound with no HTTP status, and one gives that same pointer. Several give
// BadInput naming each candidate by its slug, else "facet/uid" from metadata, else "?". The row's
// word is singular in "target '...' not found" and plural in "matches 3 targets".
TEST(PickOne, MessagesNameTheReferenceAndTheCandidates) {
    const json a = json::parse(R"({"slug": "web-a"})");
    const json b = json::parse(R"({"metadata": {"uid": "u-1", "facet": "shop"}})");
    const json c = json::parse(R"({"name": "nameless"})");
    const KindRow& targets = *find_kind_row("targets");
    // The reference prints as "facet/name" when the second member is set, and with "@" and the
    // third member as in "shop@latest".
    const ResourceRef ref{"web", std::string("shop"), std::nullopt};

    std::vector<const json*> none;
    auto missing = adapters_pick_one("rid", targets, ref, none);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ApiErrorKind::NotFound);
    EXPECT_EQ(missing.error().message, "target 'shop/web' not found");
    EXPECT_EQ(missing.error().request_id, "rid");
    EXPECT_FALSE(missing.error().status.has_value());

    std::vector<const json*> one{&b};
    auto picked = adapters_pick_one("rid", targets, ref, one);
    ASSERT_TRUE(picked.ok());
    EXPECT_EQ(picked.value(), &b);

    std::vector<const json*> three{&a, &b, &c};
    auto several = adapters_pick_one("rid", targets, ResourceRef{"shop", std::nullopt, std::string("latest")}, three);
    ASSERT_FALSE(several.ok());
    EXPECT_EQ(several.error().kind, ApiErrorKind::BadInput);
    EXPECT_EQ(several.error().message, "'shop@latest' matches 3 targets: web-a, shop/u-1, ?; use one of these");
}

}  // namespace
}  // namespace pelox
