#pragma once

#include <string>

namespace pelox {

// "{group}.nortavel.dev/v1alpha1"
std::string api_version_of_group(const std::string& group);

}  // namespace pelox
