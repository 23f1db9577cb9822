/*
 * Checks convert_deployment, convert_build and convert_release by passing portal records through
 * expect_conversions, and also checks job_matches_succeeded_target. A facet passed in is stamped
 * into metadata. Without one, a deployment copies facetEnvironment.contract.name as is, but a
 * build leaves the facet out. Epoch milliseconds and ISO text both come out as UTC ISO seconds.
 * The job status maps to a phase, and missing, null or blank members are dropped.
 */
#include "convert_jobs.hpp"

#include <gtest/gtest.h>

#include "convert_fixture.hpp"

namespace pelox {
namespace {

using nlohmann::json;
using testing::ConvertCase;
using testing::expect_conversions;

// These headers are spliced into the expected texts by adjacent string-literal concatenation, as
// in "{" DEPLOYMENT R"(, ...)".
#define DEPLOYMENT R"("apiVersion": "apps.nortavel.dev/v1alpha1", "kind": "Deployment")"
#define BUILD R"("apiVersion": "apps.nortavel.dev/v1alpha1", "kind": "Build")"
#define RELEASE R"("apiVersion": "apps.nortavel.dev/v1alpha1", "kind": "Release")"

// SUCCESS maps to Succeeded, FAILURE to Failed and INPROGRESS to Running, while no job or an
// unknown status such as QUEUED gives Pending. The target is the trimmed facetEnvironment.name,
// and the given "shop" wins over the contract name. A blank "semver" tag falls back to "semVer".
// The id "42" gives name and uid "42" and numeric id 42. A created of 0 is kept as the epoch, and
// a missing created falls back to job.created, so 1000 ms gives "1970-01-01T00:00:01Z".
TEST(ConvertDeployment, Records) {
    const ConvertCase cases[] = {
        {"finished deployment",
         R"({"id": 42, "created": 1709283900000, "facetEnvironment": {"name": " prod ", "contract": {"name": "other"}},
             "release": {"semver": {"tag": " "}, "semVer": {"tag": "1.4.0"}},
             "job": {"status": "SUCCESS", "created": 1709283901000, "ended": "2024-03-01T09:06:00Z"},
             "secrets": [{"secretName": "db", "scope": "ENVIRONMENT", "version": 2, "currentVersion": 3}]})",
         "{" DEPLOYMENT R"(, "metadata": {"name": "42", "uid": "42", "id": 42, "facet": "shop",
             "creationTimestamp": "2024-03-01T09:05:00Z"},
             "spec": {"target": "prod", "release": "1.4.0"},
             "status": {"phase": "Succeeded", "startTime": "2024-03-01T09:05:01Z",
                        "completionTime": "2024-03-01T09:06:00Z",
                        "secrets": [{"name": "db", "scope": "ENVIRONMENT", "version": 2, "currentVersion": 3}]}})"},
        {"no job: pending, own creation time only", R"({"id": "42", "created": 0, "secrets": [], "release": {}})",
         "{" DEPLOYMENT R"(, "metadata": {"name": "42", "uid": "42", "id": 42, "facet": "shop",
             "creationTimestamp": "1970-01-01T00:00:00Z"}, "spec": {},
             "status": {"phase": "Pending", "secrets": []}})"},
        {"creation time from the job; odd job status", R"({"job": {"status": "QUEUED", "created": 1000}})",
         "{" DEPLOYMENT R"(, "metadata": {"facet": "shop", "creationTimestamp": "1970-01-01T00:00:01Z"},
             "spec": {}, "status": {"phase": "Pending", "startTime": "1970-01-01T00:00:01Z"}})"},
    };
    expect_conversions(cases, [](const json& r) { return convert_deployment(r, std::string("shop")); });

    // Without a facet argument the contract name is not trimmed, and an empty name is still kept.
    const ConvertCase without_facet[] = {
        {"facet from the record, untrimmed and kept when empty",
         R"({"facetEnvironment": {"contract": {"name": ""}}, "job": null})",
         "{" DEPLOYMENT R"(, "metadata": {"facet": ""}, "spec": {}, "status": {"phase": "Pending"}})"},
        {"facet from the record",
         R"({"facetEnvironment": {"contract": {"name": " shop"}}, "job": {"status": "INPROGRESS"}})",
         "{" DEPLOYMENT R"(, "metadata": {"facet": " shop"}, "spec": {}, "status": {"phase": "Running"}})"},
    };
    expect_conversions(without_facet, [](const json& r) { return convert_deployment(r, std::nullopt); });
}

