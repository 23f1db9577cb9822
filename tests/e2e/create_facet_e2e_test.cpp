// `pelox create facet` end to end against the fake portal: the checks made
// before the configuration is read, the dry run, the approval gates, the
// order with its headers, the printed facet and the WordPress provisioning
// wait with its exit codes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "portal_e2e.hpp"

namespace pelox::testing {
namespace {

using json = nlohmann::json;

// The single quote every quote request gets. Its id q-3 is expected to come back in the order's
// X-Quote-Id and Idempotency-Key headers and in the dry-run notice. Its price text "9 EUR / month"
// is expected in each order line and in the refusal.
const json kQuote = json::parse(R"({"allowed": true, "quoteId": "q-3", "product": {"name": "Facet"},
    "price": {"text": "9 EUR / month", "currency": "EUR", "recurring": {"amount": "9", "period": "MONTH"}}})");

class CreateFacetE2e : public PortalE2e {
protected:
    // Held through a shared_ptr so the portal handlers and the test body share one flag. The
    // handlers capture copies of the pointer, and a test can reset the flag to make the facet
    // disappear again. It starts false, so no facet exists before an order.
    std::shared_ptr<std::atomic<bool>> ordered = std::make_shared<std::atomic<bool>>(false);

    // The token gets the runs past the credentials check. The 1 ms wait interval keeps the --wait
    // polling loops short.
    CreateFacetE2e() {
        env["PELOX_TOKEN"] = "nvpat_test";
        env["PELOX_WAIT_INTERVAL_MS"] = "1";
    }

    // Prefixes "create facet" to the given arguments and runs the built program with the fixture's
    // environment.
    ProcessResult create(const std::vector<std::string>& args) {
        std::vector<std::string> full{"create", "facet"};
        full.insert(full.end(), args.begin(), args.end());
        return pelox(full);
    }

    // The facet `name` of the portal type exists once it was ordered.
    void serve_orderable(const std::string& name, const std::string& type) {
        // The contract list stays empty until the order handler flips the flag. After that it
        // holds one entry with id 41 and slug name-41, which is the slug the success line prints,
        // as in "(shop-41)".
        portal.on("GET", "/user-api/contracts/", [ordered = ordered, name, type](const RecordedRequest&) {
            json list = json::array();
            if (*ordered) list.push_back({{"id", 41}, {"name", name}, {"slug", name + "-41"}, {"type", type}});
            return CannedAnswer::json(list);
        });
        portal.on_json("POST", "/user-api/contracts/quote", kQuote);
        // Each order sets the shared flag, so the next existence check finds the facet. It answers
        // 201 with id 41.
        portal.on("POST", "/user-api/contracts", [ordered = ordered](const RecordedRequest&) {
            *ordered = true;
            return CannedAnswer::json({{"id", 41}}, 201);
        });
    }
};

TEST_F(CreateFacetE2e, ArgumentChecksComeBeforeTheConfiguration) {
    // Without server and token, any run that got past the argument checks would stop at "no server
    // configured". So the exact per-case messages show that each of these checks runs first.
    env.erase("PELOX_SERVER");
    env.erase("PELOX_TOKEN");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {{"docker", "shop", "--image", "web"}, "error: --image 'web': expected NAME=REPOSITORY[#PATH]\n"},
             {{"docker", "shop", "--image", "web=repo", "--dockerfile", "api=Dockerfile"},
              "error: --dockerfile api=Dockerfile: there is no --image api\n"},
             {{"sveltekit", "web", "--app", "site=repo", "--exposed", "docs"},
              "error: --exposed docs: there is no --app docs\n"},
             {{"wp", "blog", "--subdomain", "blog.example", "--platform", "linux/amd64"},
              "error: a WordPress facet has no --platform or --helm-chart of its own\n"},
             {{"wordpress", "blog", "--subdomain", "blog.example", "--wait", "--timeout", "0s"},
              "error: invalid duration '0s': use for example 90s, 15m or 1h30m\n"},
             {{"docker", "shop", "--image", "web=repo", "-o", "xml"},
              "error: unknown output format 'xml': use table, wide, json, yaml, name or jsonpath=<expr>\n"},
         }) {
        const auto result = create(c.args);
        // The expected message is streamed on failure so the failing case can be identified.
        EXPECT_EQ(result.exit_code, 2) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    // Flags that check out reach the configuration.
    const auto no_server = create({"wp", "blog", "--subdomain", "blog.example", "--timeout", "never"});
    // "--timeout never" passes the argument checks, so this run is the one that reaches the
    // configuration.
    EXPECT_EQ(no_server.exit_code, 2);
    EXPECT_NE(no_server.err.find("error: no server configured\n"), std::string::npos) << no_server.err;
    // None of the runs reached the portal.
    EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(CreateFacetE2e, DryRunAndApproval) {
    serve_orderable("shop", "DOCKER");
    // The order line goes to stderr ahead of every outcome below, including the dry-run notice and
    // both errors.
    const std::string order_line = "Facet/shop: order Docker facet shop (Facet, 9 EUR / month): billable\n";

    const auto dry = create({"docker", "shop", "--image", "web=repo", "--dry-run", "server"});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(dry.out, "");
    EXPECT_EQ(dry.err, order_line + "(dry run: nothing was ordered; quote q-3 expires in a few minutes)\n");

    // The dry-run mode is rejected only after the quote was fetched and printed, so the bad mode
    // still costs one quote request.
    const auto bad_mode = create({"docker", "shop", "--image", "web=repo", "--dry-run", "client"});
    EXPECT_EQ(bad_mode.exit_code, 2);
    EXPECT_EQ(bad_mode.err, order_line + "error: --dry-run is server, not 'client'\n");

    // Standard input is no terminal here: --yes does not approve the order.
    const auto unapproved = create({"docker", "shop", "--image", "web=repo", "--yes"});
    EXPECT_EQ(unapproved.exit_code, 2);
    EXPECT_EQ(unapproved.err, order_line +
                                  "error: this would order Docker facet shop (9 EUR / month)\n"
                                  "hint: pass --approve-order to create it (and --max-price to cap the price); "
                                  "--yes does not order\n");
    // The only writes are the three quote requests, one per run, so no order was placed.
    EXPECT_EQ(portal.writes(), std::vector<std::string>(3, "POST /user-api/contracts/quote"));
}

TEST_F(CreateFacetE2e, OrderedFacetIsPrinted) {
    serve_orderable("shop", "DOCKER");
    const auto created =
        create({"docker", "shop", "--image", "web=https://git.example/shop.git#docker/web", "--platform", "linux/amd64",
                "--approve-order", "--max-price", "9eur/month", "-o", "name"});
    // ASSERT because the checks below read the order request.
    ASSERT_EQ(created.exit_code, 0) << created.err;
    // With -o name only the resource name reaches stdout, while the order and progress lines stay
    // on stderr.
    EXPECT_EQ(created.out, "facet/shop\n");
    EXPECT_EQ(created.err,
              "Facet/shop: order Docker facet shop (Facet, 9 EUR / month): billable\n"
              "facet/shop ordered and created (shop-41)\n");
    const auto order = portal.requests_to("POST", "/user-api/contracts");
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].header("X-Quote-Id"), "q-3");
    // The idempotency key is derived from the quote id: q-3 gives pelox:q-3.
    EXPECT_EQ(order[0].header("Idempotency-Key"), "pelox:q-3");
    const json body = json::parse(order[0].body);
    EXPECT_EQ(body["defaultPlatforms"], json::array({"linux/amd64"}));
    // The #docker/web suffix is split off the --image value, leaving the bare repository URL.
    EXPECT_EQ(body["dockerList"][0]["buildContextRef"]["repositoryUrl"], "https://git.example/shop.git");

    // Now it exists.
    const auto again = create({"docker", "shop", "--image", "web=repo", "--approve-order"});
    // The facet is now listed, so the run stops with exit 4 and sends no second order (checked
    // below).
    EXPECT_EQ(again.exit_code, 4);
    EXPECT_EQ(again.err, "error: facet shop already exists\nhint: pelox describe facet shop\n");
    EXPECT_EQ(portal.requests_to("POST", "/user-api/contracts").size(), 1u);
}

