// `create facet`: the entry parsers, the Facet object built from the flags
// with the order of its checks, and the command against the fake portal
// (quote, dry run, approval gates, the order, lookup, provisioning wait).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "commands/facet/facets.hpp"
#include "config_test_support.hpp"
#include "fake_portal.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;
using testing::CannedAnswer;
using testing::FakePortal;
using testing::RecordedRequest;

// One row of the split table; git and path give the expected parts, and an empty error means the
// text must split.
struct Expected {
    std::string text;
    std::optional<std::string> git;
    std::optional<std::string> path;
    std::string error;  // empty: success
};

// The split is at the last #, so a#b#c gives repository a#b; both parts are trimmed, an empty path
// becomes absent and a text without # is all repository. An empty repository is refused with the
// flag name and the whole text quoted, a usage exit and no hint.
TEST(SplitRepositoryPath, Table) {
    for (const Expected& c : {
             Expected{"shop.git#docker/web", "shop.git", "docker/web", ""},
             Expected{"repo#", "repo", std::nullopt, ""},
             Expected{" repo # sub ", "repo", "sub", ""},
             Expected{"a#b#c", "a#b", "c", ""},
             Expected{"https://git.example/x.git", "https://git.example/x.git", std::nullopt, ""},
             Expected{"#path", {}, {}, "--helm-chart '#path': the repository is missing"},
             Expected{"  ", {}, {}, "--helm-chart '  ': the repository is missing"},
         }) {
        SCOPED_TRACE(c.text);
        const auto parsed = split_repository_path(c.text, "--helm-chart");
        if (!c.error.empty()) {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error().message, c.error);
            EXPECT_EQ(parsed.error().exit_code, ExitCode::Usage);
            EXPECT_FALSE(parsed.error().hint);
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(parsed.value().git, c.git);
        EXPECT_EQ(parsed.value().path, c.path);
        // preset is never set by the split.
        EXPECT_FALSE(parsed.value().preset);
    }
}

// The entry splits at the first =, so web=a=b names web with repository a=b, and the value then
// goes through the split rules. A missing name or a value blank after trimming reports the whole
// entry against NAME=REPOSITORY[#PATH], while an empty repository before # is reported by the
// split with only the value quoted.
TEST(ParseAppFlag, Table) {
    struct Case {
        std::string entry;
        std::string name;
        std::optional<std::string> git;
        std::optional<std::string> path;
        std::string error;
    };
    for (const Case& c : {
             Case{"web=shop.git#docker/web", "web", "shop.git", "docker/web", ""},
             Case{" web = repo# ", "web", "repo", std::nullopt, ""},
             Case{"web=a=b", "web", "a=b", std::nullopt, ""},
             Case{"web=#path", "", {}, {}, "--image '#path': the repository is missing"},
             Case{"web", "", {}, {}, "--image 'web': expected NAME=REPOSITORY[#PATH]"},
             Case{"=repo", "", {}, {}, "--image '=repo': expected NAME=REPOSITORY[#PATH]"},
             Case{"web= ", "", {}, {}, "--image 'web= ': expected NAME=REPOSITORY[#PATH]"},
         }) {
        SCOPED_TRACE(c.entry);
        const auto parsed = parse_app_flag(c.entry, "--image");
        if (!c.error.empty()) {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error().message, c.error);
            EXPECT_EQ(parsed.error().exit_code, ExitCode::Usage);
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(parsed.value().first, c.name);
        EXPECT_EQ(parsed.value().second.git, c.git);
        EXPECT_EQ(parsed.value().second.path, c.path);
    }
}

