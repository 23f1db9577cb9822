// `describe` and `audit` through the built program against the fake portal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "get_fixture.hpp"

using namespace pelox::testing;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Serves the fixture's world at construction. Tests that change the world call serve() again to
// take effect.
class DescribeE2e : public WorldE2e {
protected:
    DescribeE2e() { serve(); }
};

TEST_F(DescribeE2e, FacetWithItsRelatedObjects) {
    const auto run = pelox({"describe", "facets/web", "api"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Name:         web\n"
              "Kind:         Facet\n"
              "API version:  apps.nortavel.dev/v1alpha1\n"
              "UID:          web-20\n"
              "Created:      2025-02-28T12:00:00Z (1d ago)\n"
              "Spec:\n"
              "  defaultPlatforms:\n"
              "    - linux/amd64\n"
              "  type: Docker\n"
              "  version: '1.2.3'\n"
              "Status:\n"
              "  phase: Running\n"
              "Targets:\n"
              "  NAME      CLUSTER    NAMESPACE\n"
              "  prod      k8s-main   web-prod\n"
              "  staging   k8s-main   web-staging\n"
              "Recent builds:\n"
              "  ID   VERSION   BRANCH   PHASE       DURATION   AGE\n"
              "  42   1.1.0     main     Failed      <none>     1h\n"
              "  41   1.0.1     main     Succeeded   <none>     2h\n"
              "  40   1.0.0     main     Succeeded   <none>     3h\n"
              "Recent deployments:\n"
              "  ID   TARGET   RELEASE   PHASE       DURATION   AGE\n"
              "  61   prod     1.1.0     Running     30m        30m\n"
              "  60   prod     1.0.0     Succeeded   <none>     30m\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(DescribeE2e, RecentBuildsAreTheFiveNewest) {
    // The seven builds are added out of id order so the test proves the listing sorts by id rather
    // than keeping portal order.
    for (std::uint64_t id : {303, 301, 307, 302, 306, 304, 305})
        world.build(21, id, fmt::format("0.{}.0", id), "SUCCESS");
    // A build without an id is added. The expected list below shows that it is left out of the
    // five.
    world.builds[21].push_back({{"semver", {{"tag", "no-id"}}}, {"job", {{"status", "SUCCESS"}}}});
    // Re-serves so the portal answers with the builds added above.
    serve();
    const auto run = pelox({"describe", "facet", "api"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Targets:\n  NAME   CLUSTER    NAMESPACE\n  prod   k8s-main   api-prod\n"));
    // Parsing relies on each row starting with a newline followed by two spaces. For "\n  307
    // ...", line+3 lands on the '3' and three characters give "307".
    const auto builds = run.out.substr(run.out.find("Recent builds:\n"));
    std::vector<std::string> ids;
    std::size_t line = builds.find("\n  ID ");
    // Skips past the column header row so that the loop starts at the first build row.
    line = builds.find('\n', line + 1);
    for (int i = 0; i < 5; ++i) {
        ids.push_back(builds.substr(line + 3, 3));
        line = builds.find('\n', line + 1);
    }
    // The five highest ids in descending order. Ids 302 and 301 and the id-less build are dropped.
    EXPECT_EQ(ids, (std::vector<std::string>{"307", "306", "305", "304", "303"}));
    EXPECT_THAT(run.out, ::testing::EndsWith("Recent deployments:\n  <none>\n"));
}

TEST_F(DescribeE2e, EnvironmentContractTargetAndSecret) {
    // Sets staging as the context's environment. Runs that pass -e prod or name prod directly show
    // that the explicit value decides.
    write_context("  environment: staging\n");
    const auto runs = pelox_all({{"describe", "env", "prod"},
                                 {"describe", "contract", "db"},
                                 {"describe", "target", "web/prod"},
                                 {"describe", "secret", "db-password", "-e", "prod"},
                                 {"describe", "secret", "api-token"}});
    for (const auto& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err;
    // The environment is shown under its display name Production, while its UID stays prod.
    EXPECT_EQ(runs[0].out,
              "Name:         Production\n"
              "Kind:         Environment\n"
              "API version:  iam.nortavel.dev/v1alpha1\n"
              "UID:          prod\n"
              "Spec:\n"
              "  vlan: vlan-prod\n"
              "Status:\n"
              "  members: 3\n"
              "  role: OWNER\n"
              "  sshKeys: 1\n"
              "Contracts:\n"
              "  NAME      UID          TYPE   STATUS    AGE\n"
              "  cluster   cluster-11   K8S    Running   9d\n"
              "  db        db-10        VM     Running   2d\n");
    // The context's environment (staging) plays no part in finding a contract.
    EXPECT_THAT(runs[1].out, StartsWith("Name:         db\nKind:         Contract\n"));
    EXPECT_THAT(runs[1].out, HasSubstr("Environments: prod\nCreated:      2025-02-27T12:00:00Z (2d ago)\nSpec:\n"));
    EXPECT_THAT(runs[1].out, ::testing::EndsWith("Status:\n  phase: Running\n"));
    EXPECT_THAT(runs[2].out, HasSubstr("Facet:        web\n"));
    EXPECT_THAT(runs[2].out, HasSubstr("Status:\n  secrets:\n    - deployedVersion: 2\n      name: db\n"));
    // Absent fields leave their cells blank. The ROTATE entry has no time, so its AGE cell is
    // empty too.
    EXPECT_EQ(runs[3].out.substr(runs[3].out.find("Recent access:")),
              "Recent access:\n"
              "  AGE   ACTION   VERSION   PRINCIPAL   TYPE      SOURCE-IP   DEPLOYMENT\n"
              "  2m    REVEAL   2         ann         USER      10.1.1.1\n"
              "  12h   READ     2         deployer    SERVICE               812\n"
              "  12h   CREATE   1         ann\n"
              "        ROTATE   2\n");
    EXPECT_THAT(runs[3].out, StartsWith("Name:         db-password\nKind:         Secret\n"
                                        "API version:  vault.nortavel.dev/v1alpha1\nScope:        env:prod\n"));
    EXPECT_THAT(runs[4].out, ::testing::EndsWith("Recent access:\n  <none>\n"));
}

TEST_F(DescribeE2e, RecentAccessShowsTenEntries) {
    json entries = json::array();
    // Twelve READ entries with versions 0 to 11.
    for (int i = 0; i < 12; ++i) entries.push_back({{"action", "READ"}, {"version", i}});
    world.audits[71] = entries;
    serve();
    const auto run = pelox({"describe", "secret", "api-token"});
    const auto section = run.out.substr(run.out.find("Recent access:\n"));
    // One line for the section title, one for the column header and ten rows, so only ten entries
    // are shown.
    EXPECT_EQ(std::count(section.begin(), section.end(), '\n'), 1 + 1 + 10);
    EXPECT_THAT(section, HasSubstr("READ     9\n"));
    // Versions 0 to 9 are shown and 10 and 11 are not, so the first ten entries in portal order
    // are kept.
    EXPECT_THAT(section, ::testing::Not(HasSubstr("READ     10")));
}

TEST_F(DescribeE2e, FailuresPrintNothing) {
    // The deployments endpoint refuses. Describing web, which lists deployments, then fails with
    // exit 5 and the portal's message.
    portal.on("GET", "/user-api/facets/deploy", CannedAnswer::json({{"message", "deployments are locked"}}, 403));
    // The broken configuration exists only for the first case. The loop deletes it before the
    // first case that needs a readable configuration and never writes it back, so the case order
    // matters.
    write_file(config_dir.file("config.yaml"), "apiVersion: [unclosed\n");
    const std::map<std::string, std::string> no_server = {{"PELOX_SERVER", ""}};
    struct Case {
        std::vector<std::string> args;
        bool broken_config;
        int exit_code;
        const char* err;
    };
    const Case cases[] = {
        // The configuration is read before the resource word is looked at.
        {{"describe", "nosuch", "x"}, true, 2, "error: "},
        {{"describe", "nosuch", "x"}, false, 2, "error: unknown resource type 'nosuch'\nhint: list them with"},
        {{"describe", "facet"}, false, 2, "error: describe facet needs a name\n"},
        {{"describe", "vms"}, false, 2, "error: describe vm needs a name\n"},
        {{"describe", "facet/"}, false, 2, "error: an empty name\n"},
        {{"describe", "facet", "nosuch"}, false, 3, "error: facet 'nosuch' not found (request id "},
        {{"describe", "facet", "web"}, false, 5, "error: deployments are locked (request id "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        if (!c.broken_config) std::filesystem::remove(config_dir.file("config.yaml"));
        // Usage errors (exit 2) run with an empty PELOX_SERVER, so their messages must arise
        // before any portal call could be made.
        const auto run = pelox(c.args, c.exit_code == 2 ? no_server : std::map<std::string, std::string>{});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, StartsWith(c.err));
        if (c.broken_config) {
            // With the broken configuration, the configuration error is reported and the resource
            // word is never checked.
            EXPECT_THAT(run.err, ::testing::Not(HasSubstr("unknown resource type")));
        }
    }
}

// Serves the same world as the describe tests. Secret 70 and db-password in prod give the same
// log.
class AuditE2e : public WorldE2e {
protected:
    AuditE2e() { serve(); }
};

TEST_F(AuditE2e, TableJsonYamlAndSince) {
    const auto runs = pelox_all({{"audit", "secret", "db-password", "-e", "prod"},
                                 {"audit", "secrets", "70", "-o", "wide"},
                                 {"audit", "secret", "70", "-o", "json"},
                                 {"audit", "secret", "70", "-o", "yaml", "--since", "12h"},
                                 {"audit", "secret", "70", "--since", "43199"}});
    for (const auto& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err;
    // The default and wide outputs are the same table. ROTATE has no time, so its AGE cell is
    // blank.
    const char* table =
        "AGE   ACTION   VERSION   PRINCIPAL   TYPE      SOURCE-IP   DEPLOYMENT\n"
        "2m    REVEAL   2         ann         USER      10.1.1.1\n"
        "12h   READ     2         deployer    SERVICE               812\n"
        "12h   CREATE   1         ann\n"
        "      ROTATE   2\n";
    EXPECT_EQ(runs[0].out, table);
    EXPECT_EQ(runs[1].out, table);
    // JSON keeps portal order and omits fields an entry lacks rather than printing nulls.
    EXPECT_EQ(json::parse(runs[2].out), json::parse(R"([
        {"action": "REVEAL", "occurredAt": "2025-03-01T11:58:00Z", "principal": "ann", "principalType": "USER",
         "sourceIp": "10.1.1.1", "version": 2},
        {"action": "READ", "deployment": 812, "job": 9, "occurredAt": "2025-03-01T00:00:00Z",
         "principal": "deployer", "principalType": "SERVICE", "version": 2},
        {"action": "CREATE", "occurredAt": "2025-02-28T23:59:59Z", "principal": "ann", "version": 1},
        {"action": "ROTATE", "version": 2}])"));
    // 12h keeps the entry exactly twelve hours old and drops the one a second
    // older and the one without a time.
    EXPECT_EQ(runs[3].out,
              "- action: REVEAL\n  occurredAt: '2025-03-01T11:58:00Z'\n  principal: ann\n  principalType: USER\n"
              "  sourceIp: '10.1.1.1'\n  version: 2\n"
              "- action: READ\n  deployment: 812\n  job: 9\n  occurredAt: '2025-03-01T00:00:00Z'\n"
              "  principal: deployer\n  principalType: SERVICE\n  version: 2\n");
    // 43199 seconds is one second short of 12h (43200 s), so both twelve-hour-old entries drop out
    // and only the 2m one remains. The TYPE column also narrows to fit USER.
    EXPECT_EQ(runs[4].out,
              "AGE   ACTION   VERSION   PRINCIPAL   TYPE   SOURCE-IP   DEPLOYMENT\n"
              "2m    REVEAL   2         ann         USER   10.1.1.1\n");
}

TEST_F(AuditE2e, EmptyLogAndNameFormat) {
    const auto runs = pelox_all({{"audit", "secret", "api-token"},
                                 {"audit", "secret", "api-token", "-o", "json"},
                                 {"audit", "secret", "70", "--since", "1m"}});
    EXPECT_EQ(runs[0].exit_code, 0);
    // An empty log prints no table, not even a header. The notice goes to stderr so stdout stays
    // empty.
    EXPECT_EQ(runs[0].out, "");
    EXPECT_EQ(runs[0].err, "No audit entries found.\n");
    EXPECT_EQ(runs[1].out, "[]\n");
    // --since 1m is shorter than the newest entry's 2m age, so nothing remains.
    EXPECT_EQ(runs[2].err, "No audit entries found.\n");

    // A format that audit cannot print is refused before any portal call.
    const std::size_t calls = portal.request_count();
    for (const char* format : {"name", "jsonpath={.items}"}) {
        const auto refused = pelox({"audit", "secret", "70", "-o", format});
        EXPECT_EQ(refused.exit_code, 2) << format;
        EXPECT_EQ(refused.err, "error: audit prints table, json or yaml\n");
    }
    EXPECT_EQ(portal.request_count(), calls);
}

TEST_F(AuditE2e, UsageErrorsComeBeforeTheConfiguration) {
    // Usage errors are expected even with an unreadable configuration, which shows they are found
    // before it is read. The final request count confirms that the portal is never contacted.
    write_file(config_dir.file("config.yaml"), "apiVersion: [unclosed\n");
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"audit", "nosuch", "x"},
         "error: unknown resource type 'nosuch'\nhint: list them with `pelox api-resources`\n"},
        {{"audit", "facets", "web"}, "error: audit facet is not available: audit works on secrets\n"},
        {{"audit", "secret", "x", "-o", "yml"},
         "error: unknown output format 'yml': use table, wide, json, yaml, name or jsonpath=<expr>\n"},
        {{"audit", "secret", "x", "--account", "-e", "prod"},
         "error: give one of --account, -e <environment> and --facet <facet>\n"},
        {{"audit", "secret", "x", "--since", "1d"},
         "error: invalid duration '1d': use for example 90s, 15m or 1h30m\n"},
        {{"audit", "secret", "a/b/c"}, "error: 'a/b/c': expected <parent>/<name>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto run = pelox(c.args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(AuditE2e, PortalFailures) {
    // Secret 71 is api-token's id, as the audit-path check below relies on. Its audit call is
    // refused, giving exit 5 and the vault scope hint.
    portal.on("GET", "/user-api/vault/secrets/71/audit", CannedAnswer::json({{"message", "no audit scope"}}, 403));
    // Looking up secret 99 returns a record without an id, which stops the run with exit 1.
    portal.on("GET", "/user-api/vault/secrets/99", CannedAnswer::json({{"name", "ghost"}}));
    const auto runs = pelox_all({{"audit", "secret", "api-token"},
                                 {"audit", "secret", "db-password"},
                                 {"audit", "secret", "nosuch", "--account"},
                                 {"audit", "secret", "99"}});
    EXPECT_EQ(runs[0].exit_code, 5);
    EXPECT_THAT(runs[0].err, StartsWith("error: no audit scope (request id "));
    EXPECT_THAT(runs[0].err, HasSubstr("\nhint: Key Vault calls need api:vault:read"));
    EXPECT_EQ(runs[1].exit_code, 2);
    // Without a scope, a name found in two scopes is refused with exit 2 and both scopes listed.
    EXPECT_THAT(runs[1].err, StartsWith("error: secret 'db-password' exists in 2 scopes (env:prod, facet:web)"));
    EXPECT_EQ(runs[2].exit_code, 3);
    EXPECT_THAT(runs[2].err, StartsWith("error: secret 'nosuch' not found in account (request id "));
    // A record without an id stops before any further request.
    EXPECT_EQ(runs[3].exit_code, 1);
    EXPECT_THAT(runs[3].err, StartsWith("error: the portal returned a secret without an id (request id "));
    // The only audit request made is the refused one for secret 71.
    for (const auto& request : portal.requests()) {
        if (request.path.ends_with("/audit")) {
            EXPECT_EQ(request.path, "/user-api/vault/secrets/71/audit");
        }
    }
    // A missing id is not defaulted to 0 for the audit request.
    EXPECT_TRUE(portal.requests_to("GET", "/user-api/vault/secrets/0/audit").empty());
    EXPECT_TRUE(portal.requests_to("GET", "/user-api/vault/secrets/99/audit").empty());
}

}  // namespace
