// Test helpers of the configuration tests: scoped environment variables and
// a temporary configuration directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "process.hpp"

namespace pelox::testing {

// Sets or unsets environment variables and restores them when it goes away.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    ScopedEnv& set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }
    ScopedEnv& unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
        return *this;
    }

private:
    void save(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A temporary configuration directory with PELOX_CONFIG_DIR pointing at it,
// the token variables cleared, and no session bus (so the credential store
// is unreachable unless a test says otherwise).
struct ConfigDirFixture {
    TempDir dir;
    ScopedEnv env;
    ConfigDirFixture() {
        env.set("PELOX_CONFIG_DIR", dir.path()).unset("PELOX_TOKEN").unset("PELOX_CREDENTIAL_STORE");
        if (!std::getenv("PELOX_TEST_KEYRING"))
            env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelox-test-bus");
    }
    std::filesystem::path path() const { return dir.path(); }
    std::string file(const std::string& name) const { return dir.file(name); }
};

inline unsigned file_mode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace pelox::testing
