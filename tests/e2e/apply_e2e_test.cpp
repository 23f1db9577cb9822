// `apply` and `diff` end to end against the fake portal: manifest discovery,
// the checks made before the configuration is read, the diff listing and its
// exit codes, order approval, execution with order headers and created ids,
// the outcome and failure lines, and names and portal texts shown escaped.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>

#include "hostile_text.hpp"
#include "portal_e2e.hpp"

namespace pelox::testing {
namespace {

using json = nlohmann::json;

// The manifests are YAML text. kEnvDev names the environment that the fixture's listing already
// holds, so it diffs as "no changes". kEnvQa is absent from that listing, so it plans a create.
const std::string kEnvDev = "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: dev}\n";
const std::string kEnvQa = "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: qa}\n";
// Facet "shop" of type Docker at version 1.0.0, with one image "web" built from a git source. On
// the portal that serve_orderable_shop sets up, this facet is the billable object that must be
// ordered.
const std::string kFacetShop =
    "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {name: shop}\n"
    "spec: {type: Docker, version: 1.0.0, images: [{name: web, source: {git: https://g/web}}]}\n";
// Target "prod" of facet "shop" on cluster "eu". serve_orderable_shop lists a cluster contract
// named "eu" with slug "k8s-eu", which this spec resolves to.
const std::string kTargetProd =
    "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\nmetadata: {name: prod, facet: shop}\n"
    "spec: {cluster: eu, namespace: web}\n";

// The portal's answer to a quote request: allowed, quote id "q-9", a product name and a price of
// 12 EUR per month. The tests expect the product name and price text in listing and error lines,
// the id in the order's headers, and the recurring amount and period to be weighed against
// --max-price.
const json kQuote = json::parse(R"({"allowed": true, "quoteId": "q-9", "product": {"name": "Docker facet"},
    "price": {"text": "12 EUR / month", "currency": "EUR", "recurring": {"amount": "12", "period": "MONTH"}}})");

// The fixture starts the pelox binary as a separate process against the fake portal. Each test
// registers canned answers first, runs commands, then inspects the exit code, output and recorded
// requests.
class ApplyE2e : public PortalE2e {
protected:
    // Working directory of every run. Files written by put land here, so relative -f paths and the
    // discovery of nortavel.yaml and .nortavel/ resolve against it.
    TempDir work;

    // Every test starts with a token and an environments listing that holds only "dev". Tests that
    // must fail before any configuration is read erase these env entries themselves.
    ApplyE2e() {
        env["PELOX_TOKEN"] = "nvpat_test";
        portal.on_json("GET", "/user-api/environments/", json::parse(R"([{"name": "dev", "slug": "dev"}])"));
    }

    // Each call copies env as it stands at that moment, so changes to env or to the config file
    // between runs apply to the next run. stdin_text feeds "-f -".
    ProcessResult run(const std::vector<std::string>& args, std::optional<std::string> stdin_text = std::nullopt) {
        ProcessOptions opts;
        opts.env = env;
        opts.stdin_text = std::move(stdin_text);
        opts.cwd = work.path();
        return run_pelox(args, opts);
    }

    // The parent directories are created first, so nested names such as ".nortavel/b.yaml" can be
    // written into a fresh work directory.
    void put(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(work.file(name)).parent_path());
        write_file(work.file(name), text);
    }

    // A portal on which the facet "shop" exists only once it was ordered.
    void serve_orderable_shop() {
        // Both handlers below share this flag. Each lambda holds a copy of the shared_ptr, so the
        // flag outlives this method.
        auto ordered = std::make_shared<std::atomic<bool>>(false);
        // This cluster contract is always listed. Its name "eu" matches kTargetProd's
        // spec.cluster.
        const json cluster{{"id", 20}, {"name", "eu"}, {"slug", "k8s-eu"}, {"type", "K8S"}};
        portal.on("GET", "/user-api/contracts/", [ordered, cluster](const RecordedRequest&) {
            json list = json::array({cluster});
            // The facet contract "shop" with id 77 appears only after the order POST. A diff
            // therefore plans an order, while an apply that reads the listing again after ordering
            // finds the created contract.
            if (*ordered) list.push_back({{"id", 77}, {"name", "shop"}, {"slug", "shop"}, {"type", "DOCKER"}});
            return CannedAnswer::json(list);
        });
        portal.on_json("POST", "/user-api/contracts/quote", kQuote);
        // The order flips the flag and answers 201 with id 77. The handlers that follow serve the
        // version step and the target create that come after the order.
        portal.on("POST", "/user-api/contracts", [ordered](const RecordedRequest&) {
            *ordered = true;
            return CannedAnswer::json({{"id", 77}}, 201);
        });
        // The path holds id 77 from the order answer. In the plan this id is not known yet, and
        // the verbose log shows it as {created}.
        portal.on_json("POST", "/user-api/contracts/77/semver-counter", json::object());
        // No targets exist yet, so Target/shop/prod plans a create.
        portal.on_json("GET", "/user-api/facets/facetenvironment", json::array());
        portal.on_json("POST", "/user-api/facets/facetenvironment", {{"id", 300}});
    }
};

