#include "portal/make_portal_client.hpp"

#include "portal/api_error_convert.hpp"

namespace pelox {

CliResult<PortalClient> make_portal_client(std::uint8_t verbosity, const std::string& server,
                                           const std::optional<std::string>& token) {
    auto client = build_portal_client(verbosity, server, token);
    if (!client.ok()) return Err{cli_error_from_api_error(std::move(client).error())};
    return std::move(client).value();
}

}  // namespace pelox
