// `get` through the built program against the fake portal: every kind row
// and the categories in the six output formats, named objects and
// references, the listing filters, targets with their bindings, secret
// reveal, portal errors, the order of checks and the facet-children limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "get_fixture.hpp"
#include "request_gate.hpp"
#include "yaml_document.hpp"
#include "yaml_to_json.hpp"

using namespace pelox::testing;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The one document of a YAML text, read by our own reader.
class GetE2e : public WorldE2e {
protected:
    // Serves the fixture's world on the fake portal before every test; a test that adds to world
    // after construction, as FilterTextsAreEncodedInQueries does, calls serve() again before it
    // runs the program.
    GetE2e() { serve(); }
};

// Appends end after every line, so the result ends with end too: {"a", "b"} gives "a\nb\n", and an
// empty vector gives "". This matches -o name output, where each name line ends in a newline and
// no objects print nothing.
std::string joined(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string out;
    for (const auto& line : lines) out += line + end;
    return out;
}

// -A so that contracts are not narrowed to an environment.
TEST_F(GetE2e, EveryRowInEveryFormat) {
    // One resource word and what each output format should show for it under -A against the
    // standard world.
    struct Row {
        const char* word;
        const char* kind;
        // The heading the table output starts with: targets and releases lead with FACET, builds
        // and deployments with ID, the rest with NAME.
        const char* first_header;
        std::vector<std::string> display;  // name lines
        const char* names;                 // the JSONPath output of metadata.name
    };
    // Narrower words keep the broader kind: vms and k8s list Contract objects, docker, wp and
    // sveltekit list Facet objects. secrets shows db-password twice because one secret of that
    // name exists in each of two scopes.
    const Row rows[] = {
        {"environments",
         "Environment",
         "NAME",
         {"environment/Production", "environment/Staging"},
         "Production Staging"},
        {"contracts", "Contract", "NAME", {"contract/cluster", "contract/db", "contract/edge"}, "cluster db edge"},
        {"vms", "Contract", "NAME", {"contract/db", "contract/edge"}, "db edge"},
        {"k8s", "Contract", "NAME", {"contract/cluster"}, "cluster"},
        {"vpns", "Contract", "NAME", {}, ""},
        {"pvs", "Contract", "NAME", {}, ""},
        {"smarthosts", "Contract", "NAME", {}, ""},
        {"facets", "Facet", "NAME", {"facet/api", "facet/blog", "facet/web"}, "api blog web"},
        {"docker", "Facet", "NAME", {"facet/web"}, "web"},
        {"wp", "Facet", "NAME", {"facet/blog"}, "blog"},
        {"sveltekit", "Facet", "NAME", {"facet/api"}, "api"},
        {"targets",
         "Target",
         "FACET",
         {"target/api/prod", "target/web/prod", "target/web/staging"},
         "prod prod staging"},
        {"builds", "Build", "ID", {"build/40", "build/41", "build/42"}, "40 41 42"},
        {"releases", "Release", "FACET", {"release/1.0.0", "release/1.1.0"}, "1.0.0 1.1.0"},
        {"deployments", "Deployment", "ID", {"deployment/60", "deployment/61"}, "60 61"},
        {"secrets",
         "Secret",
         "NAME",
         {"secret/api-token", "secret/config", "secret/db-password", "secret/db-password"},
         "api-token config db-password db-password"},
    };
    // Each row runs its six formats side by side through pelox_all; the results come back in the
    // order of the runs.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        // Index 0 is the table, 1 wide, 2 JSON, 3 YAML, 4 name and 5 JSONPath; the checks below
        // read them by these positions.
        const auto runs = pelox_all({{"get", row.word, "-A"},
                                     {"get", row.word, "-A", "-o", "wide"},
                                     {"get", row.word, "-A", "-o", "json"},
                                     {"get", row.word, "-A", "-o", "yaml"},
                                     {"get", row.word, "-A", "-o", "name"},
                                     {"get", row.word, "-A", "-o", "jsonpath={.items[*].metadata.name}"}});
        // Every format exits 0, including for words that find no objects.
        for (const auto& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err;
        const auto& table = runs[0];
        const auto& wide = runs[1];
        // With no objects, table and wide print nothing on standard output and report the word as
        // typed on standard error, e.g. "No vpns found.\n"; the JSON and YAML checks below still
        // expect a List, with zero items.
        if (row.display.empty()) {
            for (const auto* run : {&table, &wide}) {
                EXPECT_EQ(run->out, "");
                EXPECT_EQ(run->err, fmt::format("No {} found.\n", row.word));
            }
        } else {
            // The header starts with its first column name followed by padding, so "NAME " and not
            // just "NAME".
            EXPECT_THAT(table.out, StartsWith(std::string(row.first_header) + " "));
            // One header line plus one line per object: the three contracts give four newlines.
            // Wide output has the same number of lines, only wider.
            EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), row.display.size() + 1);
            EXPECT_EQ(std::count(wide.out.begin(), wide.out.end(), '\n'), row.display.size() + 1);
            // find('\n') is the length of the header line; the wide header adds columns, so it is
            // never shorter than the table header.
            EXPECT_GE(wide.out.find('\n'), table.out.find('\n'));
            EXPECT_EQ(table.err, "");
        }
        // A listing prints a List with apiVersion v1 even for one kind; a wrong item count stops
        // the whole test through ASSERT, not just this row.
        const json list = json::parse(runs[2].out);
        EXPECT_EQ(list["apiVersion"], "v1");
        EXPECT_EQ(list["kind"], "List");
        ASSERT_EQ(list["items"].size(), row.display.size());
        for (const json& item : list["items"]) EXPECT_EQ(item["kind"], row.kind);
        // The YAML output must read as a single document with the same List shape as the JSON.
        const json yaml = single_yaml_document(runs[3].out);
        EXPECT_EQ(yaml["kind"], "List");
        EXPECT_EQ(yaml["items"].size(), row.display.size());
        // Name output is "<kind>/<name>" per object, each on its own line.
        EXPECT_EQ(runs[4].out, joined(row.display));
        // JSONPath over items[*] joins the names with single spaces and prints no trailing
        // newline: "cluster db edge".
        EXPECT_EQ(runs[5].out, row.names);
    }
}