// No server and no token are set. Each local fault must still exit 2 with its own message, so
// these checks run before the configuration is looked at.
TEST_F(ApplyE2e, LocalChecksComeBeforeTheConfiguration) {
    env.erase("PELOX_SERVER");
    env.erase("PELOX_TOKEN");
    put("a.yaml", kFacetShop);
    put("b.yaml", kFacetShop);
    // Both verbs go through the same manifest loading, so every check is run for each verb.
    for (const std::string verb : {"apply", "diff"}) {
        SCOPED_TRACE(verb);
        // The same Facet/shop in two files is a duplicate. It is reported as the object defined
        // twice, without naming either file.
        auto twice = run({verb, "-f", "a.yaml", "-f", "b.yaml"});
        EXPECT_EQ(twice.exit_code, 2);
        EXPECT_EQ(twice.err, "error: Facet/shop is defined twice\n");
        EXPECT_EQ(twice.out, "");

        // Without -f, with neither nortavel.yaml nor .nortavel/ in the work directory, there is no
        // manifest at all.
        auto none = run({verb});
        EXPECT_EQ(none.exit_code, 2);
        EXPECT_EQ(none.err, "error: no manifest: pass -f <file>, or run where nortavel.yaml or .nortavel/ is\n");

        auto missing = run({verb, "-f", "nope.yaml"});
        EXPECT_EQ(missing.exit_code, 2);
        EXPECT_EQ(missing.err, "error: cannot read nope.yaml: No such file or directory\n");

        // A document holding only a kind is refused. Only the prefix naming <stdin> as the source
        // is compared.
        auto bad = run({verb, "-f", "-"}, "kind: Facet\n");
        EXPECT_EQ(bad.exit_code, 2);
        EXPECT_EQ(bad.err.rfind("error: <stdin>", 0), 0u) << bad.err;
    }
    // With manifests that read cleanly the configuration is needed next.
    auto no_server = run({"diff", "-f", "a.yaml"});
    EXPECT_EQ(no_server.exit_code, 2);
    EXPECT_NE(no_server.err.find("no server configured"), std::string::npos) << no_server.err;
    // A count of zero shows that none of the runs above, this last one included, reached the
    // portal.
    EXPECT_EQ(portal.request_count(), 0u);
}

// YAML allows no NUL byte: a manifest holding one is invalid where the NUL
// stands, and what follows it is never taken for the end of the manifest.
TEST_F(ApplyE2e, ManifestWithANulByteIsInvalid) {
    env.erase("PELOX_SERVER");
    env.erase("PELOX_TOKEN");
    const std::string text = kEnvDev + "---\n" + '\0' + "\n" + kEnvQa;
    put("m.yaml", text);
    const std::string fault = ": line 5, column 1: the text holds a NUL byte, which YAML does not allow\n";
    for (const std::string verb : {"apply", "diff"}) {
        SCOPED_TRACE(verb);
        auto file = run({verb, "-f", "m.yaml"});
        EXPECT_EQ(file.exit_code, 2);
        EXPECT_EQ(file.err, "error: m.yaml" + fault);
        EXPECT_EQ(file.out, "");
        // The same bytes through standard input give the same position, with <stdin> in place of
        // the file name.
        auto standard_input = run({verb, "-f", "-"}, text);
        EXPECT_EQ(standard_input.exit_code, 2);
        EXPECT_EQ(standard_input.err, "error: <stdin>" + fault);
    }
    EXPECT_EQ(portal.request_count(), 0u);
}

