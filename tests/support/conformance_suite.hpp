// The public conformance suites live in the shared directory beside the
// source tree; a checkout elsewhere can point at it with the
// PELOX_SHARED_DIR environment variable. Component tests get the default
// location as the PELOX_SHARED_DIR macro.
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pelox::testing {

inline std::string conformance_suite_path(const std::string& file_name) {
    const char* dir = std::getenv("PELOX_SHARED_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : PELOX_SHARED_DIR) + "/conformance/" + file_name;
}

// The "tests" of a suite's file, or nothing when the file is missing: the
// test then skips, but on CI (CI set), which must run the suite, it fails.
inline std::optional<nlohmann::json> conformance_suite_cases(const std::string& file_name) {
    const std::string path = conformance_suite_path(file_name);
    std::ifstream in(path);
    if (!in) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && *ci != '\0') ADD_FAILURE() << file_name << " not found at " << path << " (CI is set)";
        return std::nullopt;
    }
    return nlohmann::json::parse(in).at("tests");
}

}  // namespace pelox::testing
