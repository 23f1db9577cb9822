// Where a Key Vault secret lives: the account, an IAM environment or a facet,
// chosen from the options --account, -e and --facet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api_error.hpp"
#include "result.hpp"

namespace pelox {

enum class SecretScopeKind : std::uint8_t { Account, Environment, Facet };

struct SecretScope {
    SecretScopeKind kind = SecretScopeKind::Account;
    std::string name;  // the environment slug or the facet name; empty for the account

    static SecretScope account() { return {SecretScopeKind::Account, {}}; }
    static SecretScope environment(std::string slug) { return {SecretScopeKind::Environment, std::move(slug)}; }
    static SecretScope facet(std::string facet_name) { return {SecretScopeKind::Facet, std::move(facet_name)}; }
    bool operator==(const SecretScope&) const = default;
};

// "account", "env:{slug}" or "facet:{name}".
std::string secret_scope_text(const SecretScope& scope);

// The three scope options of a command (or a listing filter), as the
// kinds library sees them; the command line fills it from its own record.
struct ScopeOptions {
    std::optional<std::string> environment;  // -e, an environment slug
    std::optional<std::string> facet;        // --facet
    bool account = false;                    // --account
};

// None when no option is given; an error text when two or three are.
Result<std::optional<SecretScope>, std::string> secret_scope_from_options(bool account,
                                                                          const std::optional<std::string>& environment,
                                                                          const std::optional<std::string>& facet);

// The same on a record of options, the error as a BadInput ApiError with
// the client's request id.
ApiResult<std::optional<SecretScope>> secret_scope_from_scope_flags(const ScopeOptions& options,
                                                                    const std::string& request_id);

}  // namespace pelox
