#include "api_version.hpp"

#include "product.hpp"

namespace pelox {

std::string api_version_of_group(const std::string& group) { return group + "." + kApiDomain + "/v1alpha1"; }

}  // namespace pelox
