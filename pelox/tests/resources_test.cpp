/*
 * Checks the resource helpers behind `get` and `describe`: kind lookup, reference parsing,
 * environment-filter choice, describe-page formatting, id ordering, and target secret bindings and
 * lookup. Most tests call pure functions with literal input and compare exact strings. The last
 * test registers canned replies on a FakePortal and builds a PortalClient aimed at its URL, so the
 * helpers send real requests and react to those status codes. Its request count shows which checks
 * happen before any request is sent.
 */
#include <gtest/gtest.h>

#include "commands/get/resources.hpp"
#include "commands/secret/secret_args.hpp"
#include "fake_portal.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;

// The kind is the text before the first slash and the name is everything after it. That is why
// "targets/web/prod" keeps "web/prod". "facet/" gives an empty name, while a bare kind gives no
// name at all. Both singular and plural kind words are found, and "FACETS" shows that case is
// ignored. An unknown kind is a usage error that points to `pelox api-resources`.
TEST(Resources, KindRowAndName) {
    const auto web = kind_row_or_unknown_type("facet/web");
    ASSERT_TRUE(web.ok());
    EXPECT_EQ(web.value().row->plural, "facets");
    EXPECT_EQ(web.value().name, "web");
    EXPECT_EQ(kind_row_or_unknown_type("facet/").value().name, "");
    EXPECT_EQ(kind_row_or_unknown_type("targets/web/prod").value().name, "web/prod");
    EXPECT_EQ(kind_row_or_unknown_type("FACETS").value().name, std::nullopt);
    const auto unknown = kind_row_or_unknown_type("nosuch/web");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "unknown resource type 'nosuch'");
    EXPECT_EQ(unknown.error().hint, "list them with `pelox api-resources`");
    EXPECT_EQ(unknown.error().exit_code, ExitCode::Usage);
}

