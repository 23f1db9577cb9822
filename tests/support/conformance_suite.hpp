// The public conformance suites live in the shared directory beside the
// source tree; a checkout elsewhere can point at it with the
// PELOX_SHARED_DIR environment variable. Component tests get the default
// location as the PELOX_SHARED_DIR macro.
#pragma once

#include <cstdlib>
#include <string>

namespace pelox::testing {

inline std::string conformance_suite_path(const std::string& file_name) {
    const char* dir = std::getenv("PELOX_SHARED_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : PELOX_SHARED_DIR) + "/conformance/" + file_name;
}

}  // namespace pelox::testing
