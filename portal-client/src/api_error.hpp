// The failure of a portal call: message, request id, HTTP status and class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "result.hpp"

namespace pelox {

enum class ApiErrorKind : std::uint8_t {
    NotFound,
    Forbidden,
    Unauthenticated,
    Conflict,
    Rejected,
    Unavailable,
    Transport,
    BadInput,
    Other,
};

struct ApiError {
    std::string message;
    std::string request_id;
    std::optional<std::uint16_t> status;
    ApiErrorKind kind = ApiErrorKind::Other;
};

template <class T>
using ApiResult = Result<T, ApiError>;

ApiError api_error_new(ApiErrorKind kind, std::string message, const std::string& request_id);

// "{message} (request id {request_id})"
std::string api_error_display(const ApiError& error);

// The same error with its message replaced by "{context}: {message}".
ApiError api_error_with_context(const std::string& context, ApiError error);

}  // namespace pelox
