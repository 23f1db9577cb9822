// Builds, releases and deployments against the fake portal: the request
// bodies, the checks that run before any POST, the release that already
// exists, "current" and "latest" releases, and the job fetch.
#include <gtest/gtest.h>

#include "actions.hpp"
#include "json_access.hpp"
#include "kinds_portal_fixture.hpp"

namespace pelox {
namespace {

using json = nlohmann::json;
using testing::CannedAnswer;
using testing::outcome;

// The contract list every test reads. Shop (10) is a Docker facet with two images, app (12) a
// SvelteKit facet, and blog (11) a WordPress facet. Empty (13) is a Docker facet with no
// dockerList, and odd (14) has an image without imageName. Each one feeds one of the build checks
// below.
const json kFacets = json::parse(R"([
    {"id": 10, "name": "shop", "slug": "shop", "type": "DOCKER",
     "dockerList": [{"imageName": "api", "buildContextRef": {"id": "r-api"}},
                    {"imageName": "web", "buildContextRef": {"id": 77}}]},
    {"id": 12, "name": "app", "slug": "app", "type": "SVELTEKIT",
     "appList": [{"appName": "site", "sourceRef": {"id": "r-site"}}]},
    {"id": 11, "name": "blog", "slug": "blog", "type": "WP"},
    {"id": 13, "name": "empty", "slug": "empty", "type": "DOCKER"},
    {"id": 14, "name": "odd", "slug": "odd", "type": "DOCKER", "dockerList": [{"buildContextRef": {"id": "r-x"}}]}
])");

// Each test starts from the canned portal built in SetUp and may replace a route for its own case.
class ActionsTest : public testing::PortalOpsTest {
protected:
    // Facet 10's builds cover three job states: 1186 is INPROGRESS, 1187 SUCCESS with tag 1.4.0,
    // and 1188 has an empty job. ReleaseFailures shows these read as Running, Succeeded and
    // Pending.
    void SetUp() override {
        portal_.on_json("GET", "/user-api/contracts/", kFacets);
        children("build", {{"10", json::parse(R"([
            {"id": 1186, "job": {"status": "INPROGRESS"}},
            {"id": 1187, "semver": {"tag": "1.4.0"}, "job": {"status": "SUCCESS"}},
            {"id": 1188, "job": {}}])")}});
        // Build 1187's own record carries the full semver. The release POST copies its members
        // from this record, not from the list entry.
        portal_.on_json("GET", "/user-api/facets/build/1187",
                        json::parse(R"({"id": 1187, "semver": {"major": 1, "minor": 4, "patch": 0,
                                        "buildNumber": 3, "tag": "1.4.0"}})"));
        // Release 21 already carries 1.4.0, so releasing build 1187 finds it and posts nothing.
        // Release 22 (2.0.0) is what "latest" resolves to.
        children("release", {{"10", json::parse(R"([
            {"id": 20, "semver": {"tag": "1.3.0"}},
            {"id": 21, "semver": {"tag": "1.4.0"}},
            {"id": 22, "semver": {"tag": "2.0.0"}}])")}});
        // Target 101 has no slug, so the deploy slug check can refuse it.
        children("facetenvironment", {{"10", json::parse(R"([
            {"id": 100, "name": "staging", "slug": "shop-staging"},
            {"id": 101, "name": "noslug"}])")}});
        // Deployments are listed out of id order, with the failed 32 among them. "current" must
        // pick the succeeded 31 (1.4.0, release 21), not 32's 2.0.0 and not 30's 1.3.0.
        children("deploy", {{"10", json::parse(R"([
            {"id": 30, "facetEnvironment": {"name": "staging"}, "release": {"semver": {"tag": "1.3.0"}},
             "job": {"status": "SUCCESS"}},
            {"id": 32, "facetEnvironment": {"name": "staging"}, "release": {"semver": {"tag": "2.0.0"}},
             "job": {"status": "FAILURE"}},
            {"id": 31, "facetEnvironment": {"name": "staging"}, "release": {"semver": {"tag": "1.4.0"}},
             "job": {"status": "SUCCESS"}}])")}});
        // Canned created records. A returned object's spec is read from these answers: the build's
        // version 1.5.0 appears only here.
        portal_.on_json("POST", kBuildPath, json::parse(R"({"id": 1190, "semver": {"tag": "1.5.0"}})"));
        portal_.on_json("POST", kReleasePath, json::parse(R"({"id": 23, "semver": {"tag": "1.4.0"}})"));
        // The deploy answer names release 1.4.0 while DeployBodyIsGeneric asks for 1.3.0. The
        // returned Deployment's spec.release (1.4.0) therefore shows it comes from this answer,
        // not from the request.
        portal_.on_json("POST", kDeployPath, json::parse(R"({"id": 40, "facetEnvironment": {"name": "staging"},
                                        "release": {"semver": {"tag": "1.4.0"}}, "job": {"status": "INPROGRESS"}})"));
    }

    // Registers one answer per facet, keyed by the query "contractId=<id>" that the children fetch
    // sends.
    void children(const std::string& word, const json& by_facet) {
        std::map<std::string, CannedAnswer> answers;
        for (const auto& [id, answer] : by_facet.items()) answers["contractId=" + id] = CannedAnswer::json(answer);
        on_query("/user-api/facets/" + word, answers);
    }

    std::vector<testing::RecordedRequest> posts(const char* path) const { return portal_.requests_to("POST", path); }

    // Expects exactly one POST to the path. When none was sent it returns a null json, so the
    // caller's comparison fails instead of front() reading an empty vector.
    json posted_body(const char* path) const {
        const auto sent = posts(path);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? json() : json::parse(sent.front().body);
    }
};

// The bodies list images in dockerList order, not selection order: api has no selection and takes
// the default branch main, while web's selection gives it feature. Web's buildContextRef id is the
// number 77, not a string, and the expected body shows it sent as the empty gitRepositoryRefId.
TEST_F(ActionsTest, BuildBodyHasOneBranchPerImageInListOrder) {
    auto built = actions_start_build(client_, "shop", {{"web", "feature"}}, std::string("main"), {});
    ASSERT_EQ(outcome(built), "ok");
    EXPECT_EQ(posted_body(kBuildPath), json::parse(R"({
        "type": "DOCKER", "contract": {"id": 10, "type": "DOCKER"}, "platforms": [],
        "dockerContextBranches": [{"gitRepositoryRefId": "r-api", "branchName": "main"},
                                  {"gitRepositoryRefId": "", "branchName": "feature"}]})"));
    EXPECT_EQ(built.value()["kind"], "Build");
    EXPECT_EQ(built.value()["metadata"]["facet"], "shop");
    EXPECT_EQ(built.value()["spec"]["version"], "1.5.0");
}

// A SvelteKit facet sends appBranches built from its appList sourceRef instead of
// dockerContextBranches. The platforms are passed through in the given order.
TEST_F(ActionsTest, SvelteKitBuildUsesAppBranchesAndPlatforms) {
    auto built = actions_start_build(client_, "app", {}, std::string("dev"), {"linux/amd64", "linux/arm64"});
    ASSERT_EQ(outcome(built), "ok");
    EXPECT_EQ(posted_body(kBuildPath), json::parse(R"({
        "type": "SVELTEKIT", "contract": {"id": 12, "type": "SVELTEKIT"}, "platforms": ["linux/amd64", "linux/arm64"],
        "appBranches": [{"gitRepositoryRefId": "r-site", "branchName": "dev"}]})"));
}

TEST_F(ActionsTest, BuildChecksFailBeforeAnyPost) {
    struct Case {
        std::string facet;
        std::vector<ImageSelection> selections;
        std::optional<std::string> default_branch;
        std::string expected;
    };
    // One case per check, each failing before any POST. Api with no selection and no default
    // branch fails first, even when web has a branch. Odd's unnamed image is reported as ''. A
    // missing facet is NotFound, not BadInput.
    const std::vector<Case> cases = {
        {"blog",
         {},
         "main",
         "BadInput: WordPress builds are started from the portal; the CLI builds Docker and SvelteKit facets"},
        {"empty", {}, "main", "BadInput: facet empty has nothing to build: add an image or app first"},
        {"shop", {{"cli", "main"}}, "main", "BadInput: facet shop has no image 'cli' (it has api, web)"},
        {"shop", {{"web", "x"}}, std::nullopt, "BadInput: no branch for 'api': pass --branch"},
        // A selection without a branch leaves its image to the default branch.
        {"shop", {{"api", std::nullopt}, {"web", "x"}}, std::nullopt, "BadInput: no branch for 'api': pass --branch"},
        // An item without a name counts as the empty name.
        {"odd", {}, std::nullopt, "BadInput: no branch for '': pass --branch"},
        {"nothing", {}, "main", "NotFound: facet 'nothing' not found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(actions_start_build(client_, c.facet, c.selections, c.default_branch, {})), c.expected)
            << c.facet;
    }
    // Checked once after all cases, so no case in the table sent a build POST.
    EXPECT_TRUE(posts(kBuildPath).empty());
}

TEST_F(ActionsTest, FacetTypeOtherThanDockerOrSvelteKitCannotBeBuilt) {
    // A contract whose type is not in the facet family is reported as NotFound, not as an
    // unbuildable facet.
    portal_.on_json("GET", "/user-api/contracts/15", {{"id", 15}, {"name", "gen"}, {"type", "DOCKER2"}});
    // A type outside the facet family is no facet at all.
    EXPECT_EQ(outcome(actions_start_build(client_, "15", {}, std::string("main"), {})),
              "NotFound: 15 is a DOCKER2 contract, not a facet");
    // A facet record without an id is refused as BadInput before any body is built.
    portal_.on_json("GET", "/user-api/contracts/16", json::parse(R"({"name": "noid", "type": "DOCKER"})"));
    EXPECT_EQ(outcome(actions_start_build(client_, "16", {}, std::string("main"), {})),
              "BadInput: the facet has no id");
}

// Here no release carries 1.4.0, so one is posted. Members the build's semver lacks, such as
// prerelease, go out as explicit nulls, and the type comes from the facet's contract.
TEST_F(ActionsTest, ReleasePostsTheBuildVersionWithNullForMissingMembers) {
    // The facet has no release tagged 1.4.0 in this answer.
    children("release", {{"10", json::parse(R"([{"id": 20, "semver": {"tag": "1.3.0"}}])")}});
    auto released = actions_create_release(client_, "shop", "build/1187");
    ASSERT_EQ(outcome(released), "ok");
    EXPECT_TRUE(released.value().is_new);
    EXPECT_EQ(released.value().release["metadata"]["name"], "1.4.0");
    EXPECT_EQ(posted_body(kReleasePath), json::parse(R"({
        "contract": {"id": 10, "type": "DOCKER"},
        "semver": {"major": 1, "minor": 4, "patch": 0, "prerelease": null, "buildNumber": 3, "tag": "1.4.0"}})"));
}

TEST_F(ActionsTest, ReleaseOfAnAlreadyReleasedBuildPostsNothing) {
    // Both a plain build id and facet@last-success resolve to build 1187, the only succeeded
    // build. Release 21 already has its tag 1.4.0, so is_new is false and the existing release is
    // returned.
    for (const char* ref : {"1187", "shop@last-success"}) {
        auto released = actions_create_release(client_, "shop", ref);
        ASSERT_EQ(outcome(released), "ok") << ref;
        EXPECT_FALSE(released.value().is_new);
        EXPECT_EQ(released.value().release["metadata"]["id"], 21);
    }
    EXPECT_TRUE(posts(kReleasePath).empty());
}

// Build 1189 has succeeded, but its record has no semver, so it cannot be released.
TEST_F(ActionsTest, ReleaseFailures) {
    portal_.on_json("GET", "/user-api/facets/build/1189", json::parse(R"({"id": 1189})"));
    children("build", {{"10", json::parse(R"([
        {"id": 1186, "job": {"status": "INPROGRESS"}}, {"id": 1188, "job": {}},
        {"id": 1189, "job": {"status": "SUCCESS"}}])")}});
    // The error names the job phase, Running or Pending, not the raw portal status. A reference
    // with more than one slash is refused as malformed before any lookup.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1186", "BadInput: build 1186 is Running, not Succeeded: only a succeeded build can be released"},
        {"build/1188", "BadInput: build 1188 is Pending, not Succeeded: only a succeeded build can be released"},
        {"1189", "BadInput: build 1189 has no version"},
        {"999", "NotFound: build '999' not found"},
        {"a/b/c", "BadInput: 'a/b/c': expected <parent>/<name>"},
    };
    for (const auto& [ref, expected] : cases) {
        EXPECT_EQ(outcome(actions_create_release(client_, "shop", ref)), expected) << ref;
    }
    EXPECT_TRUE(posts(kReleasePath).empty());
}

// The deploy body is GENERIC. It sends release 20 (tag 1.3.0) and target 100 (staging), each
// paired with the facet's contract id and type.
TEST_F(ActionsTest, DeployBodyIsGenericWithTheFacetContract) {
    auto deployed = actions_create_deployment(client_, "shop", "staging", "1.3.0");
    ASSERT_EQ(outcome(deployed), "ok");
    EXPECT_EQ(posted_body(kDeployPath), json::parse(R"({
        "type": "GENERIC",
        "release": {"id": 20, "contract": {"id": 10, "type": "DOCKER"}},
        "facetEnvironment": {"id": 100, "contract": {"id": 10, "type": "DOCKER"}}})"));
    EXPECT_EQ(deployed.value()["kind"], "Deployment");
    EXPECT_EQ(deployed.value()["metadata"]["facet"], "shop");
    EXPECT_EQ(deployed.value()["spec"]["release"], "1.4.0");
}

TEST_F(ActionsTest, DeployResolvesLatestAndCurrent) {
    struct Case {
        const char* release;
        int release_id;
    };
    // latest: the newest release whatever its tag; current: the tag of the
    // newest succeeded deployment to the target (31, not the failed 32).
    for (const Case& c : {Case{"latest", 22}, Case{"current", 21}}) {
        // clear_requests empties the log between cases, so posted_body sees exactly this case's
        // one POST.
        portal_.clear_requests();
        ASSERT_EQ(outcome(actions_create_deployment(client_, "shop", "staging", c.release)), "ok") << c.release;
        EXPECT_EQ(posted_body(kDeployPath)["release"]["id"], c.release_id) << c.release;
    }
}

TEST_F(ActionsTest, DeployFailuresSendNoPost) {
    // With only a failed deployment, staging has no current release. The cases also cover a target
    // without a slug, a tag with no release, and an unknown target.
    children("deploy", {{"10", json::parse(R"([
        {"id": 32, "facetEnvironment": {"name": "staging"}, "release": {"semver": {"tag": "2.0.0"}},
         "job": {"status": "FAILURE"}}])")}});
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"staging", "current",
         "NotFound: shop/staging has no succeeded deployment, so it has no current release; give --release <tag>"},
        {"noslug", "latest",
         "BadInput: target 'noslug' has no slug, which its deploys use as the Helm release name, so the deploy "
         "would fail; a portal update gives it one, or recreate the target in the portal"},
        {"staging", "9.9.9", "NotFound: release 'shop@9.9.9' not found"},
        {"prod", "latest", "NotFound: target 'shop/prod' not found"},
    };
    for (const auto& [target, release, expected] : cases) {
        EXPECT_EQ(outcome(actions_create_deployment(client_, "shop", target, release)), expected) << target;
    }
    EXPECT_TRUE(posts(kDeployPath).empty());
}

TEST_F(ActionsTest, TargetWithoutSlugFailsBeforeReleasesAreRead) {
    // The slug check runs before the release list is fetched: the log shows no request to the
    // release route.
    ASSERT_NE(outcome(actions_create_deployment(client_, "shop", "noslug", "latest")), "ok");
    for (const auto& request : portal_.requests()) EXPECT_NE(request.path, "/user-api/facets/release");
}

TEST_F(ActionsTest, PostAnswerThatIsNotJson) {
    // A 201 with an empty, non-JSON body is reported as Other. The POST itself was still sent
    // once, as the last check shows.
    portal_.on("POST", kBuildPath, CannedAnswer::text("", 201));
    EXPECT_EQ(outcome(actions_start_build(client_, "shop", {}, std::string("main"), {})),
              "Other: POST /user-api/facets/build/ answered without the created record; the portal may predate M1");
    EXPECT_EQ(posts(kBuildPath).size(), 1u);
}

TEST_F(ActionsTest, FetchJobReadsOneRecord) {
    portal_.on_json("GET", "/user-api/facets/build/1190", json::parse(R"({"id": 1190, "job": {"status": "INPROGRESS"},
                                    "dockerContextBranches": [{"gitRepositoryRefId": "r-api", "branchName": "main"}]})"));
    portal_.on_json("GET", "/user-api/facets/deploy/40", json::parse(R"({"id": 40, "job": {"status": "SUCCESS"}})"));

    // The map passed in turns the branch's gitRepositoryRefId r-api into the image name api in
    // spec.branches.
    auto build = actions_fetch_job(client_, JobKind::Build, 1190, std::string("shop"), {{"r-api", "api"}});
    ASSERT_EQ(outcome(build), "ok");
    EXPECT_EQ(build.value()["status"]["phase"], "Running");
    EXPECT_EQ(build.value()["metadata"]["facet"], "shop");
    EXPECT_EQ(build.value()["spec"]["branches"], json::parse(R"([{"image": "api", "branch": "main"}])"));

    auto deployment = actions_fetch_job(client_, JobKind::Deployment, 40, std::nullopt, {});
    ASSERT_EQ(outcome(deployment), "ok");
    EXPECT_EQ(deployment.value()["status"]["phase"], "Succeeded");
    // Exactly two requests, one per job record: fetching a job reads no contract list.
    EXPECT_EQ(portal_.request_count(), 2u);
}

}  // namespace
}  // namespace pelox