// Pins the exact table and wide layouts and the JSON, YAML and JSONPath shapes of one facet.
TEST_F(GetE2e, FacetsInEachFormat) {
    const auto runs = pelox_all({{"get", "facets"},
                                 {"get", "facets", "-o", "wide"},
                                 {"get", "facet", "web", "-o", "json"},
                                 {"get", "facet", "web", "-o", "yaml"},
                                 {"get", "facet", "web", "-o", "jsonpath={.metadata.uid}"},
                                 {"get", "facets", "-o", "jsonpath=items[0].spec.type"}});
    // Columns are as wide as their longest cell plus three spaces: UID holds "blog-22" (7) and so
    // takes 10 characters. Rows are sorted by name, since the uids run 21, 22, 20.
    EXPECT_EQ(runs[0].out,
              "NAME   UID       TYPE        STATUS    VERSION   AGE\n"
              "api    api-21    SvelteKit   Running   1.2.3     1d\n"
              "blog   blog-22   WordPress   Running   1.2.3     1d\n"
              "web    web-20    Docker      Running   1.2.3     1d\n");
    // Wide keeps the table columns in place and adds PLATFORMS and IMAGES/APPS after AGE.
    EXPECT_EQ(runs[1].out,
              "NAME   UID       TYPE        STATUS    VERSION   AGE   PLATFORMS     IMAGES/APPS\n"
              "api    api-21    SvelteKit   Running   1.2.3     1d    linux/amd64   <none>\n"
              "blog   blog-22   WordPress   Running   1.2.3     1d    linux/amd64   <none>\n"
              "web    web-20    Docker      Running   1.2.3     1d    linux/amd64   <none>\n");
    // Comparing parsed values ignores key order and spacing; the StartsWith checks below then pin
    // the two-space indent and apiVersion as the first key.
    const json web = json::parse(runs[2].out);
    EXPECT_EQ(web, json::parse(R"({
        "apiVersion": "apps.nortavel.dev/v1alpha1", "kind": "Facet",
        "metadata": {"creationTimestamp": "2025-02-28T12:00:00Z", "id": 20, "name": "web", "uid": "web-20"},
        "spec": {"defaultPlatforms": ["linux/amd64"], "type": "Docker", "version": "1.2.3"},
        "status": {"phase": "Running"}})"));
    EXPECT_THAT(runs[2].out, StartsWith("{\n  \"apiVersion\": \"apps.nortavel.dev/v1alpha1\",\n"));
    EXPECT_THAT(runs[3].out, StartsWith("apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\n"));
    // JSONPath on one object prints the bare value, without quotes or newline.
    EXPECT_EQ(runs[4].out, "web-20");
    // An expression without braces is accepted too; items[0] is api, the first facet by name.
    EXPECT_EQ(runs[5].out, "SvelteKit");
}

