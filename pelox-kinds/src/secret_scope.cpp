#include "secret_scope.hpp"

namespace pelox {

std::string secret_scope_text(const SecretScope& scope) {
    switch (scope.kind) {
        case SecretScopeKind::Account: return "account";
        case SecretScopeKind::Environment: return "env:" + scope.name;
        case SecretScopeKind::Facet: return "facet:" + scope.name;
    }
    return "account";
}

Result<std::optional<SecretScope>, std::string> secret_scope_from_options(bool account,
                                                                          const std::optional<std::string>& environment,
                                                                          const std::optional<std::string>& facet) {
    const int given = (account ? 1 : 0) + (environment ? 1 : 0) + (facet ? 1 : 0);
    if (given > 1) {
        return Err{std::string("give one of --account, -e <environment> and --facet <facet>")};
    }
    std::optional<SecretScope> scope;
    if (account) scope = SecretScope::account();
    if (environment) scope = SecretScope::environment(*environment);
    if (facet) scope = SecretScope::facet(*facet);
    return scope;
}

ApiResult<std::optional<SecretScope>> secret_scope_from_scope_flags(const ScopeOptions& options,
                                                                    const std::string& request_id) {
    auto scope = secret_scope_from_options(options.account, options.environment, options.facet);
    if (!scope) {
        return Err{api_error_new(ApiErrorKind::BadInput, std::move(scope).error(), request_id)};
    }
    return std::move(scope).value();
}

}  // namespace pelox
