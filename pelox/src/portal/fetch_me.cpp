#include "portal/fetch_me.hpp"

#include "portal/api_error_convert.hpp"
#include "portal/make_portal_client.hpp"
#include "portal/session_block_on.hpp"

namespace pelox {

CliResult<Me> fetch_me(std::uint8_t verbosity, const std::string& server, const std::optional<std::string>& token) {
    PortalClient client = PELOX_TRY(make_portal_client(verbosity, server, token));
    return session_block_on([&client] { return get_me(client); });
}

}  // namespace pelox