// A manifest that makes the YAML library hold back every token it reads
// (flow collections opened line after line) is refused once the library
// would hold more than its memory allows, long before the end that it would
// otherwise read first.
TEST_F(ApplyE2e, ManifestThatTheYamlLibraryWouldHoldWholeIsRefusedEarly) {
    env.erase("PELOX_SERVER");
    env.erase("PELOX_TOKEN");
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::string(16383, '[') + "\n";
    // An unclosed quoted scalar ends the text. The expected message does not mention it, so the
    // refusal comes before this end is reached.
    text += "\"unclosed\n";
    put("m.yaml", text);
    const std::string fault =
        ": line 1, column 1: reading on from here takes the YAML library more than 160 MiB of memory; write long or "
        "deeply nested flow collections as block collections\n";
    // diff reads the file and apply reads standard input, so one run per verb covers both sources.
    auto file = run({"diff", "-f", "m.yaml"});
    EXPECT_EQ(file.exit_code, 2);
    EXPECT_EQ(file.err, "error: m.yaml" + fault);
    auto standard_input = run({"apply", "-f", "-"}, text);
    EXPECT_EQ(standard_input.exit_code, 2);
    EXPECT_EQ(standard_input.err, "error: <stdin>" + fault);
    EXPECT_EQ(portal.request_count(), 0u);
}

// In .nortavel/, A.yml and b.yaml are read. c.YAML, notes.txt and the bare ".yaml" are not, which
// the later runs confirm by what they list and by the error once only these remain.
TEST_F(ApplyE2e, DiscoveryOfDefaultFileAndDirectory) {
    put(".nortavel/b.yaml", kEnvQa);
    put(".nortavel/A.yml", kEnvDev);
    put(".nortavel/c.YAML", "not read");
    put(".nortavel/notes.txt", "not read");
    put(".nortavel/.yaml", "not read");
    // Exit 1 because qa would be created. A diff without changes exits 0.
    auto listed = run({"diff"});
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "Environment/dev\n  = no changes\nEnvironment/qa\n  + create\n");
    EXPECT_EQ(listed.err, "");

    // nortavel.yaml wins over the directory.
    put("nortavel.yaml", kEnvDev);
    // Only nortavel.yaml is read: qa from the directory drops out, and the run exits 0 with dev
    // unchanged.
    auto only_file = run({"diff"});
    EXPECT_EQ(only_file.exit_code, 0);
    EXPECT_EQ(only_file.out, "Environment/dev\n  = no changes\n");

    // A directory with only c.YAML has no manifest.
    std::filesystem::remove(work.file("nortavel.yaml"));
    std::filesystem::remove(work.file(".nortavel/b.yaml"));
    std::filesystem::remove(work.file(".nortavel/A.yml"));
    // Left in .nortavel/ are c.YAML, notes.txt and .yaml. None counts, so this is the no-manifest
    // error with exit 2.
    EXPECT_EQ(run({"diff"}).exit_code, 2);

    // -f with a directory without manifests: an empty plan.
    std::filesystem::create_directories(work.file("empty"));
    // A directory given with -f that holds no manifests is not an error. Both verbs exit 0 and
    // print nothing.
    auto empty_diff = run({"diff", "-f", "empty"});
    EXPECT_EQ(empty_diff.exit_code, 0);
    EXPECT_EQ(empty_diff.out, "");
    auto empty_apply = run({"apply", "-f", "empty"});
    EXPECT_EQ(empty_apply.exit_code, 0);
    EXPECT_EQ(empty_apply.out, "");
}

TEST_F(ApplyE2e, DiffListsCallsWithVerboseAndSendsNoWrite) {
    // Within one kind, objects are listed in manifest order: qa before dev.
    auto plain = run({"diff", "-f", "-"}, kEnvQa + "---\n" + kEnvDev);
    EXPECT_EQ(plain.exit_code, 1);
    EXPECT_EQ(plain.out, "Environment/qa\n  + create\nEnvironment/dev\n  = no changes\n");
    EXPECT_EQ(plain.err, "");

    // -v stands before the verb. It adds, indented under each change, the call that change would
    // make.
    auto verbose = run({"-v", "diff", "-f", "-"}, kEnvQa);
    EXPECT_EQ(verbose.exit_code, 1);
    EXPECT_EQ(verbose.out, "Environment/qa\n  + create\n      POST /user-api/environments/\n");
    // diff only reads, so the portal records no writes.
    EXPECT_TRUE(portal.writes().empty());
}

