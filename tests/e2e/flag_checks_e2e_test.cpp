// Every verb that takes -o or --timeout checks them before anything else:
// a bad output format, a JSONPath expression that does not compile or a bad
// duration ends the command with exit 2 before the configuration is read and
// before any portal call, so that nothing is created (and no ShowOnce value
// generated) only to fail at the end.
#include <gtest/gtest.h>

#include <future>

#include "portal_e2e.hpp"

namespace pelox::testing {
namespace {

class FlagChecksE2e : public PortalE2e {
protected:
    FlagChecksE2e() {
        env["PELOX_TOKEN"] = "nvpat_e2e";
        // A configuration that fails to read: a check that comes after it
        // would report it instead.
        write_file(config_file(), "kind: [broken\n");
    }

    // The runs side by side; results in the order of the runs.
    std::vector<ProcessResult> pelox_all(const std::vector<std::vector<std::string>>& runs) {
        std::vector<std::future<ProcessResult>> pending;
        for (const auto& args : runs)
            pending.push_back(std::async(std::launch::async, [this, args] { return pelox(args); }));
        std::vector<ProcessResult> results;
        for (auto& run : pending) results.push_back(run.get());
        return results;
    }
};

// The verbs that take -o, each ready to run but for the output format.
const std::vector<std::vector<std::string>> kOutputVerbs = {
    {"get", "facets"},
    {"build", "shop", "--branch", "main"},
    {"release", "shop", "--build", "1187"},
    {"deploy", "shop", "--release", "latest", "--to", "staging"},
    {"create", "build", "--facet", "shop", "--branch", "main"},
    {"create", "release", "--facet", "shop", "--build", "1187"},
    {"create", "deployment", "--facet", "shop", "--release", "latest", "--to", "staging"},
    {"create", "secret", "password", "x", "--account", "--generate"},
    {"create", "secret", "token", "x", "--account", "--generate"},
    {"create", "secret", "k8s", "x", "--account", "--generate", "key"},
    {"create", "secret", "docker-registry", "x", "--account", "--server", "r.example", "--password-from-env", "PW"},
    {"create", "facet", "docker", "shop", "--image", "api=git@example:shop.git"},
    {"create", "facet", "sveltekit", "site", "--app", "web=git@example:site.git"},
    {"create", "facet", "wordpress", "blog", "--subdomain", "blog"},
    {"rotate", "secret", "x", "--account", "--generate"},
    {"bind", "secret", "x", "--to", "shop/prod"},
    {"audit", "secret", "x"},
    {"wait", "build/1187"},
};

TEST_F(FlagChecksE2e, ABadOutputFormatOrExpressionStopsEveryVerbFirst) {
    const struct {
        const char* output;
        const char* err_prefix;
    } formats[] = {
        {"xml", "error: unknown output format 'xml': use table, wide, json, yaml, name or jsonpath=<expr>\n"},
        {"jsonpath={.kind", "error: invalid jsonpath '{.kind': "},
    };
    for (const auto& format : formats) {
        std::vector<std::vector<std::string>> runs = kOutputVerbs;
        for (auto& args : runs) args.insert(args.end(), {"-o", format.output});
        const auto results = pelox_all(runs);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::string verb = runs[i][0] + " " + runs[i][1];
            const ProcessResult& r = results[i];
            EXPECT_EQ(r.exit_code, 2) << verb << " -o " << format.output << "\n" << r.err;
            EXPECT_EQ(r.err.rfind(format.err_prefix, 0), 0u) << verb << "\n" << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << verb << ": one line only\n" << r.err;
            EXPECT_EQ(r.out, "") << verb;
        }
    }
    EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(FlagChecksE2e, ABadTimeoutWithWaitStopsEveryVerbFirst) {
    const std::vector<std::vector<std::string>> waits = {
        {"build", "shop", "--branch", "main", "--wait"},
        {"deploy", "shop", "--release", "latest", "--to", "staging", "--wait"},
        {"create", "build", "--facet", "shop", "--branch", "main", "--wait"},
        {"create", "deployment", "--facet", "shop", "--release", "latest", "--to", "staging", "--wait"},
        {"create", "facet", "wordpress", "blog", "--subdomain", "blog", "--wait"},
        {"rotate", "secret", "x", "--account", "--generate", "--redeploy", "--yes", "--wait"},
        {"wait", "build/1187"},
    };
    std::vector<std::vector<std::string>> runs = waits;
    for (auto& args : runs) args.insert(args.end(), {"--timeout", "1.5h"});
    const auto results = pelox_all(runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(results[i].exit_code, 2) << runs[i][0] << " " << runs[i][1] << "\n" << results[i].err;
        EXPECT_EQ(results[i].err, "error: invalid duration '1.5h': use for example 90s, 15m or 1h30m\n") << runs[i][0];
    }
    EXPECT_EQ(portal.request_count(), 0u);
}

}  // namespace
}  // namespace pelox::testing