TEST_F(CreateFacetE2e, WordPressWaitsUntilTheSiteRuns) {
    serve_orderable("blog", "WP");
    // The answers for contract 41 are served in the order given, so each poll of the wait loop
    // sees the next state.
    portal.on(
        "GET", "/user-api/contracts/41",
        std::vector<CannedAnswer>{CannedAnswer::json({{"id", 41}}), CannedAnswer::json({{"serviceStatus", "Creating"}}),
                                  CannedAnswer::json({{"serviceStatus", "running"}})});
    // The subdomain is padded with spaces. The body check below shows that the padding is trimmed
    // before the order is sent.
    const auto waited = create({"wp", "blog", "--subdomain", " blog.sites.example ", "--approve-order", "--wait"});
    EXPECT_EQ(waited.exit_code, 0) << waited.err;
    EXPECT_EQ(waited.out, "");
    EXPECT_EQ(waited.err,
              "Facet/blog: order WordPress facet blog (Facet, 9 EUR / month): billable\n"
              "facet/blog ordered and created (blog-41)\n"
              "facet/blog: Creating\n"
              "facet/blog: running\n");
    EXPECT_EQ(json::parse(portal.requests_to("POST", "/user-api/contracts")[0].body)["wp"]["ispSubdomain"],
              "blog.sites.example");

    *ordered = false;
    // With the flag reset above, the facet is absent again and a fresh order goes through. An
    // "Error" status then ends the wait with exit 7 and the retry hint.
    portal.on_json("GET", "/user-api/contracts/41", {{"serviceStatus", "Error"}});
    const auto failed = create({"wp", "blog", "--subdomain", "blog.sites.example", "--approve-order", "--wait"});
    EXPECT_EQ(failed.exit_code, 7);
    EXPECT_NE(failed.err.find("error: facet/blog could not be provisioned\n"
                              "hint: see the facet in the portal: it can retry the provisioning\n"),
              std::string::npos)
        << failed.err;

    // A site that never reports a state is "pending" in the error, as in the progress lines.
    *ordered = false;
    // The contract never carries serviceStatus, so the 1 s timeout expires and the run exits with
    // 6.
    portal.on_json("GET", "/user-api/contracts/41", {{"id", 41}});
    const auto silent =
        create({"wp", "blog", "--subdomain", "blog.sites.example", "--approve-order", "--wait", "--timeout", "1s"});
    EXPECT_EQ(silent.exit_code, 6);
    EXPECT_NE(silent.err.find("error: facet/blog is still pending after 1s\n"), std::string::npos) << silent.err;
}

}  // namespace
}  // namespace pelox::testing