TEST_F(ApplyE2e, DiffOfExistingObjectsThroughTheListing) {
    // An existing facet with slug "shop-1", image "web" and a version counter of 1.4.2, plus the
    // cluster "eu".
    portal.on_json("GET", "/user-api/contracts/", json::parse(R"([
        {"id": 7, "name": "shop", "slug": "shop-1", "type": "DOCKER",
         "dockerList": [{"imageName": "web", "buildContextRef": {"id": 55, "repositoryUrl": "https://g/web",
                                                                 "repositoryPath": "."},
                         "dockerfilePath": "Dockerfile"}],
         "semverCounter": {"major": 1, "minor": 4, "patch": 2}},
        {"id": 20, "name": "eu", "slug": "k8s-eu", "type": "K8S"}])"));
    // An existing target "prod" in namespace "web" on the cluster with slug "k8s-eu", which is the
    // contract named "eu".
    portal.on_json("GET", "/user-api/facets/facetenvironment", json::parse(R"([
        {"id": 100, "name": "prod", "slug": "shop-prod", "namespace": "web", "contractK8S": {"slug": "k8s-eu"}}])"));
    portal.on_json("GET", "/user-api/vault/secrets", json::parse(R"([{"id": 5, "name": "db", "scope": "CLIENT"}])"));
    // Detail for the secret: currentVersion 3 shows as "(v3)", rotationPolicy NONE as "none", and
    // scope CLIENT as "account" in the name.
    portal.on_json("GET", "/user-api/vault/secrets/5", json::parse(R"({"id": 5, "name": "db", "scope": "CLIENT",
        "type": "PASSWORD", "revealPolicy": "REVEAL_ALLOWED", "rotationPolicy": "NONE", "currentVersion": 3})"));
    put("m.yaml",
        "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {name: shop}\n"
        "spec: {type: Docker, version: 2.1.0, images: [{name: web, source: {git: https://g/web}},\n"
        "                                             {name: api, source: {git: https://g/api, path: svc}}]}\n"
        "---\n"
        "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\nmetadata: {name: prod, facet: shop}\n"
        "spec: {cluster: eu, namespace: api}\n"
        "---\n"
        "apiVersion: vault.nortavel.dev/v1alpha1\nkind: Secret\nmetadata: {name: db}\n"
        "spec: {type: Password, rotation: manual, value: {generate: true}}\n"
        "---\n" +
            kEnvDev);
    auto listed = run({"diff", "-f", "m.yaml"});
    EXPECT_EQ(listed.exit_code, 1) << listed.err;
    // The listing runs Environment, Facet, Secret, Target, not manifest order. Image "web"
    // matches, so only "api" is added. The counter 1.4.2 is compared with 2.1.0. The generated
    // secret value shows no difference.
    EXPECT_EQ(listed.out,
              "Environment/dev\n  = no changes\n"
              "Facet/shop (shop-1)\n"
              "  + spec.images[api]  https://g/api svc Dockerfile\n"
              "  ~ spec.version  1.4.2 \u2192 2.1.0\n"
              "Secret/account/db (v3)\n  ~ spec.rotation  none \u2192 manual\n"
              "Target/shop/prod (shop-prod)\n  ~ spec  namespace web \u2192 api\n");
    EXPECT_EQ(listed.err, "");
    EXPECT_TRUE(portal.writes().empty());
}

