// build, release, deploy and wait through the built program against the fake
// portal: the created lines, the printed records, the order of the checks
// (output format, configuration, branches, git, protected context, portal),
// --wait with its phase lines and exit codes, Ctrl-C, and the git checks in
// real temporary repositories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "portal_e2e.hpp"

using namespace pelox::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

namespace {

// The only facet, id 10, named shop with slug shop-api. It has images api and web, each tied to a
// repository ref; the build tests expect --branch values mapped onto these refs, and the
// unknown-image error to list "api, web".
const json kFacets = json::parse(R"([
    {"id": 10, "name": "shop", "slug": "shop-api", "type": "DOCKER",
     "dockerList": [{"imageName": "api", "buildContextRef": {"id": "r-api"}},
                    {"imageName": "web", "buildContextRef": {"id": "r-web"}}]}
])");

// A null status leaves `job` out of the record; BuildWaitPrintsTheFinishedRecordOnce expects such
// a record to show as Pending.
CannedAnswer job(int id, const char* status) {
    json record{{"id", id}, {"semver", {{"tag", "1.5.0"}}}};
    if (status) record["job"] = {{"status", status}};
    return CannedAnswer::json(record);
}

class LifecycleE2e : public PortalE2e {
protected:
    LifecycleE2e() {
        env["PELOX_TOKEN"] = "nvpat_e2e";
        // A 1 ms poll interval keeps --wait loops short; tests that need a different pace set it
        // again before running.
        env["PELOX_WAIT_INTERVAL_MS"] = "1";
        portal.on_json("GET", "/user-api/contracts/", kFacets);
        // Build 1187 (1.4.0, SUCCESS) is the only build of facet 10; the release tests name it by
        // id or as shop@last-success.
        children("build", json::parse(R"([{"id": 1187, "semver": {"tag": "1.4.0"}, "job": {"status": "SUCCESS"}}])"));
        // Releases start empty, so the first release run creates one; tests register release 23
        // when it must already exist.
        children("release", json::array());
        children("facetenvironment", json::parse(R"([{"id": 100, "name": "staging", "slug": "shop-staging"}])"));
        children("deploy", json::array());
        portal.on_json("GET", "/user-api/facets/build/1187",
                       json::parse(R"({"id": 1187, "semver": {"major": 1, "minor": 4, "tag": "1.4.0"}})"));
        // The POST answers give the ids 1190, 23 and 40 that show up in the printed names
        // build/1190, release/1.4.0 and deployment/40.
        portal.on_json("POST", "/user-api/facets/build/", json::parse(R"({"id": 1190, "semver": {"tag": "1.5.0"}})"));
        portal.on_json("POST", "/user-api/facets/release/", json::parse(R"({"id": 23, "semver": {"tag": "1.4.0"}})"));
        portal.on_json("POST", "/user-api/facets/deploy/",
                       json::parse(R"({"id": 40, "facetEnvironment": {"name": "staging"},
                                       "release": {"semver": {"tag": "1.4.0"}}, "job": {"status": "INPROGRESS"}})"));
    }

    // The children of facet 10 of one kind ("build", "deploy", ...).
    void children(const std::string& word, const json& list) {
        // The list is returned only for the exact query contractId=10; any other query, or none,
        // gets an empty array, so a wrong contract id looks like nothing found.
        portal.on("GET", "/user-api/facets/" + word, [list](const RecordedRequest& request) {
            return CannedAnswer::json(request.query == "contractId=10" ? list : json::array());
        });
    }

    ProcessResult run(const std::vector<std::string>& args, ProcessOptions options = {}) {
        // options.env is always replaced by the fixture's env, so only cwd and the signal settings
        // of `options` reach the process.
        options.env = env;
        if (!options.cwd) options.cwd = home.path();  // never the source checkout
        return run_pelox(args, options);
    }

    // `contexts` must be YAML list items; `current` names the current-context.
    void write_config(const std::string& contexts, const std::string& current) {
        write_file(config_file(), "apiVersion: config.nortavel.dev/v1alpha1\nkind: Config\ncurrent-context: " +
                                      current + "\ncontexts:\n" + contexts);
    }
    void protected_context() {
        write_config("- name: prod\n  server: " + portal.url() + "\n  protected: true\n", "prod");
        // Without the PELOX_SERVER override, the server has to come from the protected prod
        // context.
        env.erase("PELOX_SERVER");
    }