TEST_F(GetE2e, OneNamedObjectOrAList) {
    // Mixes the type/name form with a bare name; names keep their command-line order and a
    // repeated name is fetched and printed again.
    const auto runs = pelox_all({{"get", "facets/web", "api", "-o", "json"},
                                 {"get", "facets", "web", "web", "-o", "name"},
                                 {"get", "facets", "web", "nosuch", "-o", "name"},
                                 {"get", "docker", "-o", "json"}});
    const json two = json::parse(runs[0].out);
    ASSERT_EQ(two["kind"], "List");
    ASSERT_EQ(two["items"].size(), 2u);
    // web comes first because it was named first, even though api sorts before it.
    EXPECT_EQ(two["items"][0]["metadata"]["name"], "web");
    EXPECT_EQ(two["items"][1]["metadata"]["name"], "api");
    EXPECT_EQ(runs[1].out, "facet/web\nfacet/web\n");
    // Nothing at all is printed when a later name is missing.
    EXPECT_EQ(runs[2].exit_code, 3);
    EXPECT_EQ(runs[2].out, "");
    // The missing-name error carries the portal request id, which varies, so only the start is
    // compared.
    EXPECT_THAT(runs[2].err, StartsWith("error: facet 'nosuch' not found (request id "));
    // A listing that finds exactly one object still prints a List.
    EXPECT_EQ(json::parse(runs[3].out)["kind"], "List");
}

TEST_F(GetE2e, References) {
    // One command with its exit code, its exact standard output and the start of its standard
    // error.
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* out;
        const char* err;  // the start of standard error
    };
    // A bare target name resolves when it is unique (staging) and fails with exit 2 when it is not
    // (prod, two facets); --facet picks one. <facet>@<version> works for builds, releases and
    // deployments; contracts resolve by uid, environments by a short name, secrets by id. A
    // contract of the wrong type exits 3.
    const Case cases[] = {
        {{"get", "target", "web/prod", "-o", "name"}, 0, "target/web/prod\n", ""},
        {{"get", "targets/web/staging", "-o", "name"}, 0, "target/web/staging\n", ""},
        {{"get", "target", "staging", "-o", "name"}, 0, "target/web/staging\n", ""},
        {{"get", "target", "prod", "--facet", "api", "-o", "name"}, 0, "target/api/prod\n", ""},
        {{"get", "target", "prod", "-o", "name"},
         2,
         "",
         "error: 'prod' matches 2 targets: api/prod-32, web/prod-30; use one of these (request id "},
        {{"get", "target", "web@latest"}, 2, "", "error: targets are named <facet>/<name>, not 'web@latest'"},
        {{"get", "build", "web@latest", "-o", "name"}, 0, "build/42\n", ""},
        {{"get", "build", "web@last-success", "-o", "name"}, 0, "build/41\n", ""},
        {{"get", "build", "web@1.0.0", "-o", "name"}, 0, "build/40\n", ""},
        {{"get", "build", "41", "-o", "name"}, 0, "build/41\n", ""},
        {{"get", "release", "web@1.1.0", "-o", "name"}, 0, "release/1.1.0\n", ""},
        {{"get", "deploy", "web@latest", "-o", "name"}, 0, "deployment/61\n", ""},
        {{"get", "deployment", "web@9.9.9"}, 3, "", "error: deployment 'web@9.9.9' not found (request id "},
        {{"get", "contract", "db-10", "-o", "name"}, 0, "contract/db\n", ""},
        {{"get", "env", "prod", "-o", "name"}, 0, "environment/Production\n", ""},
        {{"get", "secret", "71", "-o", "name"}, 0, "secret/api-token\n", ""},
        {{"get", "secret", "db-password", "-e", "prod", "-o", "jsonpath={.metadata.scope}"}, 0, "env:prod", ""},
        {{"get", "secret", "db-password"},
         2,
         "",
         "error: secret 'db-password' exists in 2 scopes (env:prod, facet:web); name one with --account, "
         "-e <environment> or --facet <facet> (request id "},
        {{"get", "vm", "cluster"}, 3, "", "error: vm 'cluster' not found (request id "},
        {{"get", "vm", "11"}, 3, "", "error: 11 is a K8S contract, not a vm (request id "},
        {{"get", "facets/"}, 2, "", "error: an empty name\n"},
        {{"get", "facet", "a/b/c"}, 2, "", "error: 'a/b/c': expected <parent>/<name>\n"},
        {{"get", "build", "web@"}, 2, "", "error: 'web@': expected <facet>@<version>\n"},
    };
    // All cases run side by side; runs[i] belongs to cases[i].
    std::vector<std::vector<std::string>> all;
    for (const Case& c : cases) all.push_back(c.args);
    const auto runs = pelox_all(all);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Prints the failing case's arguments next to each failed expectation.
        SCOPED_TRACE(::testing::PrintToString(cases[i].args));
        EXPECT_EQ(runs[i].exit_code, cases[i].exit_code) << runs[i].err;
        EXPECT_EQ(runs[i].out, cases[i].out);
        // StartsWith("") holds for any text, so cases with an empty err do not check standard
        // error.
        EXPECT_THAT(runs[i].err, StartsWith(cases[i].err));
    }
}

