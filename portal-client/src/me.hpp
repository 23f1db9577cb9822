// The signed-in user: whom the client's token acts as.
#pragma once

#include <string>
#include <vector>

#include "api_error.hpp"
#include "portal_client.hpp"

namespace pelox {

struct Role {
    std::string rolename;
};

struct Me {
    std::string userName;
    std::string email;
    std::string firstName;
    std::string lastName;
    std::vector<Role> roles;
};

inline constexpr const char* kMePath = "/user-api/user/me";

// Decodes the portal's user record; on failure, the reader's description.
Result<Me, std::string> decode_me(const std::string& body);

// GET /user-api/user/me decoded into Me; an answer that does not decode gives
// kind Other, "unexpected answer from GET /user-api/user/me: {description}".
ApiResult<Me> get_me(const PortalClient& client);

}  // namespace pelox