TEST_F(ApplyE2e, ApplyCreatesAndReportsOutcomes) {
    // Creating an environment answers 201 with id 5.
    portal.on_json("POST", "/user-api/environments/", {{"id", 5}}, 201);
    put("m.yaml", kEnvDev + "---\n" + kEnvQa);
    auto applied = run({"apply", "-f", "m.yaml"});
    EXPECT_EQ(applied.exit_code, 0) << applied.err;
    // One outcome line per object. The single write carries only the name, in the body checked
    // below.
    EXPECT_EQ(applied.out, "Environment/dev unchanged\nEnvironment/qa created\n");
    EXPECT_EQ(portal.writes(), std::vector<std::string>{"POST /user-api/environments/"});
    EXPECT_EQ(json::parse(portal.requests_to("POST", "/user-api/environments/")[0].body), json({{"name", "qa"}}));

    // A failing call: the report line and the apply-again hint.
    portal.on("POST", "/user-api/environments/", CannedAnswer::json({{"message", "no"}}, 422));
    auto failed = run({"apply", "-f", "m.yaml"});
    // The failed run exits 8. dev still gets its outcome line on stdout, and stderr says none of
    // qa's one call went through.
    EXPECT_EQ(failed.exit_code, 8);
    EXPECT_EQ(failed.out, "Environment/dev unchanged\n");
    EXPECT_NE(failed.err.find("Environment/qa: 0 of 1 call(s) applied before the error\n"), std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("hint: fix the cause and run apply again: it plans from the live state and continues"),
              std::string::npos);
}

TEST_F(ApplyE2e, OrdersNeedApproval) {
    serve_orderable_shop();
    put("m.yaml", kFacetShop + "---\n" + kTargetProd);

    // The diff of an order fetches a quote. The target waits until the facet exists.
    auto listed = run({"diff", "-f", "m.yaml"});
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out,
              "Facet/shop\n  + order Docker facet shop (Docker facet, 12 EUR / month): billable\n"
              "Target/shop/prod\n  + create, planned once Facet/shop exists\n");
    // The quote POST is the only write, even for diff.
    EXPECT_EQ(portal.writes(), std::vector<std::string>{"POST /user-api/contracts/quote"});

    // No terminal and no --approve-order: refused, --yes notwithstanding.
    portal.clear_requests();
    // --yes confirms changes but never approves an order. Without a terminal there is no prompt
    // either, so the order is refused.
    auto refused = run({"apply", "-f", "m.yaml", "--yes"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err,
              "error: this would order Docker facet shop (12 EUR / month)\n"
              "hint: pass --approve-order to create it (and --max-price to cap the price); --yes does not order\n");
    EXPECT_EQ(portal.writes(), std::vector<std::string>{"POST /user-api/contracts/quote"});

    // Above the price limit.
    portal.clear_requests();
    // The quote's recurring 12 per MONTH is above 10/month. The run stops after the quote and
    // before the order, exiting 8.
    auto too_dear = run({"apply", "-f", "m.yaml", "--approve-order", "--max-price", "10/month"});
    EXPECT_EQ(too_dear.exit_code, 8);
    EXPECT_EQ(too_dear.err, "error: Docker facet shop is quoted at 12 EUR per month, above --max-price 10/month\n");
    EXPECT_EQ(portal.writes(), std::vector<std::string>{"POST /user-api/contracts/quote"});

    // A context that forbids orders, even with --approve-order.
    write_file(config_file(),
               "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: ci\n"
               "contexts:\n- name: ci\n  server: " +
                   portal.url() + "\n  allow_orders: false\n");
    portal.clear_requests();
    // --max-price holds an invalid value, yet the expected error is the context's refusal, not one
    // about the price.
    auto forbidden = run({"apply", "-f", "m.yaml", "--approve-order", "--max-price", "nonsense"});
    EXPECT_EQ(forbidden.exit_code, 2);
    EXPECT_EQ(forbidden.err,
              "error: context 'ci' does not allow orders, so Docker facet shop (12 EUR / month) is not created\n"
              "hint: order through another context, or allow it: pelox config set-context ci --allow-orders=true\n");
    EXPECT_EQ(portal.writes(), std::vector<std::string>{"POST /user-api/contracts/quote"});
}