// Entries are read in order until one carries the wanted name after trimming, and that entry's
// value wins. A malformed entry fails the call only when the search reaches it, so a name found
// earlier hides it. No entries give an absent value, and an empty name, an empty value or both are
// malformed.
TEST(ParseAdapterFlag, FirstMatchWinsAndMalformedEntriesOnTheWayFail) {
    const std::vector<std::string> entries{"api = STATIC ", "web=NODE", "web=STATIC", "broken"};
    EXPECT_EQ(parse_adapter_flag(entries, "api", "--adapter").value(), "STATIC");
    EXPECT_EQ(parse_adapter_flag(entries, "web", "--adapter").value(), "NODE");  // the first of two
    // The search for a name that no entry has reaches the malformed one.
    const auto missing = parse_adapter_flag(entries, "docs", "--adapter");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "--adapter 'broken': expected NAME=VALUE");
    EXPECT_EQ(missing.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(parse_adapter_flag({}, "web", "--dockerfile").value(), std::nullopt);
    for (const std::string bad : {"=x", "x=", " = "}) {
        const auto parsed = parse_adapter_flag({bad}, "x", "--dockerfile");
        ASSERT_FALSE(parsed.ok()) << bad;
        EXPECT_EQ(parsed.error().message, fmt::format("--dockerfile '{}': expected NAME=VALUE", bad));
    }
}

// Builds the create command for a facet named shop; dockerfile entries and flags default to empty.
CreateFacetCommands docker(std::vector<std::string> images, std::vector<std::string> dockerfiles = {},
                           CreateFacetFlags flags = {}) {
    return CreateDockerFacetArgs{"shop", std::move(images), std::move(dockerfiles), std::move(flags)};
}

// The facet is named web; the trailing {} leaves its flags empty.
CreateFacetCommands sveltekit(std::vector<std::string> apps, std::optional<std::string> exposed = std::nullopt,
                              std::vector<std::string> adapters = {}) {
    return CreateSvelteKitFacetArgs{"web", std::move(apps), std::move(exposed), std::move(adapters), {}};
}

// The subdomain is given with blanks around it, which the request trims.
CreateFacetCommands wordpress(bool wait, std::optional<std::string> timeout, CreateFacetFlags flags = {}) {
    return CreateWordPressFacetArgs{"blog", " blog.sites.example ", wait, std::move(timeout), std::move(flags)};
}

// Gives a readable message for assertion output whether or not the request failed.
std::string error_of(const CliResult<FacetRequest>& request) {
    return request.ok() ? std::string("(no error)") : request.error().message;
}

// Image entries keep their order. A dockerfile is matched to its image by name: the first of the
// two api entries wins with its trailing blank trimmed, and web gets none. The platforms keep
// their order, -o name becomes the Name format, and this command has no wait.
TEST(FacetRequest, DockerObject) {
    CreateFacetFlags flags;
    flags.platforms = {"linux/arm64", "linux/amd64"};
    flags.helm_chart = "https://git.example/charts.git#charts/shop";
    flags.output = "name";
    const auto request = facet_request_of(
        docker({"web=shop.git#docker/web", "api=api.git"}, {"api=Dockerfile.prod ", "api=ignored"}, flags));
    ASSERT_TRUE(request.ok()) << error_of(request);
    const ManifestObject& object = request.value().object;
    EXPECT_EQ(object.name, "shop");
    EXPECT_EQ(object.kind(), ManifestKind::Facet);
    EXPECT_FALSE(object.facet || object.environment || object.base_dir);
    const auto& spec = std::get<FacetSpec>(object.spec);
    EXPECT_EQ(spec.type, "Docker");
    EXPECT_FALSE(spec.version || spec.apps || spec.wordpress);
    EXPECT_EQ(spec.default_platforms, (std::vector<std::string>{"linux/arm64", "linux/amd64"}));
    ASSERT_TRUE(spec.helm_chart);
    EXPECT_EQ(spec.helm_chart->git, "https://git.example/charts.git");
    EXPECT_EQ(spec.helm_chart->path, "charts/shop");
    ASSERT_TRUE(spec.images);
    ASSERT_EQ(spec.images->size(), 2u);
    EXPECT_EQ((*spec.images)[0].name, "web");
    EXPECT_EQ((*spec.images)[0].source->path, "docker/web");
    EXPECT_FALSE((*spec.images)[0].dockerfile);
    EXPECT_EQ((*spec.images)[1].name, "api");
    EXPECT_EQ((*spec.images)[1].dockerfile, "Dockerfile.prod");
    EXPECT_FALSE((*spec.images)[1].source->path);
    EXPECT_FALSE((*spec.images)[1].artifact_exports);
    EXPECT_EQ(request.value().format, OutputFormat{OutputFormatKind::Name});
    EXPECT_FALSE(request.value().wait);

    // Without --platform and --helm-chart both stay absent.
    const auto plain = facet_request_of(docker({"web=repo"}));
    ASSERT_TRUE(plain.ok());
    const auto& plain_spec = std::get<FacetSpec>(plain.value().object.spec);
    EXPECT_FALSE(plain_spec.default_platforms || plain_spec.helm_chart);
    EXPECT_FALSE(plain.value().format);
}

