// A base for end-to-end tests that run the built program against the fake
// portal: a clean environment with PELOX_SERVER pointing at the fake portal,
// PELOX_CONFIG_DIR in a temporary directory, no proxy variables and a session
// bus address that leads nowhere (so the credential store is out of reach
// unless a test gives one).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_portal.hpp"
#include "process.hpp"

namespace pelox::testing {

class PortalE2e : public ::testing::Test {
protected:
    FakePortal portal;
    TempDir home;
    TempDir dir;
    std::map<std::string, std::string> env = [this] {
        auto e = base_env(home.path());
        e["PELOX_CONFIG_DIR"] = dir.path();
        e["PELOX_SERVER"] = portal.url();
        e["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir.file("no-such-bus");
        return e;
    }();

    ProcessResult pelox(const std::vector<std::string>& args, std::optional<std::string> stdin_text = std::nullopt) {
        ProcessOptions opts;
        opts.env = env;
        opts.stdin_text = std::move(stdin_text);
        return run_pelox(args, opts);
    }

    std::string config_file() const { return dir.file("config.yaml"); }
    std::string credentials_file() const { return dir.file("credentials"); }

    // The portal's answer for the signed-in user.
    void serve_me(const nlohmann::json& me) { portal.on_json("GET", "/user-api/user/me", me); }
    void serve_me(CannedAnswer answer) { portal.on("GET", "/user-api/user/me", std::move(answer)); }
    void serve_me(std::vector<CannedAnswer> answers) { portal.on("GET", "/user-api/user/me", std::move(answers)); }
    std::vector<RecordedRequest> me_requests() const { return portal.requests_to("GET", "/user-api/user/me"); }
};

// A user with every member the program reads.
inline nlohmann::json full_user() {
    return {{"userName", "ann"},
            {"email", "ann@example.com"},
            {"firstName", "Ann"},
            {"lastName", "Lee"},
            {"roles", nlohmann::json::array({{{"rolename", "developer"}}, {{"rolename", "admin"}}})},
            {"id", 17}};
}

}  // namespace pelox::testing