TEST_F(ApplyE2e, ApprovedOrderThenTheDeferredTarget) {
    serve_orderable_shop();
    // The target stands before the facet in the manifest, yet it is created after the facet is
    // ordered.
    put("m.yaml", kTargetProd + "---\n" + kFacetShop);
    // "12 eur/month" is exactly the quoted price, written with a lowercase currency. A price at
    // the limit is accepted.
    auto applied = run({"-v", "apply", "-f", "m.yaml", "--approve-order", "--max-price", "12 eur/month"});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.out, "Facet/shop ordered and created\nTarget/shop/prod created\n");
    // The verbose log prints the planned path with {created}, while the request itself went to id
    // 77.
    EXPECT_NE(applied.err.find("  POST /user-api/contracts/{created}/semver-counter\n"), std::string::npos)
        << applied.err;

    // Four writes, in this order: quote, order, version step, target.
    EXPECT_EQ(portal.writes(), (std::vector<std::string>{"POST /user-api/contracts/quote", "POST /user-api/contracts",
                                                         "POST /user-api/contracts/77/semver-counter",
                                                         "POST /user-api/facets/facetenvironment"}));
    const auto order = portal.requests_to("POST", "/user-api/contracts");
    ASSERT_EQ(order.size(), 1u);
    // The order carries the quote id, and its idempotency key is "pelox:" followed by that id.
    EXPECT_EQ(order[0].header("X-Quote-Id"), "q-9");
    EXPECT_EQ(order[0].header("Idempotency-Key"), "pelox:q-9");
    // The order body is the same JSON as the quote body.
    EXPECT_EQ(json::parse(order[0].body), json::parse(portal.requests_to("POST", "/user-api/contracts/quote")[0].body));
    const auto step = portal.requests_to("POST", "/user-api/contracts/77/semver-counter");
    ASSERT_EQ(step.size(), 1u);
    // The version step after the order carries no idempotency key.
    EXPECT_FALSE(step[0].has_header("Idempotency-Key"));
    const auto target = portal.requests_to("POST", "/user-api/facets/facetenvironment");
    // The target points at the contract created by the order: id 77, type DOCKER.
    EXPECT_EQ(json::parse(target[0].body)["contract"], json::parse(R"({"id": 77, "type": "DOCKER"})"));
}

TEST_F(ApplyE2e, ProtectedContextAsksAfterTheOrders) {
    portal.on_json("POST", "/user-api/environments/", {{"id", 5}}, 201);
    write_file(config_file(),
               "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: prod\n"
               "contexts:\n- name: prod\n  server: " +
                   portal.url() + "\n  protected: true\n");
    put("m.yaml", kEnvQa);
    // In a protected context, without --yes and without a terminal, apply is refused before any
    // write and names the count of changes.
    auto refused = run({"apply", "-f", "m.yaml"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "error: context 'prod' is protected: pass --yes to Apply 1 change(s)\n");
    EXPECT_TRUE(portal.writes().empty());
    // Nothing to change: nothing is asked.
    put("same.yaml", kEnvDev);
    // With nothing to change no confirmation is needed, so the run exits 0.
    EXPECT_EQ(run({"apply", "-f", "same.yaml"}).exit_code, 0);
    // diff needs no --yes.
    EXPECT_EQ(run({"diff", "-f", "m.yaml"}).exit_code, 1);
    auto confirmed = run({"apply", "-f", "m.yaml", "--yes"});
    EXPECT_EQ(confirmed.exit_code, 0) << confirmed.err;
    EXPECT_EQ(confirmed.out, "Environment/qa created\n");
}

// A name holding a line break may not start a line of its own.
const std::string kForged = "qa\u061c\x1b[2J\nEnvironment/fake\U000E0041\u202e";
// The same name written as a double-quoted YAML scalar with escapes, which the manifest reader
// turns into kForged.
const std::string kForgedYaml = "\"qa\\u061C\\e[2J\\nEnvironment/fake\\U000E0041\\u202E\"";
// The name as output shows it: the escapes spelled out as in the YAML form, so "Environment/fake"
// never begins a line.
const std::string kForgedShown = "qa\\u061C\\e[2J\\nEnvironment/fake\\U000E0041\\u202E";

// Manifest names and portal labels holding controls, line breaks and the
// marks that reorder or hide text are escaped in the listing, the warnings,
// the outcome, echo and failure lines, while the calls carry them exact.
TEST_F(ApplyE2e, NamesAndLabelsAreShownEscapedAndSentExact) {
    // The portal's only environment has kHostile as its name and a slug holding control
    // characters. The manifest names it by kHostileYaml, so it diffs as no change.
    portal.on_json("GET", "/user-api/environments/", json::array({{{"name", kHostile}, {"slug", "dev\u202e\x1b[2J"}}}));
    portal.on_json("POST", "/user-api/environments/", {{"id", 5}}, 201);
    // The second environment carries labels, which triggers the warning about labels.
    put("m.yaml", "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: " + kHostileYaml +
                      "}\n---\napiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: " +
                      kForgedYaml + ", labels: {team: web}}\n");
    const std::string warning = "warning: Environment/" + kForgedShown +
                                ": labels and annotations are ignored until the portal can store them\n";

    const auto listed = run({"-v", "diff", "-f", "m.yaml"});
    EXPECT_EQ(listed.exit_code, 1) << listed.err;
    // The name and the slug in parentheses are both escaped, and the forged name's line break
    // appears as "\n" inside its own line.
    EXPECT_EQ(listed.out, "Environment/" + kShown + " (dev\\u202E\\e[2J)\n  = no changes\nEnvironment/" + kForgedShown +
                              "\n  + create\n      POST /user-api/environments/\n");
    // The newline before the warning requires it to begin a line.
    EXPECT_NE(listed.err.find("\n" + warning), std::string::npos) << listed.err;

    const auto applied = run({"-v", "apply", "-f", "m.yaml"});
    EXPECT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.out, "Environment/" + kShown + " unchanged\nEnvironment/" + kForgedShown + " created\n");
    // With -v the warning is followed directly by the call line.
    EXPECT_NE(applied.err.find("\n" + warning + "  POST /user-api/environments/\n"), std::string::npos) << applied.err;
    const auto created = portal.requests_to("POST", "/user-api/environments/");
    ASSERT_EQ(created.size(), 1u);
    // The request body carries the name exactly as read, not its escaped form.
    EXPECT_EQ(json::parse(created[0].body), json({{"name", kForged}}));

    portal.on("POST", "/user-api/environments/", CannedAnswer::json({{"message", "no"}}, 422));
    const auto failed = run({"apply", "-f", "m.yaml"});
    EXPECT_EQ(failed.exit_code, 8);
    EXPECT_EQ(failed.out, "Environment/" + kShown + " unchanged\n");
    // Comparing rfind at position 0 checks that stderr begins with the warning, directly followed
    // by the failure line.
    EXPECT_EQ(
        failed.err.rfind(warning + "Environment/" + kForgedShown + ": 0 of 1 call(s) applied before the error\n", 0),
        0u)
        << failed.err;

    // None of the three runs may write a raw control byte on either stream.
    for (const ProcessResult* r : {&listed, &applied, &failed}) {
        EXPECT_FALSE(has_control_byte(r->out)) << r->out;
        EXPECT_FALSE(has_control_byte(r->err)) << r->err;
    }
}

