#include "portal_request.hpp"

#include <fmt/format.h>

#include <memory>

#include "json_reader.hpp"
#include "runtime.hpp"
#include "text_ascii.hpp"
#include "trace_redaction.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

constexpr std::uint32_t kRetryableAttempts = 3;
constexpr const char* kVaultBodyHidden = "[Key Vault body not shown]";

bool is_visible_ascii(const std::string& text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

bool method_is_idempotent(const std::string& method) {
    return method == "GET" || method == "PUT" || method == "DELETE" || method == "HEAD" || method == "OPTIONS";
}

bool status_is_retryable(std::uint16_t status) {
    return status == 429 || status == 502 || status == 503 || status == 504;
}

// A path made of portal or user text must not climb out of the API with dot
// segments ("..", "%2e%2e"); no call of the portal needs one.
bool has_dot_segment(std::string_view path) {
    auto end = path.find_first_of("?#");
    path = path.substr(0, end);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find_first_of("/\\", start);
        std::string segment = ascii_lower(
            std::string(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)));
        if (segment == "." || segment == ".." || segment == "%2e" || segment == ".%2e" || segment == "%2e." ||
            segment == "%2e%2e") {
            return true;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

bool same_server(const Url& a, const Url& b) {
    return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host_kind == b.host_kind &&
           a.host == b.host && a.port == b.port;
}

// Step 1 of a call: the request URL, or the description of why the path does
// not resolve against the base URL.
Result<Url, std::string> resolve_request_url(const Url& base, const std::string& path) {
    std::size_t skip = path.find_first_not_of('/');
    std::string relative = skip == std::string::npos ? std::string() : path.substr(skip);
    if (has_dot_segment(relative)) return Err{std::string("dot segments are not allowed")};
    auto url = parse_url(relative, &base);
    if (!url.ok()) return Err{std::string(url_error_description(url.error()))};
    // The path is relative by contract: a text that names another server
    // (a scheme, or backslashes that open an authority) is refused, so the
    // bearer token only ever goes to the configured server.
    if (!same_server(url.value(), base)) return Err{std::string("the path leaves the server")};
    return std::move(url).value();
}

std::string interrupted_message() { return "interrupted"; }

// One call of portal_send from URL resolution to its result.
class PortalCallRun {
public:
    PortalCallRun(const PortalClient& client, const PortalCall& call) : client_(client), call_(call) {}
    ~PortalCallRun() { abandon(); }

    void begin(Runtime& runtime) {
        runtime_ = &runtime;
        auto url = resolve_request_url(client_.base_url(), call_.path);
        if (!url.ok()) {
            finish(
                Err{api_error_new(ApiErrorKind::BadInput, fmt::format("invalid path {}: {}", call_.path, url.error()),
                                  client_.request_id())});
            return;
        }
        url_ = std::move(url).value();
        vault_ = is_vault_path(url_.path_text());
        bool idempotency_key = false;
        for (const auto& header : call_.extra_headers) {
            if (ascii_lower(header.name) == "idempotency-key") idempotency_key = true;
        }
        max_attempts_ = (method_is_idempotent(call_.method) || idempotency_key) ? kRetryableAttempts : 1;
        start_attempt();
    }

    bool finished() const { return result_.has_value(); }
    ApiResult<std::string> take_result() { return std::move(*result_); }

    // Stops whatever is pending; the call then has no result.
    void abandon() {
        if (transfer_) transfer_->abort();
        if (retry_timer_ && runtime_ != nullptr) runtime_->cancel_timer(*retry_timer_);
        retry_timer_.reset();
    }

private:
    void start_attempt() {
        retry_timer_.reset();
        transfer_ = std::make_unique<HttpTransfer>();
        auto request = build_request();
        if (!request.ok()) {
            on_outcome(Err{std::move(request).error()});
            return;
        }
        trace_request(request.value());
        auto prepared = transfer_->prepare(client_.http_settings(), request.value());
        if (prepared.ok())
            prepared = transfer_->start(*runtime_, [this](auto outcome) { on_outcome(std::move(outcome)); });
        if (!prepared.ok()) on_outcome(Err{std::move(prepared).error()});
    }

    Result<HttpRequestSpec, TransportFailure> build_request() {
        HttpRequestSpec spec;
        spec.method = call_.method;
        spec.url = url_;
        spec.fresh_connection = max_attempts_ == 1;
        spec.headers.push_back({"Accept", "application/json"});
        spec.headers.push_back({"X-Request-Id", client_.request_id()});
        for (const auto& header : call_.extra_headers) spec.headers.push_back(header);
        if (client_.token())
            spec.headers.push_back({"Authorization", "Bearer " + trim_ascii_white_space(*client_.token())});
        if (call_.body) {
            try {
                spec.body = call_.body->dump();
            } catch (const std::exception&) {
                TransportFailure failure;
                failure.causes.push_back("the request could not be built");
                failure.causes.push_back("the JSON body is not valid UTF-8");
                return Err{failure};
            }
            spec.headers.push_back({"Content-Type", "application/json"});
        }
        // An invalid header must fail here, before any trace line shows it.
        for (const auto& header : spec.headers) {
            if (!http_header_name_valid(header.name) || !http_header_value_valid(header.value)) {
                TransportFailure failure;
                failure.causes.push_back("the request could not be built");
                failure.causes.push_back(http_header_name_valid(header.name)
                                             ? fmt::format("invalid HTTP header value for {}", header.name)
                                             : std::string("invalid HTTP header name"));
                return Err{failure};
            }
        }
        return spec;
    }

    void trace_request(const HttpRequestSpec& spec) {
        const auto verbosity = client_.verbosity();
        if (verbosity < 1) return;
        client_.trace(fmt::format("> {} {}\n", spec.method, spec.url.href_for_display()));
        if (verbosity >= 2) {
            for (const auto& header : spec.headers) trace_header('>', header);
        }
        if (verbosity >= 3 && spec.body) {
            client_.trace(
                fmt::format("> {}\n", vault_ ? kVaultBodyHidden : redact_body_for_trace(*spec.body, client_.token())));
        }
    }

    void trace_header(char direction, const HttpHeader& header) {
        std::string value =
            is_visible_ascii(header.value) ? redact_header_value(header.name, header.value) : std::string("<binary>");
        client_.trace(fmt::format("{} {}: {}\n", direction, ascii_lower(header.name), value));
    }

    void trace_answer(const HttpAnswer& answer, std::chrono::milliseconds elapsed) {
        const auto verbosity = client_.verbosity();
        if (verbosity < 1) return;
        client_.trace(fmt::format("< {} {} in {} ms (request id {})\n", answer.status,
                                  http_reason_phrase(answer.status), elapsed.count(), client_.request_id()));
        if (verbosity >= 2) {
            for (const auto& header : answer.headers) trace_header('<', header);
        }
        if (verbosity >= 3 && !answer.body.empty()) {
            if (vault_) {
                client_.trace(fmt::format("< {} ({} bytes)\n", kVaultBodyHidden, answer.body.size()));
            } else {
                client_.trace(fmt::format("< {}\n", redact_body_for_trace(answer.body, client_.token())));
            }
        }
    }

    void on_outcome(Result<HttpAnswer, TransportFailure> outcome) {
        std::optional<std::chrono::nanoseconds> delay;
        const bool may_retry = attempt_ < max_attempts_;
        if (outcome.ok()) {
            const HttpAnswer& answer = outcome.value();
            trace_answer(answer, std::chrono::duration_cast<std::chrono::milliseconds>(Runtime::Clock::now() -
                                                                                       transfer_->started_at()));
            if (may_retry && status_is_retryable(answer.status)) {
                if (auto after = parse_retry_after(answer.headers)) {
                    delay = *after;
                } else {
                    delay = retry_backoff_delay(client_.retry_base_delay(), attempt_);
                }
            }
        } else if (may_retry && !outcome.error().answer_too_large) {
            delay = retry_backoff_delay(client_.retry_base_delay(), attempt_);
            answer_lost_ = true;
        }

        if (delay) {
            ++attempt_;
            if (client_.verbosity() >= 1) {
                client_.trace(fmt::format("* retrying in {} ms (attempt {} of {})\n",
                                          std::chrono::duration_cast<std::chrono::milliseconds>(*delay).count(),
                                          attempt_, max_attempts_));
            }
            // The transfer that just ended is still on the stack; it is
            // replaced when the timer starts the next attempt.
            retry_timer_ = runtime_->add_timer(std::chrono::duration_cast<Runtime::Clock::duration>(*delay),
                                               [this] { start_attempt(); });
            return;
        }

        if (!outcome.ok() && outcome.error().answer_too_large) {
            finish(Err{api_error_new(ApiErrorKind::Other,
                                     fmt::format("the portal's answer is larger than {} MiB", kMaxAnswerBytes >> 20),
                                     client_.request_id())});
            return;
        }
        if (!outcome.ok()) {
            finish(Err{api_error_new(ApiErrorKind::Transport, transport_error_message(outcome.error(), url_),
                                     client_.request_id())});
            return;
        }
        HttpAnswer answer = std::move(outcome).value();
        if (answer.status >= 200 && answer.status <= 299) {
            finish(std::move(answer.body));
        } else if (answer.status == 404 && answer_lost_ && call_.method == "DELETE") {
            // An earlier attempt may have deleted it before its answer was
            // lost: the object is gone either way.
            if (client_.verbosity() >= 1) client_.trace("* 404 after a lost answer: the delete went through\n");
            finish(std::string());
        } else {
            ApiError error = api_error_from_response(answer.status, answer.body, client_.request_id());
            // The portal's message is printed: it must not carry a token.
            error.message = redact_secret_words(error.message, client_.token());
            finish(Err{std::move(error)});
        }
    }

    void finish(ApiResult<std::string> result) { result_.emplace(std::move(result)); }

    const PortalClient& client_;
    const PortalCall& call_;
    Runtime* runtime_ = nullptr;
    Url url_;
    bool vault_ = false;
    std::uint32_t max_attempts_ = 1;
    std::uint32_t attempt_ = 1;
    bool answer_lost_ = false;  // an earlier attempt failed in transport
    std::unique_ptr<HttpTransfer> transfer_;
    std::optional<Runtime::TimerId> retry_timer_;
    std::optional<ApiResult<std::string>> result_;
};

// The current runtime, or a private one for a call made outside any step.
class RuntimeForCall {
public:
    RuntimeForCall() : runtime_(Runtime::current()) {
        if (runtime_ != nullptr) return;
        auto created = Runtime::create();
        if (!created.ok()) {
            error_ = created.error();
            return;
        }
        owned_ = std::move(created).value();
        runtime_ = owned_.get();
        scope_.emplace(*owned_);
    }
    Runtime* get() const { return runtime_; }
    const std::string& error() const { return error_; }

private:
    std::unique_ptr<Runtime> owned_;
    Runtime* runtime_ = nullptr;
    std::optional<CurrentRuntimeScope> scope_;
    std::string error_;
};

ApiError runtime_error(const PortalClient& client, const std::string& text) {
    return api_error_new(ApiErrorKind::Transport, fmt::format("cannot start the runtime: {}", text),
                         client.request_id());
}

ApiError unexpected_answer(const PortalClient& client, const std::string& path, const std::string& description) {
    return api_error_new(ApiErrorKind::Other, fmt::format("unexpected answer from GET {}: {}", path, description),
                         client.request_id());
}

ApiResult<nlohmann::json> decode_json_answer(const PortalClient& client, const std::string& path,
                                             ApiResult<std::string> body) {
    if (!body.ok()) return Err{std::move(body).error()};
    auto parsed = parse_json_document(body.value());
    if (!parsed.ok()) return Err{unexpected_answer(client, path, parsed.error())};
    return std::move(parsed).value();
}

ApiResult<void> decode_json_items(const PortalClient& client, const std::string& path, ApiResult<std::string> body,
                                  const JsonItemSink& each) {
    if (!body.ok()) return Err{std::move(body).error()};
    std::string text = std::move(body).value();
    auto read = parse_json_array_items(text, each);
    if (!read.ok()) return Err{unexpected_answer(client, path, read.error())};
    return {};
}

}  // namespace

ApiResult<std::string> portal_send(const PortalClient& client, const std::string& method, const std::string& path,
                                   const nlohmann::json* body, const std::vector<HttpHeader>& extra_headers) {
    PortalCall call{method, path, body ? std::optional<nlohmann::json>(*body) : std::nullopt, extra_headers};
    return std::move(portal_send_joined(client, {call}, JoinOptions{}).front());
}

ApiResult<std::string> portal_request(const PortalClient& client, const std::string& method, const std::string& path,
                                      const nlohmann::json* body) {
    return portal_send(client, method, path, body, {});
}

ApiResult<nlohmann::json> portal_get_json(const PortalClient& client, const std::string& path) {
    return decode_json_answer(client, path, portal_request(client, "GET", path, nullptr));
}

ApiResult<void> portal_get_json_items(const PortalClient& client, const std::string& path, const JsonItemSink& each) {
    return decode_json_items(client, path, portal_request(client, "GET", path, nullptr), each);
}

std::vector<ApiResult<std::string>> portal_send_joined(const PortalClient& client, const std::vector<PortalCall>& calls,
                                                       const JoinOptions& options) {
    std::vector<ApiResult<std::string>> results;
    results.reserve(calls.size());
    RuntimeForCall runtime;
    if (runtime.get() == nullptr) {
        for (std::size_t i = 0; i < calls.size(); ++i)
            results.emplace_back(Err{runtime_error(client, runtime.error())});
        return results;
    }

    const std::size_t n = calls.size();
    std::vector<std::unique_ptr<PortalCallRun>> runs;
    runs.reserve(n);
    for (const auto& call : calls) runs.push_back(std::make_unique<PortalCallRun>(client, call));

    std::vector<std::optional<ApiResult<std::string>>> done(n);
    std::size_t next = 0;  // calls [0, next) have been started
    std::optional<std::size_t> first_failure;
    auto skipped = [&] { return api_error_new(ApiErrorKind::Other, kJoinSkippedMessage, client.request_id()); };

    auto collect = [&] {
        for (std::size_t i = 0; i < next; ++i) {
            if (done[i] || !runs[i]->finished()) continue;
            done[i].emplace(runs[i]->take_result());
            if (!done[i]->ok() && options.stop_after_failure && (!first_failure || i < *first_failure)) {
                first_failure = i;
            }
        }
        if (!first_failure) return;
        for (std::size_t i = *first_failure + 1; i < n; ++i) {
            if (done[i]) continue;
            runs[i]->abandon();
            done[i].emplace(Err{skipped()});
        }
        next = n;
    };

    // Starts what the limit allows; called by the loop between its turns,
    // never from inside a transfer's callback.
    auto pump = [&]() -> bool {
        while (true) {
            collect();
            if (next >= n) break;
            std::size_t in_flight = 0;
            for (std::size_t i = 0; i < next; ++i) in_flight += done[i] ? 0 : 1;
            if (options.max_in_flight != 0 && in_flight >= options.max_in_flight) break;
            runs[next++]->begin(*runtime.get());
        }
        for (const auto& result : done) {
            if (!result) return false;
        }
        return true;
    };

    runtime.get()->run_until(pump);

    for (std::size_t i = 0; i < n; ++i) {
        if (done[i]) {
            results.push_back(std::move(*done[i]));
            continue;
        }
        // Only Ctrl-C (while a job wait watches it) ends the loop early.
        runs[i]->abandon();
        results.emplace_back(Err{api_error_new(
            ApiErrorKind::Other,
            runtime.get()->interrupted() ? interrupted_message() : std::string("the request did not complete"),
            client.request_id())});
    }
    return results;
}

namespace {

std::vector<ApiResult<std::string>> get_joined(const PortalClient& client, const std::vector<std::string>& paths,
                                               const JoinOptions& options) {
    std::vector<PortalCall> calls;
    calls.reserve(paths.size());
    for (const auto& path : paths) calls.push_back(PortalCall{"GET", path, std::nullopt, {}});
    return portal_send_joined(client, calls, options);
}

}  // namespace

ApiResult<void> portal_get_json_items_joined(const PortalClient& client, const std::vector<std::string>& paths,
                                             const JoinOptions& options,
                                             const std::function<void(std::size_t, nlohmann::json&)>& each) {
    auto bodies = get_joined(client, paths, options);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        PELOX_TRY_VOID(
            decode_json_items(client, paths[i], std::move(bodies[i]), [&](nlohmann::json& item) { each(i, item); }));
    }
    return {};
}

