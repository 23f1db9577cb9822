// Calls of the portal's JSON API: the request URL, the standard headers and
// the bearer token, retries with back-off, and the trace lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "http_transfer.hpp"
#include "json_reader.hpp"
#include "portal_client.hpp"

namespace pelox {

// One call: method, path relative to the base URL (leading "/" ignored; a
// query may follow), optional JSON body and extra headers sent after the
// standard ones.
struct PortalCall {
    std::string method;
    std::string path;
    std::optional<nlohmann::json> body;
    std::vector<HttpHeader> extra_headers;
};

// The body text of a 2xx answer (possibly empty), or the ApiError. A DELETE
// answered 404 after an earlier attempt failed in transport counts as done
// (an empty body): that attempt may have deleted the object. Runs on
// the thread's current runtime (a private one when there is none). While an
// InterruptGuard is installed, Ctrl-C abandons the request and the result is
// an error of kind Other, "interrupted"; check runtime_interrupted().
ApiResult<std::string> portal_send(const PortalClient& client, const std::string& method, const std::string& path,
                                   const nlohmann::json* body, const std::vector<HttpHeader>& extra_headers);

// portal_send without extra headers.
ApiResult<std::string> portal_request(const PortalClient& client, const std::string& method, const std::string& path,
                                      const nlohmann::json* body);

// GET of the path, the answer parsed as one JSON document; a body that is not
// JSON gives kind Other, "unexpected answer from GET {path}: {description}".
ApiResult<nlohmann::json> portal_get_json(const PortalClient& client, const std::string& path);

// portal_get_json for an answer read as a list: each item of an array answer
// is handed to `each` as soon as it is read (parse_json_array_items), so
// that the raw records are never held whole; an answer of any other JSON
// type has no items. Fails as portal_get_json does.
ApiResult<void> portal_get_json_items(const PortalClient& client, const std::string& path, const JsonItemSink& each);

struct JoinOptions {
    // How many calls may be in flight at once; 0 means all of them.
    std::size_t max_in_flight = 0;
    // Once a call has failed, start no call that comes after it in the
    // caller's order and abandon those in flight; calls before it still run
    // to their end. Their results hold kJoinSkippedMessage (kind Other).
    bool stop_after_failure = false;
};

inline constexpr const char* kJoinSkippedMessage = "not sent: an earlier request failed";

// Several calls in flight together on the current runtime; one result per
// call, in the caller's order, whatever order the answers arrive in.
std::vector<ApiResult<std::string>> portal_send_joined(const PortalClient& client, const std::vector<PortalCall>& calls,
                                                       const JoinOptions& options);

// portal_get_json for several paths, joined as portal_send_joined does.
std::vector<ApiResult<nlohmann::json>> portal_get_json_joined(const PortalClient& client,
                                                              const std::vector<std::string>& paths,
                                                              const JoinOptions& options);

// portal_get_json_items for several paths, joined as portal_send_joined
// does. Each answer is read as soon as it is in, whatever its place, so that
// no more raw answers are held than calls are in flight: `each` gets the
// path's place with every item, the answers in the order they arrive, the
// items of one answer all together and in order. An answer that does not
// decode is its call's failure (and stops later calls as any failure does);
// the result is the first failure in the caller's order.
ApiResult<void> portal_get_json_items_joined(const PortalClient& client, const std::vector<std::string>& paths,
                                             const JoinOptions& options,
                                             const std::function<void(std::size_t, nlohmann::json&)>& each);

// All values in order, or the first failure in the caller's order.
template <class T>
ApiResult<std::vector<T>> join_first_failure(std::vector<ApiResult<T>> results) {
    std::vector<T> values;
    values.reserve(results.size());
    for (auto& result : results) {
        if (!result.ok()) return Err{std::move(result).error()};
        values.push_back(std::move(result).value());
    }
    return values;
}

// The back-off delay after failed attempt `attempt` (1-based): base ×
// 2^(attempt−1), plus a jitter of up to half of that from the clock.
std::chrono::nanoseconds retry_backoff_delay(std::chrono::nanoseconds base, std::uint32_t attempt);
// The same with the jitter taken from `clock_nanos` (the nanoseconds part of
// the wall-clock time).
std::chrono::nanoseconds retry_backoff_delay_at(std::chrono::nanoseconds base, std::uint32_t attempt,
                                                std::uint64_t clock_nanos);

// The delay that a Retry-After header of whole seconds asks for (at most 30
// seconds), or none.
std::optional<std::chrono::seconds> parse_retry_after(const std::vector<HttpHeader>& headers);

// Whether a URL path belongs to the Key Vault (contains "/vault/").
bool is_vault_path(const std::string& path);

// The reason phrase of a status code, or "<unknown status code>".
const char* http_reason_phrase(std::uint16_t status);

}  // namespace pelox
