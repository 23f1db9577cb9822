// Building ApiErrors from portal answers and transport failures.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "json_reader.hpp"
#include "unicode_trim.hpp"
#include "url.hpp"

namespace pelox {

namespace {

// A "status" member as a number: a non-negative integer JSON number (low 16
// bits), or a string of decimal digits from 0 to 65535 with an optional "+".
std::optional<std::uint16_t> status_member_value(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return static_cast<std::uint16_t>(value.get<std::uint64_t>() & 0xFFFF);
    }
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        if (n < 0) return std::nullopt;
        return static_cast<std::uint16_t>(static_cast<std::uint64_t>(n) & 0xFFFF);
    }
    if (value.is_string()) {
        std::string text = trim_ascii_white_space(value.get<std::string>());
        if (!text.empty() && text[0] == '+') text.erase(0, 1);
        if (text.empty() || text.size() > 5) return std::nullopt;
        std::uint32_t n = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (n > 65535) return std::nullopt;
        return static_cast<std::uint16_t>(n);
    }
    return std::nullopt;
}

std::string default_message(std::uint16_t status) {
    switch (status) {
        case 401: return "not authenticated";
        case 403: return "not allowed";
        case 404: return "not found";
        case 409: return "conflict";
        case 429: return "too many requests";
        default: break;
    }
    if (status >= 500 && status <= 599) return fmt::format("the portal failed with HTTP {}", status);
    return fmt::format("unexpected HTTP {}", status);
}

}  // namespace

ApiErrorKind api_error_kind_of_status(std::uint16_t status) {
    switch (status) {
        case 404: return ApiErrorKind::NotFound;
        case 403: return ApiErrorKind::Forbidden;
        case 401: return ApiErrorKind::Unauthenticated;
        case 409:
        case 412: return ApiErrorKind::Conflict;
        case 400:
        case 422: return ApiErrorKind::Rejected;
        case 429: return ApiErrorKind::Unavailable;
        default: break;
    }
    if (status >= 500 && status <= 599) return ApiErrorKind::Unavailable;
    return ApiErrorKind::Other;
}

ApiError api_error_from_response(std::uint16_t status, const std::string& body, const std::string& request_id) {
    auto parsed = parse_json_document(body);
    const nlohmann::json* object = (parsed.ok() && parsed->is_object()) ? &parsed.value() : nullptr;

    std::uint16_t effective = status;
    if (status == 422 && object != nullptr) {
        if (auto it = object->find("status"); it != object->end()) {
            if (auto n = status_member_value(*it); n && *n >= 400 && *n <= 599) effective = *n;
        }
    }

    std::string message;
    if (object != nullptr) {
        auto it = object->find("message");
        if (it == object->end()) it = object->find("error");
        if (it != object->end() && it->is_string()) message = trim_ascii_white_space(it->get<std::string>());
    }
    if (message.empty()) message = default_message(effective);

    ApiError error = api_error_new(api_error_kind_of_status(effective), std::move(message), request_id);
    error.status = effective;
    return error;
}

std::string transport_error_message(const TransportFailure& failure, const Url& url) {
    const char* failure_class = failure.timed_out        ? "timed out"
                                : failure.connect_failed ? "could not connect"
                                                         : "request failed";
    std::string origin = url.origin();
    std::string root = failure.causes.empty() ? std::string() : failure.causes.back();
    if (root.empty()) return fmt::format("{}: {}", failure_class, origin);
    return fmt::format("{}: {}: {}", failure_class, origin, root);
}

}  // namespace pelox