// Only the app named as exposed is marked, and each app takes the value of its first adapter entry
// as written, lowercase static included; the entry for other matches no app and is ignored.
TEST(FacetRequest, SvelteKitExposedAndAdapters) {
    const auto request = facet_request_of(
        sveltekit({"site=web.git#apps/site", "docs=docs.git"}, "docs", {"site=static", "site=NODE", "other=NODE"}));
    ASSERT_TRUE(request.ok()) << error_of(request);
    const auto& spec = std::get<FacetSpec>(request.value().object.spec);
    EXPECT_EQ(spec.type, "SvelteKit");
    EXPECT_FALSE(spec.images || spec.default_platforms || spec.helm_chart);
    ASSERT_TRUE(spec.apps);
    ASSERT_EQ(spec.apps->size(), 2u);
    EXPECT_EQ((*spec.apps)[0].adapter, "static");  // the first entry, not validated here
    EXPECT_EQ((*spec.apps)[0].exposed, false);
    EXPECT_EQ((*spec.apps)[1].exposed, true);
    EXPECT_FALSE((*spec.apps)[1].adapter);
    EXPECT_FALSE((*spec.apps)[0].spa_fallback);

    // With no exposed name every app stays unexposed.
    const auto unexposed = facet_request_of(sveltekit({"site=web.git", "docs=docs.git"}));
    ASSERT_TRUE(unexposed.ok());
    for (const AppSpec& app : *std::get<FacetSpec>(unexposed.value().object.spec).apps) EXPECT_FALSE(app.exposed);
}

// Waiting without a timeout gives 20 minutes, 1200 seconds; 1h30m gives 5400.
TEST(FacetRequest, WordPressObjectAndTimeout) {
    const auto request = facet_request_of(wordpress(true, std::nullopt));
    ASSERT_TRUE(request.ok()) << error_of(request);
    const auto& spec = std::get<FacetSpec>(request.value().object.spec);
    EXPECT_EQ(spec.type, "WordPress");
    ASSERT_TRUE(spec.wordpress);
    EXPECT_EQ(spec.wordpress->subdomain, "blog.sites.example");
    EXPECT_FALSE(spec.wordpress->username || spec.wordpress->database);
    EXPECT_FALSE(spec.images || spec.apps || spec.default_platforms || spec.helm_chart || spec.version);
    EXPECT_EQ(request.value().wait, std::chrono::seconds(20 * 60));

    EXPECT_EQ(facet_request_of(wordpress(true, "1h30m")).value().wait, std::chrono::seconds(5400));
    // --timeout is read only with --wait.
    const auto unread = facet_request_of(wordpress(false, "soon"));
    ASSERT_TRUE(unread.ok()) << error_of(unread);
    EXPECT_FALSE(unread.value().wait);
}