TEST_F(GetE2e, Categories) {
    // Category words are matched without regard to case: "ALL" works like "all".
    const auto runs = pelox_all({{"get", "all", "-A"},
                                 {"get", "ALL", "-A", "-o", "json"},
                                 {"get", "all", "-A", "-o", "yaml"},
                                 {"get", "all", "-A", "-o", "name"},
                                 {"get", "all", "-A", "-o", "jsonpath={.items[*].metadata.name}"},
                                 {"get", "apps", "-o", "name"},
                                 {"get", "infra", "-A", "-o", "name"},
                                 {"get", "all", "web"},
                                 {"get", "all/web"}});
    // A category prints one table per kind, contracts first and then facets, each with its own
    // columns, separated by one blank line.
    EXPECT_EQ(runs[0].out,
              "NAME      UID          TYPE   STATUS    ENVIRONMENTS   AGE\n"
              "cluster   cluster-11   K8S    Running   prod,staging   9d\n"
              "db        db-10        VM     Running   prod           2d\n"
              "edge      edge-12      VM     Running   staging        1h\n"
              "\n"
              "NAME   UID       TYPE        STATUS    VERSION   AGE\n"
              "api    api-21    SvelteKit   Running   1.2.3     1d\n"
              "blog   blog-22   WordPress   Running   1.2.3     1d\n"
              "web    web-20    Docker      Running   1.2.3     1d\n");
    // Two List documents, one after the other.
    const std::string& two_json = runs[1].out;
    // JSON output is two List documents back to back; split + 2 keeps "}\n" with the first, which
    // holds the three contracts.
    const auto split = two_json.find("}\n{");
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(json::parse(two_json.substr(0, split + 2))["items"].size(), 3u);
    EXPECT_EQ(json::parse(two_json.substr(split + 2))["items"][0]["kind"], "Facet");
    // YAML documents are separated, so the stream reads as two documents.
    EXPECT_THAT(runs[2].out, HasSubstr("\n---\napiVersion: v1\n"));
    // The YAML stream must parse as exactly two documents, contracts then facets.
    const auto documents = pelox::yaml_stream_to_json(runs[2].out);
    ASSERT_TRUE(documents.ok()) << documents.error().message();
    ASSERT_EQ(documents->size(), 2u);
    EXPECT_EQ(documents->at(0)["items"][0]["kind"], "Contract");
    EXPECT_EQ(documents->at(1)["items"][0]["kind"], "Facet");
    EXPECT_EQ(runs[3].out, "contract/cluster\ncontract/db\ncontract/edge\nfacet/api\nfacet/blog\nfacet/web\n");
    // JSONPath is applied to each List in turn; the results are joined by a newline with no
    // trailing one.
    EXPECT_EQ(runs[4].out, "cluster db edge\napi blog web");
    // Without -A, apps lists facets, targets, builds, releases and deployments, in that order.
    EXPECT_EQ(runs[5].out,
              "facet/api\nfacet/blog\nfacet/web\ntarget/api/prod\ntarget/web/prod\ntarget/web/staging\n"
              "build/40\nbuild/41\nbuild/42\nrelease/1.0.0\nrelease/1.1.0\ndeployment/60\ndeployment/61\n");
    // infra lists the contracts only.
    EXPECT_EQ(runs[6].out, "contract/cluster\ncontract/db\ncontract/edge\n");
    // A category takes no name, either as a separate word or as all/web: exit 2 with the
    // unknown-type error and its hint.
    for (const auto* run : {&runs[7], &runs[8]}) {
        EXPECT_EQ(run->exit_code, 2);
        EXPECT_EQ(run->err, "error: unknown resource type 'all'\nhint: list them with `pelox api-resources`\n");
    }
}

