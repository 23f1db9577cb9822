// Shortcuts for the ApiErrors that the kinds library and the portal
// operations make: the client's request id, no HTTP status.
#pragma once

#include <string>
#include <string_view>

#include "api_error.hpp"

namespace pelox {

ApiError api_error_from_strs(ApiErrorKind kind, std::string_view message, const std::string& request_id);
ApiError api_error_of_kind(ApiErrorKind kind, std::string message, const std::string& request_id);
ApiError api_error_other(std::string_view message, const std::string& request_id);
ApiError api_error_bad_input(std::string_view message, const std::string& request_id);
ApiError api_error_bad_input_owned(std::string message, const std::string& request_id);

}  // namespace pelox
