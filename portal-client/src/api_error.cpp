#include "api_error.hpp"

#include <fmt/format.h>

namespace pelox {

ApiError api_error_new(ApiErrorKind kind, std::string message, const std::string& request_id) {
    return ApiError{std::move(message), request_id, std::nullopt, kind};
}

std::string api_error_display(const ApiError& error) {
    return fmt::format("{} (request id {})", error.message, error.request_id);
}

ApiError api_error_with_context(const std::string& context, ApiError error) {
    error.message = fmt::format("{}: {}", context, error.message);
    return error;
}

}  // namespace pelox