TEST_F(GetE2e, CategoryWithAnEmptyKind) {
    // Facets are kept in the world's contracts list too; removing only the VM and K8S entries
    // leaves the facets.
    PortalWorld no_contracts = standard_world();
    std::erase_if(no_contracts.contracts, [](const json& c) { return c["type"] == "VM" || c["type"] == "K8S"; });
    no_contracts.install(portal);
    auto run = pelox({"get", "all"});
    EXPECT_EQ(run.exit_code, 0);
    // The empty contracts kind is reported on standard error, yet the blank separator line is
    // still printed before the facet table.
    EXPECT_EQ(run.err, "No contracts found.\n");
    EXPECT_THAT(run.out, StartsWith("\nNAME   UID "));

    PortalWorld no_facets = standard_world();
    // Entries with a semverCounter are the facets; removing them leaves only contracts.
    std::erase_if(no_facets.contracts, [](const json& c) { return c.contains("semverCounter"); });
    no_facets.install(portal);
    run = pelox({"get", "all", "-A"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "No facets found.\n");
    // With the last kind empty, the contracts table ends with its own newline and no blank
    // separator follows.
    EXPECT_THAT(run.out, StartsWith("NAME      UID "));
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.out.find("\n\n"), std::string::npos);
}

TEST_F(GetE2e, EnvironmentFacetAndAccountFilters) {
    // The context's environment narrows listings that take one when no -e or -A is given.
    write_context("  environment: prod\n");
    struct Case {
        std::vector<std::string> args;
        const char* out;
        const char* query;  // the listing request sent
    };
    // -A drops the environment from the contracts query even with -e; facet listings ignore -e.
    // Secret listings send a scope: -e gives ENVIRONMENT, --account CLIENT and --facet CONTRACT,
    // and only web's secret is printed although the query names no facet. --facet web asks for
    // builds of contract 20, web's id.
    const Case cases[] = {
        {{"get", "contracts", "-o", "name"},
         "contract/cluster\ncontract/db\n",
         "GET /user-api/contracts/?environment=prod"},
        {{"get", "vms", "-e", "staging", "-o", "name"},
         "contract/edge\n",
         "GET /user-api/contracts/?type=VM&environment=staging"},
        {{"get", "vms", "-A", "-e", "prod", "-o", "name"},
         "contract/db\ncontract/edge\n",
         "GET /user-api/contracts/?type=VM"},
        {{"get", "facets", "-e", "prod", "-o", "name"},
         "facet/api\nfacet/blog\nfacet/web\n",
         "GET /user-api/contracts/"},
        {{"get", "secrets", "-e", "prod", "-o", "name"},
         "secret/db-password\n",
         "GET /user-api/vault/secrets?scope=ENVIRONMENT&environment=prod"},
        {{"get", "secrets", "--account", "-o", "name"},
         "secret/api-token\nsecret/config\n",
         "GET /user-api/vault/secrets?scope=CLIENT"},
        {{"get", "secrets", "--facet", "web", "-o", "jsonpath={.items[*].metadata.scope}"},
         "facet:web",
         "GET /user-api/vault/secrets?scope=CONTRACT"},
        {{"get", "builds", "--facet", "web", "-e", "prod", "-o", "name"},
         "build/40\nbuild/41\nbuild/42\n",
         "GET /user-api/facets/build?contractId=20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Each case starts with an empty request log, so sent() holds only that case's requests.
        portal.clear_requests();
        const auto run = pelox(c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        // The listing request must be among the requests sent, byte for byte, query included.
        EXPECT_THAT(portal.sent(), ::testing::Contains(std::string(c.query)));
    }
    // A facet filter lists the children of that facet only.
    EXPECT_EQ(count_requests("GET", "/user-api/facets/build"), 1u);

    // -e together with --account is refused with exit 2.
    const auto both = pelox({"get", "secrets", "-e", "prod", "--account"});
    EXPECT_EQ(both.exit_code, 2);
    EXPECT_THAT(both.err, StartsWith("error: give one of --account, -e <environment> and --facet <facet>"));
}

// Texts from the command line are query values, never query syntax.
TEST_F(GetE2e, FilterTextsAreEncodedInQueries) {
    // An environment, secret and contract whose environment name holds '&', a space and '#';
    // serve() publishes them on the portal.
    world.environment(3, "q&a #1", "Odd");
    world.secret(74, "odd", "ENVIRONMENT", "q&a #1");
    world.contract(13, "odd-vm", "VM", {"q&a #1"});
    serve();
    auto secrets = pelox({"get", "secrets", "-e", "q&a #1", "-o", "name"});
    EXPECT_EQ(secrets.exit_code, 0) << secrets.err;
    EXPECT_EQ(secrets.out, "secret/odd\n");
    // '&' is sent as %26, the space as %20 and '#' as %23; left raw, '&' would start a new query
    // parameter and '#' would end the query.
    EXPECT_THAT(
        portal.sent(),
        ::testing::Contains(std::string("GET /user-api/vault/secrets?scope=ENVIRONMENT&environment=q%26a%20%231")));
    auto contracts = pelox({"get", "contracts", "-e", "q&a #1", "-o", "name"});
    EXPECT_EQ(contracts.out, "contract/odd-vm\n");
    EXPECT_THAT(portal.sent(), ::testing::Contains(std::string("GET /user-api/contracts/?environment=q%26a%20%231")));
}

TEST_F(GetE2e, TargetsWithTheirBindings) {
    // Table, name and the apps category do not fetch target bindings: no facetenvironment request
    // is made.
    const auto plain = pelox({"get", "targets"});
    const auto names = pelox({"get", "targets", "-o", "name"});
    const auto apps = pelox({"get", "apps", "-o", "json"});
    EXPECT_EQ(plain.exit_code + names.exit_code + apps.exit_code, 0);
    EXPECT_EQ(count_requests("GET", "/user-api/facets/facetenvironment/"), 0u);

    // Wide output fetches the bindings of each target, one request per target (three here), and
    // fills SECRETS from them: web/prod has one binding ok and one stale.
    const auto wide = pelox({"get", "targets", "-o", "wide"});
    EXPECT_EQ(wide.out,
              "FACET   NAME      CLUSTER    NAMESPACE     VALUES                           SECRETS\n"
              "api     prod      k8s-main   api-prod      https://git.example/values.git   <none>\n"
              "web     prod      k8s-main   web-prod      https://git.example/values.git   1 ok, 1 stale\n"
              "web     staging   k8s-main   web-staging   https://git.example/values.git   -\n");
    EXPECT_EQ(count_requests("GET", "/user-api/facets/facetenvironment/"), 3u);

    portal.clear_requests();
    // One named target fetches its bindings even in the table format; 30 is web/prod's id.
    const auto one = pelox({"get", "target", "web/prod"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(portal.sent().back(), "GET /user-api/facets/facetenvironment/30/secrets");

    const json list = json::parse(pelox({"get", "targets", "-o", "json"}).out);
    // api/prod has no bindings: its JSON has no spec.secrets and no status at all.
    const json& api_prod = list["items"][0];
    EXPECT_FALSE(api_prod["spec"].contains("secrets"));
    EXPECT_FALSE(api_prod.contains("status"));
    const json& web_prod = list["items"][1];
    EXPECT_EQ(web_prod["spec"]["secrets"], json::parse(R"([
        {"env": {"DB_PASSWORD": "value"}, "name": "db", "secret": {"environment": "prod", "name": "db-password"}},
        {"mount": "/etc/token", "secret": {"account": true, "name": "api-token"}}])"));
    // api-token is stale here, with version 3 on the portal against deployedVersion 2.
    EXPECT_EQ(web_prod["status"]["secrets"], json::parse(R"([
        {"deployedVersion": 2, "name": "db", "secret": "db-password", "state": "ok", "version": 2},
        {"deployedVersion": 2, "name": "api-token", "secret": "api-token", "state": "stale", "version": 3}])"));
    // web/staging gets an empty status.secrets list rather than none.
    EXPECT_EQ(list["items"][2]["status"]["secrets"], json::array());

    // A refused bindings fetch for one target fails the whole listing with exit 5 and prints no
    // part of it.
    portal.on("GET", "/user-api/facets/facetenvironment/31/secrets",
              CannedAnswer::json({{"message", "not yours"}}, 403));
    const auto denied = pelox({"get", "targets", "-o", "yaml"});
    EXPECT_EQ(denied.exit_code, 5);
    EXPECT_EQ(denied.out, "");
    EXPECT_THAT(denied.err, StartsWith("error: not yours (request id "));
}

TEST_F(GetE2e, RevealASecret) {
    // Secret 71's reveal answers 404 with a message.
    portal.on_json("POST", "/user-api/vault/secrets/71/reveal", {{"message", "secret 71 has no value"}}, 404);
    const auto runs = pelox_all({{"get", "secret", "db-password", "-e", "prod", "--reveal"},
                                 {"get", "secret", "config", "--reveal", "-o", "json"},
                                 {"get", "secrets", "71", "--reveal"}});
    // A single revealed secret without -o prints as one YAML document, with the value and the
    // revealed version.
    EXPECT_EQ(runs[0].exit_code, 0) << runs[0].err;
    EXPECT_EQ(runs[0].err, "");  // standard error is no terminal: no "Revealed" line
    const json revealed = single_yaml_document(runs[0].out);
    EXPECT_EQ(revealed["kind"], "Secret");
    EXPECT_EQ(revealed["value"], "s3cret");
    EXPECT_EQ(revealed["status"]["revealedVersion"], 2);
    // A secret with several keys reveals them under data and has no value field.
    const json config = json::parse(runs[1].out);
    EXPECT_EQ(config["data"], json::parse(R"({"user": "ann", "pass": "x"})"));
    EXPECT_FALSE(config.contains("value"));
    EXPECT_EQ(config["kind"], "Secret");
    // 71 has no value on the portal: the portal's refusal is the error.
    EXPECT_EQ(runs[2].exit_code, 3);
    EXPECT_THAT(runs[2].err, ::testing::StartsWith("error: secret 71 has no value (request id "));
    EXPECT_EQ(runs[2].out, "");

    // db-password in prod is secret 70; its reveal is sent once with an empty JSON object as body.
    // config (73) is revealed once too.
    const auto reveals = portal.requests_to("POST", "/user-api/vault/secrets/70/reveal");
    ASSERT_EQ(reveals.size(), 1u);
    EXPECT_EQ(reveals[0].body, "{}");
    EXPECT_EQ(count_requests("POST", "/user-api/vault/secrets/73/reveal"), 1u);
}

TEST_F(GetE2e, RevealRefusals) {
    // Secret 70's reveal is refused, and record 99 is served without an id.
    portal.on("POST", "/user-api/vault/secrets/70/reveal", CannedAnswer::json({{"message", "no reveal scope"}}, 403));
    portal.on("GET", "/user-api/vault/secrets/99", CannedAnswer::json({{"name", "ghost"}, {"currentVersion", 1}}));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* err;
    };
    // Misuse of --reveal on other kinds, or with zero or two names, exits 2 without a request id;
    // conflicting scope flags do carry one. The refused reveal exits 5, the record without an id
    // 1, an unknown secret 3.
    const Case cases[] = {
        {{"get", "facets", "web", "--reveal"}, 2, "error: --reveal is for secrets\n"},
        {{"get", "secrets", "--reveal"}, 2, "error: --reveal takes exactly one secret\n"},
        {{"get", "secrets", "a", "b", "--reveal"}, 2, "error: --reveal takes exactly one secret\n"},
        {{"get", "secret", "x", "--account", "--facet", "web", "--reveal"},
         2,
         "error: give one of --account, -e <environment> and --facet <facet> (request id "},
        {{"get", "secret", "db-password", "-e", "prod", "--reveal"}, 5, "error: no reveal scope (request id "},
        {{"get", "secret", "99", "--reveal"}, 1, "error: the portal returned a secret without an id (request id "},
        {{"get", "secret", "nosuch", "--reveal"}, 3, "error: secret 'nosuch' not found (request id "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto run = pelox(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, StartsWith(c.err));
    }
    // Runs the refused reveal again to check its Key Vault hint on the line after the error.
    const auto denied = pelox(cases[4].args);
    EXPECT_THAT(denied.err, HasSubstr("\nhint: Key Vault calls need api:vault:read"));
    // Nothing is revealed for a record without an id.
    for (const auto& request : portal.requests()) EXPECT_NE(request.target, "/user-api/vault/secrets/0/reveal");
    // No request at all is posted to the id-less record.
    EXPECT_EQ(count_requests("POST", "/user-api/vault/secrets/99"), 0u);
}

TEST_F(GetE2e, PortalErrorsAndTheirExitCodes) {
    // A portal status, the exit code it maps to, and part of the hint it brings.
    struct Case {
        int status;
        int exit_code;
        const char* hint;  // part of the hint line, or "" for none
    };
    // 401 and 403 both exit 5, 404 exits 3, 409 exits 4, 422 exits 8 and 503 exits 9.
    const Case cases[] = {
        {401, 5, "hint: log in again with `pelox auth login --with-token`"},
        {403, 5, "hint: the token's scope or your role does not allow this"},
        {404, 3, ""},
        {409, 4, ""},
        {422, 8, ""},
        {503, 9, "hint: check the server with `pelox config view`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        CannedAnswer answer = CannedAnswer::json({{"message", "portal says no"}}, c.status);
        answer.headers.push_back({"Retry-After", "0"});
        // Each case replaces the answer for the environments listing.
        portal.on("GET", "/user-api/environments/", answer);
        const auto run = pelox({"get", "environments"});
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, StartsWith("error: portal says no (request id "));
        // An empty hint means standard error must contain no hint line at all.
        if (*c.hint) {
            EXPECT_THAT(run.err, HasSubstr(c.hint));
        } else {
            EXPECT_THAT(run.err, ::testing::Not(HasSubstr("hint:")));
        }
    }
    // Finding a secret to reveal is a Key Vault call: its refusal names the Key Vault scopes.
    portal.on("GET", "/user-api/vault/secrets", CannedAnswer::json({{"message", "no vault"}}, 403));
    // Without -e, finding db-password lists vault secrets; that refusal exits 5 and names the Key
    // Vault scope.
    const auto vault = pelox({"get", "secret", "db-password", "--reveal"});
    EXPECT_EQ(vault.exit_code, 5);
    EXPECT_THAT(vault.err, HasSubstr("hint: Key Vault calls need api:vault:read"));
}

TEST_F(GetE2e, ChecksComeInTheirOrder) {
    // A bad -o is reported before the configuration is read.
    write_file(config_dir.file("config.yaml"), "apiVersion: [unclosed\n");
    // The unknown format is reported, exactly and alone, although the configuration is broken.
    auto run = pelox({"get", "facets", "-o", "yml"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "error: unknown output format 'yml': use table, wide, json, yaml, name or jsonpath=<expr>\n");
    // The configuration comes next, before the resource word.
    run = pelox({"get", "nosuch"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("unknown resource type")));
    // Later runs go by the environment variables only.
    std::filesystem::remove(config_dir.file("config.yaml"));

    // The type and the names before the server and the token.
    const std::map<std::string, std::string> nothing = {{"PELOX_SERVER", ""}, {"PELOX_TOKEN", ""}};
    // The unknown type and the malformed name are reported before the missing server is.
    run = pelox({"get", "nosuch"}, nothing);
    EXPECT_EQ(run.err, "error: unknown resource type 'nosuch'\nhint: list them with `pelox api-resources`\n");
    run = pelox({"get", "facets", "a@"}, nothing);
    EXPECT_EQ(run.err, "error: 'a@': expected <facet>@<version>\n");
    // The server before the --reveal checks; the token after the server.
    run = pelox({"get", "facets", "web", "--reveal"}, nothing);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_THAT(run.err, StartsWith("error: no server configured"));
    // With a server but no token the run exits 5, so the token is checked before the --reveal
    // misuse, which would exit 2.
    run = pelox({"get", "facets", "web", "--reveal"}, {{"PELOX_TOKEN", ""}});
    EXPECT_EQ(run.exit_code, 5);
    // No check in this test reached the portal.
    EXPECT_EQ(portal.request_count(), 0u);
}

// Eight facets: the first four build listings are held until all four are
// open and then answered last first; at most four requests are open at once,
// and the builds still print in facet order.
TEST_F(GetE2e, FacetChildrenFourAtATimeInFacetOrder) {
    // Facets f0 to f7 have ids 100 to 107, each with one successful build 200 + i, version
    // "i.0.0".
    PortalWorld many;
    for (std::uint64_t i = 0; i < 8; ++i) {
        const std::string name = fmt::format("f{}", i);
        many.facet(100 + i, name, "DOCKER");
        many.build(100 + i, 200 + i, fmt::format("{}.0.0", i), "SUCCESS");
    }
    auto gate = std::make_shared<RequestGate>();
    // Facets above 103 are answered at once; 100 to 103 wait until four requests have arrived,
    // then go in turn 103 - id: 103 first (turn 0), 100 last (turn 3).
    many.before_child_answer = [gate](std::uint64_t facet_id) {
        if (facet_id > 103) return;
        gate->hold_until_arrived(4);
        gate->release_in_turn(static_cast<int>(103 - facet_id));
    };
    many.install(portal);
    // The facets' builds print f0 to f7 although f3's answer came first.
    const auto run = pelox({"get", "builds", "-o", "jsonpath={.items[*].metadata.facet}"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "f0 f1 f2 f3 f4 f5 f6 f7");
    // No more than four build listings were open at once, and four were.
    EXPECT_EQ(portal.max_concurrent(), 4);
    // One build listing per facet, eight in all.
    EXPECT_EQ(count_requests("GET", "/user-api/facets/build?contractId="), 8u);

    // The first failure in facet order ends the listing, not the first to arrive.
    portal.on("GET", "/user-api/facets/build", [](const RecordedRequest& request) {
        if (request.query == "contractId=102") {
            CannedAnswer slow = CannedAnswer::json({{"message", "f2 is locked"}}, 403);
            slow.delay = std::chrono::milliseconds(200);
            return slow;
        }
        if (request.query == "contractId=105") return CannedAnswer::json({{"message", "f5 is gone"}}, 404);
        return CannedAnswer::json(json::array());
    });
    const auto failed = pelox({"get", "builds"});
    EXPECT_EQ(failed.exit_code, 5);
    EXPECT_THAT(failed.err, StartsWith("error: f2 is locked"));
    EXPECT_EQ(failed.out, "");
}

}  // namespace