// Both branch lists are joined, docker-context branches first. Each gitRepositoryRefId is looked
// up in refs for the image: "r1" gives "web", while a numeric or unknown id gives a branch with no
// image, and a blank branch name drops the entry. An empty, non-array or string value leaves out
// that member. job.ended 61000 ms becomes "1970-01-01T00:01:01Z".
TEST(ConvertBuild, Records) {
    const std::map<std::string, std::string> refs{{"r1", "web"}, {"r2", "site"}};
    const ConvertCase cases[] = {
        {"build with branches and platforms",
         R"({"id": 7, "semver": {"tag": "1.4.0"}, "platforms": ["linux/amd64"],
             "dockerContextBranches": [{"branchName": "main", "gitRepositoryRefId": "r1"},
                                       {"branchName": " ", "gitRepositoryRefId": "r1"},
                                       {"branchName": "dev", "gitRepositoryRefId": 1},
                                       {"branchName": "x", "gitRepositoryRefId": "r9"}],
             "appBranches": [{"branchName": "feat", "gitRepositoryRefId": "r2"}],
             "job": {"status": "FAILURE", "created": 0, "ended": 61000}})",
         "{" BUILD R"(, "metadata": {"name": "7", "uid": "7", "id": 7, "facet": "shop",
             "creationTimestamp": "1970-01-01T00:00:00Z"},
             "spec": {"version": "1.4.0", "branches": [{"image": "web", "branch": "main"}, {"branch": "dev"},
                      {"branch": "x"}, {"image": "site", "branch": "feat"}], "platforms": ["linux/amd64"]},
             "status": {"phase": "Failed", "startTime": "1970-01-01T00:00:00Z", "completionTime": "1970-01-01T00:01:01Z"}})"},
        {"empty platforms, branches not an array", R"({"platforms": [], "appBranches": {}})",
         "{" BUILD R"(, "metadata": {"facet": "shop"}, "spec": {}, "status": {"phase": "Pending"}})"},
        {"platforms as a string", R"({"platforms": "linux/amd64"})",
         "{" BUILD R"(, "metadata": {"facet": "shop"}, "spec": {}, "status": {"phase": "Pending"}})"},
    };
    expect_conversions(cases, [&](const json& r) { return convert_build(r, std::string("shop"), refs); });
    const json no_facet =
        convert_build(json::parse(R"({"facetEnvironment": {"contract": {"name": "x"}}})"), std::nullopt, refs);
    // Unlike a deployment, a build given no facet does not take one from the record.
    EXPECT_FALSE(no_facet["metadata"].contains("facet"));
}

// A release is named by its tag and keeps the numeric id as uid. Without a tag, and with a
// non-digit id such as "x", metadata holds only the facet.
TEST(ConvertRelease, Records) {
    const ConvertCase cases[] = {
        {"tag from the second spelling",
         R"({"id": 3, "semver": {"tag": "  "}, "semVer": {"tag": "1.4.0"}, "created": 1709283900000})",
         "{" RELEASE R"(, "metadata": {"name": "1.4.0", "uid": "3", "id": 3, "facet": "shop",
             "creationTimestamp": "2024-03-01T09:05:00Z"}, "spec": {"tag": "1.4.0"}})"},
        {"no tag at all", R"({"id": "x"})", "{" RELEASE R"(, "metadata": {"facet": "shop"}, "spec": {}})"},
    };
    expect_conversions(cases, [](const json& r) { return convert_release(r, std::string("shop")); });
}

TEST(ConvertDeployment, SucceededTarget) {
    const auto deployment = [](const char* target, const char* phase) {
        return json{{"spec", {{"target", target}}}, {"status", {{"phase", phase}}}};
    };
    EXPECT_TRUE(job_matches_succeeded_target("prod", deployment("prod", "Succeeded")));
    EXPECT_FALSE(job_matches_succeeded_target("prod", deployment("prod", "succeeded")));
    EXPECT_FALSE(job_matches_succeeded_target("prod", deployment("dev", "Succeeded")));
    EXPECT_FALSE(job_matches_succeeded_target("prod", json::parse(R"({"status": {"phase": "Succeeded"}})")));
}

}  // namespace
}  // namespace pelox
