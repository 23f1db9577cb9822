#include "kinds_errors.hpp"

namespace pelox {

ApiError api_error_from_strs(ApiErrorKind kind, std::string_view message, const std::string& request_id) {
    return api_error_new(kind, std::string(message), request_id);
}

ApiError api_error_of_kind(ApiErrorKind kind, std::string message, const std::string& request_id) {
    return api_error_new(kind, std::move(message), request_id);
}

ApiError api_error_other(std::string_view message, const std::string& request_id) {
    return api_error_new(ApiErrorKind::Other, std::string(message), request_id);
}

ApiError api_error_bad_input(std::string_view message, const std::string& request_id) {
    return api_error_new(ApiErrorKind::BadInput, std::string(message), request_id);
}

ApiError api_error_bad_input_owned(std::string message, const std::string& request_id) {
    return api_error_new(ApiErrorKind::BadInput, std::move(message), request_id);
}

}  // namespace pelox