std::vector<ApiResult<nlohmann::json>> portal_get_json_joined(const PortalClient& client,
                                                              const std::vector<std::string>& paths,
                                                              const JoinOptions& options) {
    auto bodies = get_joined(client, paths, options);
    std::vector<ApiResult<nlohmann::json>> results;
    results.reserve(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        results.push_back(decode_json_answer(client, paths[i], std::move(bodies[i])));
    }
    return results;
}

std::chrono::nanoseconds retry_backoff_delay_at(std::chrono::nanoseconds base, std::uint32_t attempt,
                                                std::uint64_t clock_nanos) {
    const std::uint32_t exponent = attempt == 0 ? 0 : attempt - 1;
    const auto d = base * (std::int64_t{1} << std::min<std::uint32_t>(exponent, 30));
    const double jitter = static_cast<double>(clock_nanos % 1000) / 2000.0;
    const auto extra = static_cast<std::int64_t>(static_cast<double>(d.count()) * jitter + 0.5);
    return d + std::chrono::nanoseconds(extra);
}

std::chrono::nanoseconds retry_backoff_delay(std::chrono::nanoseconds base, std::uint32_t attempt) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    std::uint64_t nanos = 0;
    if (since_epoch.count() > 0) {
        nanos = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() %
                                           1000000000);
    }
    return retry_backoff_delay_at(base, attempt, nanos);
}

std::optional<std::chrono::seconds> parse_retry_after(const std::vector<HttpHeader>& headers) {
    for (const auto& header : headers) {
        if (ascii_lower(header.name) != "retry-after") continue;
        if (!is_visible_ascii(header.value)) return std::nullopt;
        std::string value = trim_ascii_white_space(header.value);
        if (!value.empty() && value[0] == '+') value.erase(0, 1);
        if (value.empty()) return std::nullopt;
        std::uint64_t seconds = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (seconds > (UINT64_MAX - digit) / 10) return std::nullopt;  // does not fit in 64 bits
            seconds = seconds * 10 + digit;
        }
        return std::chrono::seconds(std::min<std::uint64_t>(seconds, 30));
    }
    return std::nullopt;
}

bool is_vault_path(const std::string& path) { return path.find("/vault/") != std::string::npos; }

}  // namespace pelox