// Several cases hold more than one fault, and the expected message shows which check runs first:
// image entries before dockerfile entries, those before -o, the helm chart before -o, the platform
// rule before the timeout, and the timeout before -o. The output format is checked last, and every
// failure is a usage error without a hint.
TEST(FacetRequest, ErrorsInTheirOrder) {
    CreateFacetFlags bad_output;
    bad_output.output = "xml";
    CreateFacetFlags platform;
    platform.platforms = {"linux/amd64"};
    platform.output = "xml";
    CreateFacetFlags chart;
    chart.helm_chart = "#charts";
    chart.output = "xml";
    struct Case {
        const char* what;
        CreateFacetCommands command;
        std::string error;
    };
    // In the junk row the entry follows web=D and is reported not as malformed but as naming no
    // image, the whole entry taken as the name.
    const std::vector<Case> cases{
        {"image entry first", docker({"web"}, {"web"}, bad_output), "--image 'web': expected NAME=REPOSITORY[#PATH]"},
        {"dockerfile entry", docker({"web=repo"}, {"web"}), "--dockerfile 'web': expected NAME=VALUE"},
        {"dockerfile for no image", docker({"web=repo"}, {"api=Dockerfile.prod"}),
         "--dockerfile api=Dockerfile.prod: there is no --image api"},
        {"unchecked dockerfile after a match", docker({"web=repo"}, {"web=D", "junk"}),
         "--dockerfile junk: there is no --image junk"},
        {"helm chart before -o", docker({"web=repo"}, {}, chart), "--helm-chart '#charts': the repository is missing"},
        {"exposed", sveltekit({"site=repo"}, "docs"), "--exposed docs: there is no --app docs"},
        {"app entry", sveltekit({"=repo"}), "--app '=repo': expected NAME=REPOSITORY[#PATH]"},
        {"malformed adapter", sveltekit({"site=repo"}, std::nullopt, {"other"}),
         "--adapter 'other': expected NAME=VALUE"},
        {"wordpress platform", wordpress(true, "bad", platform),
         "a WordPress facet has no --platform or --helm-chart of its own"},
        {"wordpress timeout before -o", wordpress(true, "bad", bad_output),
         "invalid duration 'bad': use for example 90s, 15m or 1h30m"},
        {"output format", docker({"web=repo"}, {}, bad_output),
         "unknown output format 'xml': use table, wide, json, yaml, name or jsonpath=<expr>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto request = facet_request_of(c.command);
        ASSERT_FALSE(request.ok());
        EXPECT_EQ(request.error().message, c.error);
        EXPECT_EQ(request.error().exit_code, ExitCode::Usage);
        EXPECT_FALSE(request.error().hint);
    }
    // A well-formed adapter for a name that no app has is not reported.
    EXPECT_TRUE(facet_request_of(sveltekit({"site=repo"}, std::nullopt, {"other=NODE"})).ok());
}

// ---- the command against the fake portal ----

const json kQuote = json::parse(R"({"allowed": true, "quoteId": "q-7", "product": {"name": "Docker facet"},
    "price": {"text": "12 EUR / month", "currency": "EUR", "recurring": {"amount": "12", "period": "MONTH"}}})");

// Status and both captured streams of one run.
struct Outcome {
    CliStatus status;
    std::string out;
    std::string err;
};

// Each test gets its own directory and fake portal. The token comes from the environment and the
// wait interval is 1 ms so polling does not slow the tests; globals.server points at the portal so
// no configuration file is needed until write_config.
class CreateFacetCommand : public ::testing::Test {
protected:
    testing::ConfigDirFixture config;
    FakePortal portal;
    Globals globals;
    // Shared between the portal's handlers, which copy the pointer, and the test body: the order
    // handler sets it, the list handler then includes the facet, and tests set it back to false to
    // order again.
    std::shared_ptr<std::atomic<bool>> ordered = std::make_shared<std::atomic<bool>>(false);

    CreateFacetCommand() {
        config.env.set("PELOX_TOKEN", "nvpat_test").set("PELOX_WAIT_INTERVAL_MS", "1");
        globals.server = portal.url();
    }

    // A portal on which the facet `name` of the portal type exists once ordered.
    void serve_orderable(const std::string& name, const std::string& type, json quote = kQuote) {
        // The list always holds an unrelated K8S contract; the facet, with id 77 and slug name-77,
        // appears only once ordered, so the lookup before the order finds nothing and the one
        // after finds it.
        portal.on("GET", "/user-api/contracts/", [ordered = ordered, name, type](const RecordedRequest&) {
            json list = json::array({{{"id", 20}, {"name", "eu"}, {"slug", "k8s-eu"}, {"type", "K8S"}}});
            if (*ordered) list.push_back({{"id", 77}, {"name", name}, {"slug", name + "-77"}, {"type", type}});
            return CannedAnswer::json(list);
        });
        portal.on_json("POST", "/user-api/contracts/quote", quote);
        // The order answer is 201 with id 77, matching the list entry the flag makes appear.
        portal.on("POST", "/user-api/contracts", [ordered = ordered](const RecordedRequest&) {
            *ordered = true;
            return CannedAnswer::json({{"id", 77}}, 201);
        });
    }