    std::size_t posts(const std::string& path) const { return portal.requests_to("POST", path).size(); }
    json posted(const std::string& path) const {
        const auto sent = portal.requests_to("POST", path);
        // With no such POST this gives a null json, so comparisons fail instead of throwing.
        return sent.empty() ? json() : json::parse(sent.back().body);
    }
};

// ---- build ----

TEST_F(LifecycleE2e, BuildPrintsTheCreatedRecord) {
    // One default branch plus an image=branch pair; the expected body gives main to api and
    // feature/x to web, in the facet's image order.
    auto r = run(
        {"build", "shop", "--branch", "main", "--branch", "web=feature/x", "--platform", "linux/amd64", "-o", "name"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "build/1190 created (1.5.0)\n");
    EXPECT_EQ(r.out, "build/1190\n");
    EXPECT_EQ(posted("/user-api/facets/build/"), json::parse(R"({
        "type": "DOCKER", "contract": {"id": 10, "type": "DOCKER"}, "platforms": ["linux/amd64"],
        "dockerContextBranches": [{"gitRepositoryRefId": "r-api", "branchName": "main"},
                                  {"gitRepositoryRefId": "r-web", "branchName": "feature/x"}]})"));
}

TEST_F(LifecycleE2e, BuildWaitPrintsTheFinishedRecordOnce) {
    // The answers come in turn: no job, INPROGRESS twice, then SUCCESS. The expected stderr has
    // Running once, and stdout holds the jsonpath of the final record only.
    portal.on("GET", "/user-api/facets/build/1190",
              std::vector<CannedAnswer>{job(1190, nullptr), job(1190, "INPROGRESS"), job(1190, "INPROGRESS"),
                                        job(1190, "SUCCESS")});
    auto r = run({"build", "shop", "--branch", "main", "--wait", "-o", "jsonpath={.status.phase}"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "build/1190 created (1.5.0)\nbuild/1190: Pending\nbuild/1190: Running\nbuild/1190: Succeeded\n");
    EXPECT_EQ(r.out, "Succeeded");
}

TEST_F(LifecycleE2e, BuildTimeoutIsReadOnlyWithWaitAndBeforeTheBuildStarts) {
    // An invalid --timeout is accepted without --wait. With --wait it gives exit 2 and no request;
    // clear_requests makes that count start from zero.
    auto ignored = run({"build", "shop", "--branch", "main", "--timeout", "1.5h", "-o", "name"});
    EXPECT_EQ(ignored.exit_code, 0) << ignored.err;

    portal.clear_requests();
    auto bad = run({"build", "shop", "--branch", "main", "--wait", "--timeout", "1.5h"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err, "error: invalid duration '1.5h': use for example 90s, 15m or 1h30m\n");
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(LifecycleE2e, ChecksComeBeforeTheConfigurationThePromptAndThePortal) {
    // A bad -o fails before the (broken) configuration is read.
    write_file(config_file(), "kind: [broken\n");
    // The config is broken YAML, so an unknown -o error here shows the format is checked before
    // the configuration is read; the loop repeats this for release, deploy and wait.
    auto output = run({"build", "shop", "--branch", "main", "-o", "xml"});
    EXPECT_EQ(output.exit_code, 2);
    EXPECT_THAT(output.err, HasSubstr("error: unknown output format 'xml'"));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"release", "shop", "--build", "1187", "-o", "xml"},
             {"deploy", "shop", "--release", "latest", "--to", "staging", "-o", "xml"},
             {"wait", "build/1", "-o", "xml"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_THAT(r.err, HasSubstr("error: unknown output format 'xml'")) << args[0];
    }

    // Branch errors come after the configuration, before any portal call.
    auto broken = run({"build", "shop", "--branch", "main"});
    EXPECT_EQ(broken.exit_code, 2);
    EXPECT_THAT(broken.err, ::testing::StartsWith("error: " + config_file() + " is not valid: "));
    // Removing the broken config lets each branch case reach its own error; across all of them the
    // portal must see no request.
    std::remove(config_file().c_str());
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The cases are two default branches, an empty image name, an empty branch, and no branch at
    // all, run from the home directory, which is not a git checkout.
    const std::vector<Case> cases = {
        {{"build", "shop", "--branch", "main", "--branch", "dev"},
         "error: give one default --branch; others as <image>=<branch>\n"},
        {{"build", "shop", "--branch", "=x"}, "error: --branch '=x': expected <branch> or <image>=<branch>\n"},
        {{"build", "shop", "--branch", "web="}, "error: --branch 'web=': expected <branch> or <image>=<branch>\n"},
        {{"build", "shop"}, "error: no branch: pass --branch (or run inside a git checkout on a branch)\n"},
    };
    for (const Case& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(LifecycleE2e, ProtectedContextRefusesWithoutATerminalBeforeAnyPortalCall) {
    // Each case is refused with exit 2, the action named in the message and nothing on stdout,
    // before any request; with the token back, --yes lets the build go through.
    protected_context();
    env.erase("PELOX_TOKEN");  // the question comes before the token is needed
    struct Case {
        std::vector<std::string> args;
        std::string action;
    };
    const std::vector<Case> cases = {
        {{"build", "shop", "--branch", "main"}, "Start a build of shop"},
        {{"release", "shop", "--build", "build/1187"}, "Release build/1187 of shop"},
        {{"deploy", "shop", "--release", "latest", "--to", "staging"}, "Deploy shop latest to staging"},
    };
    for (const Case& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.action;
        EXPECT_EQ(r.err, "error: context 'prod' is protected: pass --yes to " + c.action + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(portal.request_count(), 0u);

    env["PELOX_TOKEN"] = "nvpat_e2e";
    auto yes = run({"build", "shop", "--branch", "main", "--yes", "-o", "name"});
    EXPECT_EQ(yes.exit_code, 0) << yes.err;
    EXPECT_EQ(yes.out, "build/1190\n");
}

TEST_F(LifecycleE2e, PortalErrorsKeepTheirExitCodes) {
    // A 422 on build creation gives exit 8 and an unknown facet gives 3; both carry the portal's
    // message and a request id. An image the facet lacks gives 2.
    portal.on("POST", "/user-api/facets/build/", CannedAnswer::json({{"message", "branch unknown"}}, 422));
    auto rejected = run({"build", "shop", "--branch", "main"});
    EXPECT_EQ(rejected.exit_code, 8);
    EXPECT_THAT(rejected.err, HasSubstr("error: branch unknown (request id "));

    auto missing = run({"build", "nope", "--branch", "main"});
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_THAT(missing.err, HasSubstr("error: facet 'nope' not found (request id "));

    auto unknown_image = run({"build", "shop", "--branch", "main", "--branch", "cli=x"});
    EXPECT_EQ(unknown_image.exit_code, 2);
    EXPECT_THAT(unknown_image.err, HasSubstr("error: facet shop has no image 'cli' (it has api, web)"));
}

// ---- release ----

TEST_F(LifecycleE2e, ReleaseCreatedThenAlreadyExists) {
    // The first run POSTs and prints "created". Once release 23 is listed, the same build is
    // reported as already existing with identical stdout, and no second POST is made.
    auto created = run({"release", "shop", "--build", "1187", "-o", "name"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(created.err, "release/1.4.0 created\n");
    EXPECT_EQ(created.out, "release/1.4.0\n");

    children("release", json::parse(R"([{"id": 23, "semver": {"tag": "1.4.0"}}])"));
    auto again = run({"release", "shop", "--build", "shop@last-success", "-o", "name"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.err, "release/1.4.0 already exists (the portal releases every succeeded build)\n");
    EXPECT_EQ(again.out, created.out);
    EXPECT_EQ(posts("/user-api/facets/release/"), 1u);
}

// ---- deploy ----

TEST_F(LifecycleE2e, DeployReportsTheResolvedTag) {
    children("release", json::parse(R"([{"id": 23, "semver": {"tag": "1.4.0"}}])"));
    auto r = run({"deploy", "shop", "--release", "latest", "--to", "staging", "-o", "name"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "deployment/40 created (1.4.0 to staging)\n");
    EXPECT_EQ(r.out, "deployment/40\n");
    // "latest" resolves to the listed 1.4.0, and the POST body refers to that release by its id
    // 23.
    EXPECT_EQ(posted("/user-api/facets/deploy/")["release"]["id"], 23);
}

TEST_F(LifecycleE2e, DeployWaitEndingFailedExits7AfterPrintingTheRecord) {
    children("release", json::parse(R"([{"id": 23, "semver": {"tag": "1.4.0"}}])"));
    // Deployment 40 is INPROGRESS, then FAILURE. Exit 7 still leaves the final record's jsonpath
    // on stdout, and the error line follows the phase lines.
    portal.on("GET", "/user-api/facets/deploy/40",
              std::vector<CannedAnswer>{CannedAnswer::json({{"id", 40}, {"job", {{"status", "INPROGRESS"}}}}),
                                        CannedAnswer::json({{"id", 40}, {"job", {{"status", "FAILURE"}}}})});
    auto r =
        run({"deploy", "shop", "--release", "1.4.0", "--to", "staging", "--wait", "-o", "jsonpath={.status.phase}"});
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.out, "Failed");
    EXPECT_EQ(r.err,
              "deployment/40 created (1.4.0 to staging)\ndeployment/40: Running\ndeployment/40: Failed\n"
              "error: deployment/40 ended Failed\n");
}

TEST_F(LifecycleE2e, DeployWaitWithoutAnIdInTheCreatedRecord) {
    children("release", json::parse(R"([{"id": 23, "semver": {"tag": "1.4.0"}}])"));
    // With an empty created record, stderr shows "?" for the id and the requested ref "latest"
    // instead of a tag, and --wait fails with exit 1.
    portal.on_json("POST", "/user-api/facets/deploy/", json::object());
    auto r = run({"deploy", "shop", "--release", "latest", "--to", "staging", "--wait"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "deployment/? created (latest to staging)\nerror: the created record has no id\n");
}

// ---- wait ----

TEST_F(LifecycleE2e, WaitArgumentErrorsComeBeforeTheConfiguration) {
    // Each argument error must come with exit 2 even though the config is broken, and the portal
    // must see no request.
    write_file(config_file(), "kind: [broken\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Ids must be plain digits, with no slash or space; --for needs phase= and a capitalised
    // phase; durations reject spaces and, as above, decimals.
    const std::vector<Case> cases = {
        {{"wait", "1187"}, "error: '1187': expected build/<id> or deployment/<id>\n"},
        {{"wait", "release/5"}, "error: cannot wait for 'release': only builds and deployments have jobs\n"},
        {{"wait", "nonsense/5"}, "error: cannot wait for 'nonsense': only builds and deployments have jobs\n"},
        {{"wait", "build/abc"}, "error: 'abc' is not an id\n"},
        {{"wait", "build/1/2"}, "error: '1/2' is not an id\n"},
        {{"wait", "build/ 1"}, "error: ' 1' is not an id\n"},
        {{"wait", "build/1", "--for", "phase=succeeded"},
         "error: --for 'phase=succeeded': use phase=Running, Succeeded, Failed or Aborted\n"},
        {{"wait", "build/1", "--for", "phase= Running"},
         "error: --for 'phase= Running': use phase=Running, Succeeded, Failed or Aborted\n"},
        {{"wait", "build/1", "--for", "Running"},
         "error: --for 'Running': use phase=Running, Succeeded, Failed or Aborted\n"},
        {{"wait", "build/1", "--timeout", "10 m"},
         "error: invalid duration '10 m': use for example 90s, 15m or 1h30m\n"},
    };
    for (const Case& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(LifecycleE2e, WaitOutcomes) {
    portal.on("GET", "/user-api/facets/build/1187", job(1187, "INPROGRESS"));
    // The plural kind and the leading plus are accepted, and the name is printed as build/1187.
    auto running = run({"wait", "builds/+1187", "--for", "phase=Running", "-o", "name"});
    EXPECT_EQ(running.exit_code, 0) << running.err;
    EXPECT_EQ(running.err, "build/1187: Running\n");
    EXPECT_EQ(running.out, "build/1187\n");

    // --timeout 0 on a running job gives exit 6 with the name still on stdout and a resume hint;
    // with --facet, the hint repeats the facet.
    auto timed_out = run({"wait", "build/1187", "--timeout", "0", "-o", "name"});
    EXPECT_EQ(timed_out.exit_code, 6);
    EXPECT_EQ(timed_out.out, "build/1187\n");
    EXPECT_EQ(timed_out.err,
              "build/1187: Running\nerror: timed out after 0s; build/1187 is still Running\n"
              "hint: the job keeps running; resume with `pelox wait build/1187`\n");

    auto with_facet = run({"wait", "build/1187", "--timeout", "0", "--facet", "shop-api", "-o", "name"});
    EXPECT_EQ(with_facet.exit_code, 6);
    EXPECT_THAT(with_facet.err, HasSubstr("resume with `pelox wait build/1187 --facet shop-api`\n"));

    // "deploy/" is accepted for a deployment. Waiting for Failed on a failed job exits 0, while
    // waiting for Running on it exits 7 because the job has already ended.
    portal.on("GET", "/user-api/facets/deploy/40", CannedAnswer::json({{"id", 40}, {"job", {{"status", "FAILURE"}}}}));
    auto failed_wanted = run({"wait", "deploy/40", "--for", "phase=Failed", "-o", "name"});
    EXPECT_EQ(failed_wanted.exit_code, 0) << failed_wanted.err;

    auto succeeded_early = run({"wait", "deployment/40", "--for", "phase=Running"});
    EXPECT_EQ(succeeded_early.exit_code, 7);
    EXPECT_THAT(succeeded_early.err, HasSubstr("error: deployment/40 ended Failed\n"));

    // No answer is registered for deployment 41; the test expects exit 3 and empty stdout.
    auto missing = run({"wait", "deployment/41"});
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(missing.out, "");
}

TEST_F(LifecycleE2e, WaitAfterPassingTroubleThatNeverEnds) {
    // With no pause and a portal that always returns 503, each failed fetch is a warning ending in
    // "still waiting"; when the 1s timeout passes, the error is reported with exit 9.
    env["PELOX_WAIT_INTERVAL_MS"] = "0";
    portal.on("GET", "/user-api/facets/build/1187", CannedAnswer::json({{"message", "down"}}, 503));
    auto r = run({"wait", "build/1187", "--timeout", "1s"});
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_THAT(r.err, HasSubstr("warning: down (request id "));
    EXPECT_THAT(r.err, HasSubstr("); still waiting\n"));
    EXPECT_THAT(r.err, HasSubstr("error: down (request id "));
}

TEST_F(LifecycleE2e, TheFetchAfterTheDeadlineIsJudgedLikeAnyOther) {
    // Every fetch before the deadline meets passing trouble; the one more
    // fetch after it decides the outcome by its phase.
    const CannedAnswer busy = CannedAnswer::json({{"message", "busy"}}, 503);
    // Three 503 answers come before the final status. With --timeout 0, the phase of the last
    // fetch decides: Succeeded gives 0, Failed gives 7, and Running gives 6 as a timeout.
    const struct {
        const char* status;
        int exit_code;
        const char* last_lines;
    } cases[] = {
        {"SUCCESS", 0, "build/1187: Succeeded\n"},
        {"FAILURE", 7, "build/1187: Failed\nerror: build/1187 ended Failed\n"},
        {"INPROGRESS", 6, "build/1187: Running\nerror: timed out after 0s; build/1187 is still Running\n"},
    };
    for (const auto& c : cases) {
        // The answer sequence is registered anew for each case, with that case's final status.
        portal.on("GET", "/user-api/facets/build/1187",
                  std::vector<CannedAnswer>{busy, busy, busy, job(1187, c.status)});
        auto r = run({"wait", "build/1187", "--timeout", "0", "-o", "name"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.status << "\n" << r.err;
        EXPECT_EQ(r.out, "build/1187\n");
        EXPECT_THAT(r.err, HasSubstr("); still waiting\n" + std::string(c.last_lines))) << r.err;
    }
}

TEST_F(LifecycleE2e, CtrlCStopsTheWaitWithExit130) {
    // A 60 s poll interval keeps the program sleeping between polls. SIGINT is sent once stderr
    // has the Running line, and the test expects exit 130, empty stdout and the resume hint.
    env["PELOX_WAIT_INTERVAL_MS"] = "60000";
    portal.on("GET", "/user-api/facets/deploy/40",
              CannedAnswer::json({{"id", 40}, {"job", {{"status", "INPROGRESS"}}}}));
    ProcessOptions during_sleep;
    during_sleep.signal_number = SIGINT;
    during_sleep.signal_when_err_contains = "deployment/40: Running\n";
    auto r = run({"wait", "deployment/40", "--facet", "shop"}, during_sleep);
    EXPECT_EQ(r.exit_code, 130);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "deployment/40: Running\nerror: stopped waiting; deployment/40 keeps running\n"
              "hint: resume with `pelox wait deployment/40 --facet shop`\n");

    // During a request that the portal would answer only after minutes: the
    // signal goes out once the request has arrived.
    CannedAnswer slow = CannedAnswer::json({{"id", 40}});
    // The answer is held back for five minutes, and the signal goes out once the portal has seen
    // the request, so it lands during the request.
    slow.delay = std::chrono::minutes(5);
    portal.on("GET", "/user-api/facets/deploy/40", slow);
    portal.clear_requests();
    ProcessOptions during_request;
    during_request.signal_number = SIGINT;
    during_request.signal_when = [this] { return portal.request_count() > 0; };
    auto request = run({"wait", "deployment/40"}, during_request);
    EXPECT_EQ(request.exit_code, 130);
    EXPECT_EQ(request.err,
              "error: stopped waiting; deployment/40 keeps running\n"
              "hint: resume with `pelox wait deployment/40`\n");
    // Well before the request's own 30 s limit could have ended it.
    ASSERT_TRUE(request.signal_to_exit.has_value());
    // An exit within 25 s of the signal shows the request was cut short rather than left to run
    // out.
    EXPECT_LT(*request.signal_to_exit, std::chrono::seconds(25));
}

// ---- git checks ----

class GitBuildE2e : public LifecycleE2e {
protected:
    void SetUp() override {
        // Sets up a bare origin and a working repository with one commit pushed and its upstream
        // set, so each test starts in step with origin/main.
        git(root.path(), {"init", "-q", "--bare", "-b", "main", origin()});
        git(root.path(), {"init", "-q", "-b", "main", work()});
        write_file(work() + "/tracked.txt", "one\n");
        git(work(), {"add", "tracked.txt"});
        git(work(), {"commit", "-q", "-m", "first"});
        git(work(), {"remote", "add", "origin", origin()});
        git(work(), {"push", "-q", "-u", "origin", "main"});
    }
    std::string origin() const { return root.file("origin.git"); }
    std::string work() const { return root.file("work"); }

    void git(const std::string& dir, std::vector<std::string> args) {
        // git runs through /usr/bin/env with a fixed identity and signing off; a non-zero exit
        // fails the test and returns from this helper.
        std::vector<std::string> all{
            "git", "-C", dir, "-c", "user.name=Test", "-c", "user.email=t@example.com", "-c", "commit.gpgsign=false"};
        all.insert(all.end(), args.begin(), args.end());
        ProcessOptions options;
        options.env = base_env(root.path());
        auto r = run_process("/usr/bin/env", all, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    void commit_change(const std::string& text) {
        write_file(work() + "/tracked.txt", text);
        git(work(), {"commit", "-q", "-a", "-m", text});
    }
    // Runs build of shop from inside the working checkout, printing only the name; `extra` is
    // appended after -o name.
    ProcessResult build_here(std::vector<std::string> extra) {
        std::vector<std::string> args{"build", "shop", "-o", "name"};
        args.insert(args.end(), extra.begin(), extra.end());
        ProcessOptions options;
        options.cwd = work();
        return run(args, options);
    }

    TempDir root;
};

TEST_F(GitBuildE2e, CurrentBranchIsTheDefaultWhenPushed) {
    auto r = build_here({});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "Building branch 'main' of the current checkout.\nbuild/1190 created (1.5.0)\n");
    EXPECT_EQ(posted("/user-api/facets/build/")["dockerContextBranches"][0]["branchName"], "main");
}

TEST_F(GitBuildE2e, UnpushedCommitsStopTheBuildUnlessAllowed) {
    // One local commit gives exit 2 with the count. After three commits, image branches that name
    // the checked-out branch are still judged, and the portal sees no request.
    commit_change("two\n");
    auto one = build_here({});
    EXPECT_EQ(one.exit_code, 2);
    EXPECT_EQ(one.err,
              "Building branch 'main' of the current checkout.\n"
              "error: branch 'main' is 1 commit ahead of its upstream; Jenkins would build the pushed commit\n"
              "hint: push first, or pass --allow-unpushed to build what the remote has\n");
    commit_change("three\n");
    commit_change("four\n");
    auto three = build_here({"--branch", "api=main", "--branch", "web=main"});
    EXPECT_EQ(three.exit_code, 2);
    EXPECT_THAT(three.err, HasSubstr("error: branch 'main' is 3 commits ahead of its upstream"));
    EXPECT_EQ(portal.request_count(), 0u);

    // Another branch than the checked-out one is not judged; image branches
    // alone do not take the current branch.
    auto other = build_here({"--branch", "api=dev", "--branch", "web=dev"});
    EXPECT_EQ(other.exit_code, 0) << other.err;
    EXPECT_EQ(other.err, "build/1190 created (1.5.0)\n");

    // --allow-unpushed builds the same branch, three commits ahead.
    auto allowed = build_here({"--allow-unpushed"});
    EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
}

TEST_F(GitBuildE2e, GitIsNeverTakenFromTheCurrentDirectory) {
    // A `git` planted in the checkout, reachable through an empty or a
    // relative PATH entry, is never run; the real one is.
    const std::string marker = root.file("planted-git-ran");
    // The planted script touches a marker and prints "true". The PATH values reach the current
    // directory through an empty entry, ".", and "./".
    write_file(work() + "/git", "#!/bin/sh\ntouch '" + marker + "'\necho true\n");
    ASSERT_EQ(::chmod((work() + "/git").c_str(), 0755), 0);
    for (const char* path : {":/usr/bin:/bin", ".:/usr/bin:/bin", "./:/usr/bin:/bin"}) {
        env["PATH"] = path;
        auto r = build_here({});
        EXPECT_EQ(r.exit_code, 0) << path << "\n" << r.err;
        EXPECT_EQ(r.err, "Building branch 'main' of the current checkout.\nbuild/1190 created (1.5.0)\n") << path;
        EXPECT_FALSE(std::filesystem::exists(marker)) << path;
    }
}

TEST_F(GitBuildE2e, NoUpstreamDirtyCheckoutAndDetachedHead) {
    // A new branch without an upstream, plus an edited file: exit 2 unless --allow-unpushed is
    // given.
    git(work(), {"checkout", "-q", "-b", "feature"});
    write_file(work() + "/tracked.txt", "changed\n");
    auto no_upstream = build_here({});
    EXPECT_EQ(no_upstream.exit_code, 2);
    EXPECT_THAT(no_upstream.err, HasSubstr("error: branch 'feature' has no upstream, so Jenkins cannot build it\n"));

    // Allowed: no git message at all, not even the warning.
    auto allowed = build_here({"--allow-unpushed"});
    EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
    EXPECT_EQ(allowed.err, "Building branch 'feature' of the current checkout.\nbuild/1190 created (1.5.0)\n");

    // In step with its upstream but dirty: a warning, and the build goes on.
    git(work(), {"checkout", "-q", "main"});
    // main is at the same commit as feature, so the edit carries over on checkout, and the branch
    // is in step but dirty.
    auto dirty = build_here({});
    EXPECT_EQ(dirty.exit_code, 0) << dirty.err;
    EXPECT_EQ(dirty.err,
              "Building branch 'main' of the current checkout.\n"
              "warning: uncommitted changes are not built; Jenkins builds what is pushed\n"
              "build/1190 created (1.5.0)\n");

    // A detached HEAD gives no branch to infer, so the build fails with exit 2; an explicit
    // --branch still builds.
    git(work(), {"checkout", "-q", "--detach"});
    auto detached = build_here({});
    EXPECT_EQ(detached.exit_code, 2);
    EXPECT_EQ(detached.err, "error: no branch: pass --branch (or run inside a git checkout on a branch)\n");
    auto detached_given = build_here({"--branch", "main"});
    EXPECT_EQ(detached_given.exit_code, 0) << detached_given.err;
}

}  // namespace
