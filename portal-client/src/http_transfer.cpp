#include "http_transfer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "curl_library.hpp"
#include "text_ascii.hpp"
#include "text_utf8.hpp"

namespace pelox {

namespace {

bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

TransportFailure build_failure(std::string description) {
    TransportFailure failure;
    failure.causes.push_back("the request could not be built");
    failure.causes.push_back(std::move(description));
    return failure;
}

TransportFailure failure_of(CURLcode code, const char* detail) {
    TransportFailure failure;
    failure.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM: failure.connect_failed = true; break;
        default: break;
    }
    failure.causes.emplace_back(curl().curl_easy_strerror(code));
    if (detail != nullptr && detail[0] != '\0') failure.causes.emplace_back(detail);
    return failure;
}

std::string trim(std::string text) {
    const char* ws = " \t\r\n";
    auto begin = text.find_first_not_of(ws);
    if (begin == std::string::npos) return {};
    auto end = text.find_last_not_of(ws);
    return text.substr(begin, end - begin + 1);
}

}  // namespace

bool http_header_name_valid(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!is_token_char(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool http_header_value_valid(const std::string& value) {
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

bool url_host_is_local(const Url& url) {
    switch (url.host_kind) {
        case UrlHostKind::Domain: {
            const std::string host = ascii_lower(url.host);
            const std::string suffix = ".localhost";
            return host == "localhost" || (host.size() > suffix.size() &&
                                           host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
        }
        case UrlHostKind::Ipv4: return url.host.rfind("127.", 0) == 0;
        case UrlHostKind::Ipv6: return url.host == "[::1]";
        default: return false;
    }
}

HttpTransfer::~HttpTransfer() {
    abort();
    if (header_list_ != nullptr) curl().curl_slist_free_all(header_list_);
    if (easy_ != nullptr) curl().curl_easy_cleanup(easy_);
}

Result<void, TransportFailure> HttpTransfer::prepare(const HttpSettings& settings, const HttpRequestSpec& spec) {
    if (!http_header_name_valid(spec.method)) return Err{build_failure("invalid HTTP method")};
    for (const auto& header : spec.headers) {
        if (!http_header_name_valid(header.name)) return Err{build_failure("invalid HTTP header name")};
        if (!http_header_value_valid(header.value)) {
            return Err{build_failure(fmt::format("invalid HTTP header value for {}", header.name))};
        }
    }

    if (auto engine = http_engine_init(); !engine.ok()) return Err{build_failure(std::move(engine).error())};
    easy_ = curl().curl_easy_init();
    if (easy_ == nullptr) return Err{build_failure("the HTTP engine could not be initialised")};

    const std::string href = spec.url.href();
    curl().curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl().curl_easy_setopt(easy_, CURLOPT_URL, href.c_str());
    curl().curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl().curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    curl().curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.overall_timeout.count()));
    curl().curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl().curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl().curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    curl().curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    if (settings.share != nullptr) curl().curl_easy_setopt(easy_, CURLOPT_SHARE, settings.share);
    // Plain HTTP to this machine never leaves it: no proxy may see it (and
    // the bearer token in it).
    if (spec.url.scheme == "http" && url_host_is_local(spec.url)) curl().curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");

    if (spec.method == "HEAD") {
        curl().curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (spec.method != "GET" || spec.body) {
        curl().curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, spec.method.c_str());
    }
    if (spec.body) {
        curl().curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec.body->size()));
        curl().curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, spec.body->c_str());
    } else if (spec.method == "POST" || spec.method == "PUT" || spec.method == "PATCH") {
        // Methods whose requests carry content say "Content-Length: 0"
        // rather than leaving the server to guess.
        curl().curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl().curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, "");
    }

    for (const auto& header : spec.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        header_list_ = curl().curl_slist_append(header_list_, line.c_str());
    }
    header_list_ = curl().curl_slist_append(header_list_, "Expect:");
    if (!spec.body) header_list_ = curl().curl_slist_append(header_list_, "Content-Type:");
    curl().curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);

    curl().curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
    curl().curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl().curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
    curl().curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    // libcurl would send the request again on a new connection when a
    // reused one dies before any byte of the answer; the callback before
    // each sending refuses all but the first.
    curl().curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &HttpTransfer::on_before_sending);
    curl().curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    if (spec.fresh_connection) curl().curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
    return {};
}