    // Without a prompt the command's own overload is used; standard output and error are captured
    // around the call so both can be compared exactly.
    Outcome run(const CreateFacetCommands& command, std::optional<OrderPrompt> prompt = std::nullopt) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        CliStatus status = prompt ? cmd_create_facet(globals, command, *prompt) : cmd_create_facet(globals, command);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        return Outcome{std::move(status), std::move(out), std::move(err)};
    }

    // The file's current context prod points at the portal, and context_lines are appended with
    // two-space indentation under that list item. Resetting globals.server makes the command take
    // the server, and the context's flags, from the file.
    void write_config(const std::string& context_lines) {
        testing::write_file(config.file("config.yaml"),
                            "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: prod\n"
                            "contexts:\n- name: prod\n  server: " +
                                portal.url() + "\n" + context_lines);
        globals.server.reset();
    }
};

// approve_order is on by default, so most runs pass the approval gate without a prompt.
CreateFacetFlags with_output(std::optional<std::string> output, bool approve = true) {
    CreateFacetFlags flags;
    flags.output = std::move(output);
    flags.order_flags.approve_order = approve;
    return flags;
}

// Without server or token, a bad -o is still reported first as a usage error; valid flags then
// stop at the missing server, before any request.
TEST_F(CreateFacetCommand, ArgumentErrorsComeBeforeTheConfiguration) {
    globals.server.reset();
    config.env.unset("PELOX_TOKEN");
    const auto bad = run(docker({"web=repo"}, {}, with_output("xml")));
    ASSERT_FALSE(bad.status.ok());
    EXPECT_EQ(bad.status.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(bad.status.error().message.rfind("unknown output format 'xml'", 0), 0u);
    // Valid flags reach the configuration: no server is configured.
    const auto no_server = run(docker({"web=repo"}));
    ASSERT_FALSE(no_server.status.ok());
    EXPECT_EQ(no_server.status.error().message, "no server configured");
    EXPECT_EQ(portal.request_count(), 0u);
}

// With -v the command also prints the order request line. The order carries the quote id in
// X-Quote-Id and pelox: plus the quote id as Idempotency-Key, and the body holds the type and each
// image's dockerfile and repository path.
TEST_F(CreateFacetCommand, OrdersTheFacetAndPrintsIt) {
    serve_orderable("shop", "DOCKER");
    globals.verbose = 1;
    const auto created = run(docker({"web=shop.git#docker/web"}, {"web=Dockerfile.prod"}, with_output("name")));
    ASSERT_TRUE(created.status.ok()) << created.status.error().message;
    EXPECT_EQ(created.out, "facet/shop\n");
    // -v also traces the requests ("> ..." and "< ..." lines); the command's own lines:
    std::string own;
    // Splits err into lines, each with its newline, and keeps those not starting with "> " or "<
    // ".
    for (std::size_t at = 0; at < created.err.size();) {
        const std::size_t end = created.err.find('\n', at);
        const std::string line = created.err.substr(at, end - at + 1);
        if (line.rfind("> ", 0) != 0 && line.rfind("< ", 0) != 0) own += line;
        at = end + 1;
    }
    EXPECT_EQ(own,
              "Facet/shop: order Docker facet shop (Docker facet, 12 EUR / month): billable\n"
              "  POST /user-api/contracts\n"
              "facet/shop ordered and created (shop-77)\n");
    EXPECT_EQ(portal.writes(),
              (std::vector<std::string>{"POST /user-api/contracts/quote", "POST /user-api/contracts"}));
    const auto order = portal.requests_to("POST", "/user-api/contracts");
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].header("X-Quote-Id"), "q-7");
    EXPECT_EQ(order[0].header("Idempotency-Key"), "pelox:q-7");
    const json body = json::parse(order[0].body);
    EXPECT_EQ(body["type"], "DOCKER");
    EXPECT_EQ(body["dockerList"][0]["dockerfilePath"], "Dockerfile.prod");
    EXPECT_EQ(body["dockerList"][0]["buildContextRef"]["repositoryPath"], "docker/web");

    // Without -o nothing goes to standard output.
    *ordered = false;
    globals.verbose = 0;
    const auto quiet = run(docker({"web=shop.git"}, {}, with_output(std::nullopt)));
    ASSERT_TRUE(quiet.status.ok()) << quiet.status.error().message;
    EXPECT_EQ(quiet.out, "");
    // The order request line is printed only with -v.
    EXPECT_EQ(quiet.err.find("  POST"), std::string::npos) << quiet.err;
}

