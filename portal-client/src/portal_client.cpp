#include "portal_client.hpp"

#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "curl_library.hpp"
#include "product.hpp"
#include "runtime.hpp"
#include "text_terminal.hpp"
#include "trace_redaction.hpp"
#include "unicode_trim.hpp"

namespace pelox {

void trace_to_stderr(const std::string& line) {
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

PortalClient::PortalClient(Url base_url, std::string request_id, std::optional<std::string> token,
                           std::uint8_t verbosity, HttpSettings http, std::shared_ptr<void> share_owner)
    : base_url_(std::move(base_url)),
      request_id_(std::move(request_id)),
      token_(std::move(token)),
      verbosity_(verbosity),
      http_(std::move(http)),
      share_owner_(std::move(share_owner)) {}

void PortalClient::trace(const std::string& line) const {
    std::string_view text = line;
    const bool ends_line = !text.empty() && text.back() == '\n';
    if (ends_line) text.remove_suffix(1);
    // Redacted while raw, then escaped like every other line for people.
    std::string shown = terminal_text(redact_secret_words(std::string(text), token_));
    if (ends_line) shown += '\n';
    trace_sink_(shown);
}

Result<Url, std::string> normalize_server_url(const std::string& server) {
    const std::string trimmed = trim_ascii_white_space(server);
    auto parsed = parse_url(trimmed);
    if (!parsed.ok() && parsed.error() == UrlError::UnsupportedScheme) {
        return Err{fmt::format("unsupported URL scheme '{}' in {}", url_scheme(trimmed).value_or(""), server)};
    }
    if (!parsed.ok()) {
        return Err{fmt::format("invalid server URL '{}': {}", server, url_error_description(parsed.error()))};
    }
    Url url = std::move(parsed).value();
    const bool local = url_host_is_local(url);
    if (url.scheme == "http" && !local) {
        return Err{
            fmt::format("refusing plain http:// to {}: use https:// (http is only allowed for localhost)", server)};
    }
    if (url.query || url.fragment) {
        return Err{fmt::format("the server URL must not have a query or fragment: {}", server)};
    }
    while (!url.path.empty() && url.path.back().empty()) url.path.pop_back();
    if (url.path.empty() && !local) url.path.emplace_back("api");
    url.path.emplace_back();  // the trailing "/"
    return url;
}

Result<std::string, std::string> new_request_id() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{std::string(std::strerror(errno))};
        }
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

ApiResult<PortalClient> build_portal_client(std::uint8_t verbosity, const std::string& server,
                                            const std::optional<std::string>& token) {
    auto request_id = new_request_id();
    if (!request_id.ok()) {
        // Without random bytes there is no request id, and so no client.
        return Err{api_error_new(ApiErrorKind::BadInput,
                                 fmt::format("cannot set up HTTP: no random request id: {}", request_id.error()),
                                 "none")};
    }
    auto base = normalize_server_url(server);
    if (!base.ok()) return Err{api_error_new(ApiErrorKind::BadInput, base.error(), request_id.value())};

    if (auto init = http_engine_init(); !init.ok()) {
        return Err{api_error_new(ApiErrorKind::BadInput, fmt::format("cannot set up HTTP: {}", init.error()),
                                 request_id.value())};
    }
    CURLSH* share = curl().curl_share_init();
    if (share == nullptr) {
        return Err{api_error_new(ApiErrorKind::BadInput, "cannot set up HTTP: the HTTP engine could not be initialised",
                                 request_id.value())};
    }
    curl().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // One pool of connections for every step of the command.
    curl().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    std::shared_ptr<void> share_owner(share, [](void* p) { curl().curl_share_cleanup(static_cast<CURLSH*>(p)); });

    HttpSettings http;
    http.user_agent = kUserAgent;
    http.share = share;

    std::optional<std::string> kept_token;
    if (token && !trim_ascii_white_space(*token).empty()) kept_token = *token;

    return PortalClient(std::move(base).value(), std::move(request_id).value(), std::move(kept_token), verbosity,
                        std::move(http), std::move(share_owner));
}

}  // namespace pelox