// The order line holds the facet's name, the product, price and quote id the
// portal gave; the waiting target holds the facet's name twice.
TEST_F(ApplyE2e, OrderListingShowsNamesAndQuotesEscaped) {
    serve_orderable_shop();
    // The quote's id, product name and price text all hold control or line-separating characters.
    json quote = kQuote;
    quote["quoteId"] = "q-9\u202e\x1b[2J";
    quote["product"]["name"] = "Docker\u2028facet";
    quote["price"]["text"] = "12 EUR\U000E0041\n/ month";
    portal.on_json("POST", "/user-api/contracts/quote", quote);
    put("m.yaml", "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {name: " + kHostileYaml +
                      "}\nspec: {type: Docker, images: [{name: web, source: {git: https://g/web}}]}\n---\n"
                      "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\nmetadata: {name: prod, facet: " +
                      kHostileYaml + "}\nspec: {cluster: eu, namespace: web}\n");
    const auto listed = run({"-v", "diff", "-f", "m.yaml"});
    EXPECT_EQ(listed.exit_code, 1) << listed.err;
    // The verbose order line shows the escaped quote id in braces. The target line names the
    // escaped facet twice.
    EXPECT_EQ(listed.out, "Facet/" + kShown + "\n  + order Docker facet " + kShown +
                              " (Docker\\u2028facet, 12 EUR\\U000E0041\\n/ month): billable\n"
                              "      POST /user-api/contracts   {order with quote q-9\\u202E\\e[2J}\n"
                              "Target/" +
                              kShown + "/prod\n  + create, planned once Facet/" + kShown + " exists\n");
    EXPECT_FALSE(has_control_byte(listed.out)) << listed.out;
    EXPECT_FALSE(has_control_byte(listed.err)) << listed.err;
}

}  // namespace
}  // namespace pelox::testing