// With the facet already listed the command fails with Conflict before asking for a quote, so no
// approval is needed and nothing is written.
TEST_F(CreateFacetCommand, ExistingFacetFailsBeforeApproval) {
    serve_orderable("shop", "DOCKER");
    *ordered = true;
    // The existing facet's details are served by id.
    portal.on_json("GET", "/user-api/contracts/77", {{"id", 77}, {"name", "shop"}, {"type", "DOCKER"}});
    const auto exists = run(docker({"web=repo"}, {}, with_output(std::nullopt, false)));
    ASSERT_FALSE(exists.status.ok());
    EXPECT_EQ(exists.status.error().exit_code, ExitCode::Conflict);
    EXPECT_EQ(exists.status.error().message, "facet shop already exists");
    EXPECT_EQ(exists.status.error().hint, "pelox describe facet shop");
    EXPECT_TRUE(portal.writes().empty());
}

// A server dry run prints the quote line and the dry-run note on err, with nothing on out; any
// other dry-run value is a usage error, raised only after a quote, as the two quote requests show.
TEST_F(CreateFacetCommand, DryRunStopsAfterTheQuote) {
    serve_orderable("shop", "DOCKER");
    CreateFacetFlags flags;
    flags.dry_run = "server";
    const auto dry = run(docker({"web=repo"}, {}, flags));
    ASSERT_TRUE(dry.status.ok()) << dry.status.error().message;
    EXPECT_EQ(dry.out, "");
    EXPECT_EQ(dry.err,
              "Facet/shop: order Docker facet shop (Docker facet, 12 EUR / month): billable\n"
              "(dry run: nothing was ordered; quote q-7 expires in a few minutes)\n");

    flags.dry_run = "client";
    flags.order_flags.approve_order = true;
    const auto other = run(docker({"web=repo"}, {}, flags));
    ASSERT_FALSE(other.status.ok());
    EXPECT_EQ(other.status.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(other.status.error().message, "--dry-run is server, not 'client'");
    // Both asked for a quote; neither ordered.
    EXPECT_EQ(portal.writes(),
              (std::vector<std::string>{"POST /user-api/contracts/quote", "POST /user-api/contracts/quote"}));
}

TEST_F(CreateFacetCommand, OrderGates) {
    serve_orderable("shop", "DOCKER");
    // No terminal, no --approve-order: --yes does not approve.
    CreateFacetFlags yes_only;
    yes_only.yes = true;
    // yes alone is refused with the order in the message, after the quote line was printed.
    const auto refused = run(docker({"web=repo"}, {}, yes_only));
    ASSERT_FALSE(refused.status.ok());
    EXPECT_EQ(refused.status.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(refused.status.error().message, "this would order Docker facet shop (12 EUR / month)");
    EXPECT_EQ(refused.err, "Facet/shop: order Docker facet shop (Docker facet, 12 EUR / month): billable\n");

    // Above --max-price.
    CreateFacetFlags capped = with_output(std::nullopt);
    // 10/month is below the quoted 12 a month, so the order is Rejected.
    capped.order_flags.max_price = "10/month";
    const auto dear = run(docker({"web=repo"}, {}, capped));
    ASSERT_FALSE(dear.status.ok());
    EXPECT_EQ(dear.status.error().exit_code, ExitCode::Rejected);

    // An answer at the terminal: "n" cancels, "yes" orders.
    std::vector<std::string> asked;
    // The first member always returns true and the second records each question and returns the
    // fixed answer, so the command asks through it.
    auto prompt_answering = [&](std::string answer) {
        return OrderPrompt{[] { return true; },
                           [&asked, answer](const std::string& question) -> CliResult<std::string> {
                               asked.push_back(question);
                               return answer;
                           }};
    };
    // Plain docker flags leave approve_order off, so the prompt decides; n cancels with the
    // Unexpected exit and no order.
    const auto cancelled = run(docker({"web=repo"}), prompt_answering("n"));
    ASSERT_FALSE(cancelled.status.ok());
    EXPECT_EQ(cancelled.status.error().exit_code, ExitCode::Unexpected);
    EXPECT_EQ(cancelled.status.error().message, "cancelled: nothing was ordered");
    EXPECT_EQ(asked, std::vector<std::string>{"Order Docker facet shop (12 EUR / month)? [y/N] "});
    EXPECT_EQ(portal.requests_to("POST", "/user-api/contracts").size(), 0u);

    // The answer is trimmed before it is compared, so " yes " approves.
    const auto approved = run(docker({"web=repo"}), prompt_answering(" yes "));
    ASSERT_TRUE(approved.status.ok()) << approved.status.error().message;
    EXPECT_EQ(portal.requests_to("POST", "/user-api/contracts").size(), 1u);
}

TEST_F(CreateFacetCommand, ContextGates) {
    serve_orderable("shop", "DOCKER");
    // allow_orders: false refuses the order with a usage error naming the context, even with
    // approve_order on.
    write_config("  allow_orders: false\n  protected: true\n");
    const auto forbidden = run(docker({"web=repo"}, {}, with_output(std::nullopt)));
    ASSERT_FALSE(forbidden.status.ok());
    EXPECT_EQ(forbidden.status.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(forbidden.status.error().message,
              "context 'prod' does not allow orders, so Docker facet shop (12 EUR / month) is not created");

    // A protected context is asked after the order was approved; without a
    // terminal it needs --yes.
    write_config("  protected: true\n");
    // approve_order is on but the protected context needs yes as well; with it the order goes
    // through.
    const auto unconfirmed = run(docker({"web=repo"}, {}, with_output(std::nullopt)));
    ASSERT_FALSE(unconfirmed.status.ok());
    EXPECT_EQ(unconfirmed.status.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(unconfirmed.status.error().message, "context 'prod' is protected: pass --yes to Order Docker facet shop");
    EXPECT_EQ(portal.requests_to("POST", "/user-api/contracts").size(), 0u);

    CreateFacetFlags confirmed = with_output(std::nullopt);
    confirmed.yes = true;
    const auto ordered_now = run(docker({"web=repo"}, {}, confirmed));
    ASSERT_TRUE(ordered_now.status.ok()) << ordered_now.status.error().message;
    EXPECT_EQ(portal.requests_to("POST", "/user-api/contracts").size(), 1u);
}

// A refused order is Rejected with a hint to check first, since the order may have been placed.
TEST_F(CreateFacetCommand, FailedOrderPointsAtGetFacet) {
    serve_orderable("shop", "DOCKER");
    portal.on_json("POST", "/user-api/contracts", {{"message", "payment required"}}, 422);
    const auto failed = run(docker({"web=repo"}, {}, with_output(std::nullopt)));
    ASSERT_FALSE(failed.status.ok());
    EXPECT_EQ(failed.status.error().exit_code, ExitCode::Rejected);
    EXPECT_EQ(failed.status.error().hint,
              "check with `pelox get facet shop` before running it again: the order may have gone through");
}

// The canned answers for the facet are served one per request in order, and all five are used.
// Answers without serviceStatus print no status line, Creating is printed once although it comes
// twice, and the wait ends at running. The order body carries the trimmed subdomain under
// wp.ispSubdomain.
TEST_F(CreateFacetCommand, WordPressProvisioning) {
    serve_orderable("blog", "WP");
    portal.on("GET", "/user-api/contracts/77",
              std::vector<CannedAnswer>{CannedAnswer::json({{"id", 77}}), CannedAnswer::json({{"id", 77}}),
                                        CannedAnswer::json({{"serviceStatus", "Creating"}}),
                                        CannedAnswer::json({{"serviceStatus", "Creating"}}),
                                        CannedAnswer::json({{"serviceStatus", "running"}})});
    const auto waited = run(wordpress(true, std::nullopt, with_output("name")));
    ASSERT_TRUE(waited.status.ok()) << waited.status.error().message;
    EXPECT_EQ(waited.out, "facet/blog\n");
    EXPECT_EQ(waited.err,
              "Facet/blog: order WordPress facet blog (Docker facet, 12 EUR / month): billable\n"
              "facet/blog ordered and created (blog-77)\n"
              "facet/blog: Creating\n"
              "facet/blog: running\n");
    EXPECT_EQ(portal.requests_to("GET", "/user-api/contracts/77").size(), 5u);
    const json body = json::parse(portal.requests_to("POST", "/user-api/contracts")[0].body);
    EXPECT_EQ(body["wp"]["ispSubdomain"], "blog.sites.example");
}

TEST_F(CreateFacetCommand, WordPressProvisioningOutcomes) {
    serve_orderable("blog", "WP");
    // ERROR ends the wait with JobFailed and a hint to the portal.
    portal.on_json("GET", "/user-api/contracts/77", {{"serviceStatus", "ERROR"}});
    const auto failed = run(wordpress(true, std::nullopt, with_output(std::nullopt)));
    ASSERT_FALSE(failed.status.ok());
    EXPECT_EQ(failed.status.error().exit_code, ExitCode::JobFailed);
    EXPECT_EQ(failed.status.error().message, "facet/blog could not be provisioned");
    EXPECT_EQ(failed.status.error().hint, "see the facet in the portal: it can retry the provisioning");

    *ordered = false;
    portal.on_json("GET", "/user-api/contracts/77", {{"serviceStatus", "Creating"}});
    // With 1 s and polls 1 ms apart Creating repeats many times but is printed once, and the wait
    // ends TimedOut with the status and the given timeout text.
    const auto slow = run(wordpress(true, "1s", with_output(std::nullopt)));
    ASSERT_FALSE(slow.status.ok());
    EXPECT_EQ(slow.status.error().exit_code, ExitCode::TimedOut);
    EXPECT_EQ(slow.status.error().message, "facet/blog is still Creating after 1s");
    EXPECT_EQ(slow.status.error().hint, "provisioning keeps running: pelox get facet blog");
    EXPECT_EQ(slow.err.find("facet/blog: Creating\n"), slow.err.rfind("facet/blog: Creating\n"));  // once

    // A failed poll ends the wait at once.
    *ordered = false;
    // clear_requests makes the count start at this run.
    portal.clear_requests();
    // A 404 poll ends the wait with NotFound after one request.
    portal.on_json("GET", "/user-api/contracts/77", {{"message", "gone"}}, 404);
    const auto lost = run(wordpress(true, std::nullopt, with_output(std::nullopt)));
    ASSERT_FALSE(lost.status.ok());
    EXPECT_EQ(lost.status.error().exit_code, ExitCode::NotFound);
    EXPECT_EQ(portal.requests_to("GET", "/user-api/contracts/77").size(), 1u);

    // Without --wait nothing is polled.
    *ordered = false;
    portal.clear_requests();
    // Without waiting nothing is polled and the unparsed timeout soon is not an error.
    const auto unwaited = run(wordpress(false, "soon", with_output(std::nullopt)));
    ASSERT_TRUE(unwaited.status.ok()) << unwaited.status.error().message;
    EXPECT_TRUE(portal.requests_to("GET", "/user-api/contracts/77").empty());
}

// This list entry has no id, so after the order the facet is found by name but cannot be polled,
// and the wait fails with Unexpected.
TEST_F(CreateFacetCommand, WaitNeedsTheFacetsId) {
    serve_orderable("blog", "WP");
    portal.on("GET", "/user-api/contracts/", [ordered = ordered](const RecordedRequest&) {
        json list = json::array();
        if (*ordered) list.push_back({{"name", "blog"}, {"slug", "blog-77"}, {"type", "WP"}});
        return CannedAnswer::json(list);
    });
    const auto no_id = run(wordpress(true, std::nullopt, with_output(std::nullopt)));
    ASSERT_FALSE(no_id.status.ok());
    EXPECT_EQ(no_id.status.error().exit_code, ExitCode::Unexpected);
    EXPECT_EQ(no_id.status.error().message, "the facet has no id");
}

}  // namespace
}  // namespace pelox
