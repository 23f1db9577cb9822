// The failure of a portal call: message, request id, HTTP status and class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "result.hpp"
#include "transport_failure.hpp"

namespace pelox {

struct Url;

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

// The error of an answer whose status is outside 200 to 299: the effective
// status (a 422 may carry the real one in its body's "status"), the portal's
// "message" or "error" text or a default text, and the kind of that status.
ApiError api_error_from_response(std::uint16_t status, const std::string& body, const std::string& request_id);

// The kind of failure an effective HTTP status stands for.
ApiErrorKind api_error_kind_of_status(std::uint16_t status);

// "{class}: {origin}: {root cause}" (or "{class}: {origin}" without a root
// cause text), class being "timed out", "could not connect" or "request
// failed". The URL's path and query never appear.
std::string transport_error_message(const TransportFailure& failure, const Url& url);

}  // namespace pelox