Result<void, TransportFailure> HttpTransfer::start(Runtime& runtime, Callback on_done) {
    on_done_ = std::move(on_done);
    body_.clear();
    answer_too_large_ = false;
    answer_headers_.clear();
    sendings_ = 0;
    header_block_open_ = false;
    error_buffer_[0] = '\0';
    started_at_ = Runtime::Clock::now();
    auto started = runtime.start_transfer(easy_, [this](CURLcode code) {
        running_ = false;
        finish(code);
    });
    if (!started.ok()) return Err{build_failure(started.error())};
    runtime_ = &runtime;
    running_ = true;
    return {};
}

void HttpTransfer::abort() {
    if (running_ && runtime_ != nullptr) runtime_->abort_transfer(easy_);
    running_ = false;
}

void HttpTransfer::finish(CURLcode code) {
    auto callback = std::move(on_done_);
    if (answer_too_large_) {
        TransportFailure failure;
        failure.answer_too_large = true;
        failure.causes.push_back(fmt::format("the answer is larger than {} bytes", kMaxAnswerBytes));
        body_.clear();
        body_.shrink_to_fit();
        callback(Err{std::move(failure)});
        return;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && sendings_ > 1) {
        callback(Err{failure_of(CURLE_GOT_NOTHING, "the connection closed before an answer arrived")});
        return;
    }
    if (code != CURLE_OK) {
        callback(Err{failure_of(code, error_buffer_)});
        return;
    }
    if (header_block_open_) {
        callback(Err{failure_of(CURLE_PARTIAL_FILE, "the connection closed before the end of the answer's headers")});
        return;
    }
    long status = 0;
    curl().curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    HttpAnswer answer;
    answer.status = static_cast<std::uint16_t>(status);
    answer.headers = std::move(answer_headers_);
    // A valid body (nearly always) is handed on as it is, not copied.
    answer.body = utf8_valid(body_) ? std::move(body_) : utf8_lossy(body_);
    callback(std::move(answer));
}

std::size_t HttpTransfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    const std::size_t n = size * count;
    if (n > kMaxAnswerBytes - transfer->body_.size()) {
        // Returning less than was given makes libcurl end the transfer.
        transfer->answer_too_large_ = true;
        return 0;
    }
    if (transfer->body_.empty()) {
        curl_off_t length = -1;
        curl().curl_easy_getinfo(transfer->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && static_cast<std::uint64_t>(length) > kMaxAnswerBytes) {
            // Announced past the limit: stopped before it is received.
            transfer->answer_too_large_ = true;
            return 0;
        }
        // Room for the whole body when its length is announced, so that a
        // long answer is not copied over and over as it grows.
        if (length > 0) transfer->body_.reserve(static_cast<std::size_t>(length));
    }
    transfer->body_.append(data, n);
    return n;
}

std::size_t HttpTransfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (an interim 1xx answer, or a proxy's answer
        // before the server's): only the last answer's headers count.
        transfer->answer_headers_.clear();
        transfer->header_block_open_ = true;
        return size * count;
    }
    if (line == "\r\n" || line == "\n") {
        transfer->header_block_open_ = false;
        return size * count;
    }
    // Fields after a closed header block are the trailer of a chunked body,
    // which libcurl hands over here too: they are not the answer's headers,
    // and nothing uses them.
    if (!transfer->header_block_open_) return size * count;
    auto colon = line.find(':');
    if (colon != std::string::npos && colon > 0 && line[0] != ' ' && line[0] != '\t') {
        transfer->answer_headers_.push_back({line.substr(0, colon), trim(line.substr(colon + 1))});
    }
    return size * count;
}

int HttpTransfer::on_before_sending(void* self, char*, char*, int, int) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    ++transfer->sendings_;
    return transfer->sendings_ == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

}  // namespace pelox