// The shared position and error carry state across calls. "shop/api" yields parent "shop". Once
// the empty name sets the error, every later call returns nothing, so "later" is never parsed.
TEST(Resources, ReferencesStopAtTheFirstBadName) {
    const std::vector<std::string> names = {"web", "shop/api", "", "later"};
    std::size_t position = 0;
    std::optional<CliError> error;
    EXPECT_EQ(next_parsed_reference(names, position, error)->name, "web");
    EXPECT_EQ(next_parsed_reference(names, position, error)->parent, "shop");
    EXPECT_FALSE(next_parsed_reference(names, position, error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "an empty name");
    EXPECT_EQ(error->exit_code, ExitCode::Usage);
    EXPECT_FALSE(next_parsed_reference(names, position, error));
    // The version after '@' must not be empty.
    EXPECT_EQ(parse_references(std::vector<std::string>{"a@"}).error().message, "'a@': expected <facet>@<version>");
}

// Environment scope uses the explicit environment, or else the current context's "prod" value, and
// `all` drops it. Any scope uses only an explicit environment. Account and Facet scopes never
// filter by environment.
TEST(Resources, EnvironmentFilterByScope) {
    Session session;
    session.config.contexts.push_back(Context{"dev", "http://localhost", std::nullopt, std::string("prod"), false, {}});
    session.context = "dev";
    const std::optional<std::string> e = std::string("staging");
    const std::optional<std::string> facet = std::string("web");
    struct Case {
        KindScope scope;
        std::optional<std::string> environment;
        bool all;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {KindScope::Environment, std::nullopt, false, "prod"},
        {KindScope::Environment, e, false, "staging"},
        {KindScope::Environment, e, true, std::nullopt},
        {KindScope::Any, e, false, "staging"},
        {KindScope::Any, std::nullopt, false, std::nullopt},
        {KindScope::Account, e, false, std::nullopt},
        {KindScope::Facet, e, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto filter = environment_filter_for_kind(session, c.scope, c.environment, c.all, facet, true);
        // Printing the scope as an int names the failing case.
        EXPECT_EQ(filter.environment, c.expected) << static_cast<int>(c.scope);
        // The facet and account parts pass through unchanged for every scope.
        EXPECT_EQ(filter.facet, facet);
        EXPECT_TRUE(filter.account);
    }
    // With no current context there is no fallback, so an Environment-scope kind with no explicit
    // environment is left unfiltered.
    session.context.reset();
    EXPECT_EQ(environment_filter_for_kind(session, KindScope::Environment, std::nullopt, false, {}, false).environment,
              std::nullopt);
}

// Labels are padded to one column: "Environments: " is 14 characters, so "Name:" gets nine spaces.
// An empty or absent value prints no line at all.
TEST(Resources, DescribePieces) {
    std::string page;
    describe_field_line(page, "Name", std::string("web"));
    describe_field_line(page, "Environments", std::string("a, b"));
    describe_field_line(page, "UID", std::string());
    describe_field_line(page, "Scope", std::nullopt);
    EXPECT_EQ(page, "Name:         web\nEnvironments: a, b\n");

    const json spec = {{"type", "Docker"}, {"images", {"a", "b"}}};
    // Keys come out sorted ("images" before "type"), two spaces deeper per level, with list items
    // as "- ". An empty object, a non-object value or a null pointer all give empty text rather
    // than an error.
    EXPECT_EQ(yaml_section_text("Spec", &spec).value(), "Spec:\n  images:\n    - a\n    - b\n  type: Docker\n");
    const json empty = json::object();
    const json text = "x";
    EXPECT_EQ(yaml_section_text("Status", &empty).value(), "");
    EXPECT_EQ(yaml_section_text("Status", &text).value(), "");
    EXPECT_EQ(yaml_section_text("Status", nullptr).value(), "");

    const KindRow& targets = *find_kind_row("targets");
    EXPECT_EQ(print_related_section("Targets", targets.columns, {}, 0), "Targets:\n  <none>\n");
    const std::vector<json> records = {
        {{"metadata", {{"facet", "web"}, {"name", "prod"}}}, {"spec", {{"cluster", "k8s"}, {"namespace", "ns"}}}}};
    // Each column is as wide as its widest cell plus three spaces: "CLUSTER" is 7 wide, so the
    // "k8s" cell is padded to 10.
    EXPECT_EQ(print_related_section("Targets", targets.columns, records, 0),
              "Targets:\n  NAME   CLUSTER   NAMESPACE\n  prod   k8s       ns\n");
}

TEST(Resources, NewestIdFirst) {
    // Records with an id sort by descending id ahead of those without one. stable_sort keeps "a"
    // before "b", because the comparator treats id-less records as equal.
    auto with_id = [](int id) { return json{{"metadata", {{"id", id}}}}; };
    std::vector<json> records = {json{{"metadata", {{"name", "a"}}}}, with_id(3), with_id(9),
                                 json{{"metadata", {{"name", "b"}}}}, with_id(5)};
    std::stable_sort(records.begin(), records.end(), cmp_newest_id_first);
    EXPECT_EQ(records[0]["metadata"]["id"], 9);
    EXPECT_EQ(records[1]["metadata"]["id"], 5);
    EXPECT_EQ(records[2]["metadata"]["id"], 3);
    EXPECT_EQ(records[3]["metadata"]["name"], "a");
    EXPECT_EQ(records[4]["metadata"]["name"], "b");
}

TEST(Resources, TargetBindingsAndResolution) {
    testing::FakePortal portal;
    // Target 1 has one secret, target 2 answers 404 and target 3 answers 409.
    portal.on_json("GET", "/user-api/facets/facetenvironment/1/secrets",
                   json::parse(R"([{"secretName": "db", "name": "db", "state": "ok", "currentVersion": 2,
                                    "deployedVersion": null}])"));
    portal.on_json("GET", "/user-api/facets/facetenvironment/2/secrets", {{"message", "gone"}}, 404);
    portal.on_json("GET", "/user-api/facets/facetenvironment/3/secrets", {{"message", "locked"}}, 409);
    auto built = build_portal_client(0, portal.url(), std::string("nvpat_x"));
    ASSERT_TRUE(built.ok());
    const PortalClient& client = built.value();

    std::vector<json> targets = {{{"metadata", {{"id", 1}}}},
                                 {{"metadata", {{"name", "no-id"}}}},
                                 {{"metadata", {{"id", 2}}}, {"spec", {{"cluster", "c"}}}}};
    // A 404 is not a failure: target 2 comes back unchanged, and a target with no id is skipped
    // without a request.
    ASSERT_TRUE(resources_fill_secret_bindings(client, targets).ok());
    // secretName becomes "secret" and currentVersion becomes "version", and the null deployed
    // version does not appear. spec.secrets gains an account-scoped reference with the same name.
    EXPECT_EQ(targets[0]["status"]["secrets"], json::parse(R"([{"name": "db", "secret": "db", "state": "ok",
                                                                 "version": 2}])"));
    EXPECT_EQ(targets[0]["spec"]["secrets"], json::parse(R"([{"secret": {"account": true, "name": "db"}}])"));
    EXPECT_FALSE(targets[1].contains("spec"));
    EXPECT_EQ(targets[2], json({{"metadata", {{"id", 2}}}, {"spec", {{"cluster", "c"}}}}));

    std::vector<json> locked = {{{"metadata", {{"id", 3}}}}};
    const auto failed = resources_fill_secret_bindings(client, locked);
    ASSERT_FALSE(failed.ok());
    // A 409 stops the fill and maps to the Conflict exit code.
    EXPECT_EQ(failed.error().exit_code, ExitCode::Conflict);

    // Targets are <facet>/<target>; the text is checked before any request.
    portal.clear_requests();
    for (const char* text : {"web", "web@latest"}) {
        const auto refused = resolve_target_id(client, text);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, std::string("a target is <facet>/<target>, not '") + text + "'");
    }
    // Zero requests proves the format check runs before any portal call.
    EXPECT_EQ(portal.request_count(), 0u);
    // Resolution finds the facet by name and then the target within it. An entry without an id is
    // a usage error, not a crash.
    portal.on_json("GET", "/user-api/contracts/", json::parse(R"([{"id": 20, "name": "web", "type": "DOCKER"}])"));
    portal.on_json("GET", "/user-api/facets/facetenvironment",
                   json::parse(R"([{"id": 30, "name": "prod"}, {"name": "staging"}])"));
    const auto prod = resolve_target_id(client, "web/prod");
    ASSERT_TRUE(prod.ok()) << prod.error().message;
    EXPECT_EQ(prod.value().id, 30u);
    EXPECT_EQ(prod.value().label, "web/prod");
    const auto no_id = resolve_target_id(client, "web/staging");
    ASSERT_FALSE(no_id.ok());
    EXPECT_EQ(no_id.error().message, "the portal returned a target without an id");
    EXPECT_EQ(no_id.error().exit_code, ExitCode::Usage);
}

}  // namespace
}  // namespace pelox
