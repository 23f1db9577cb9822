// libcurl, loaded on first use: only commands that talk to the portal load
// the HTTP stack. Code that speaks HTTP calls libcurl through this table.
#pragma once

#include <curl/curl.h>

#include <string>

#include "dynamic_library.hpp"
#include "result.hpp"

namespace pelox {

// clang-format off
#define PELOX_CURL_FUNCTIONS(X) \
    X(curl_global_init)         \
    X(curl_easy_init)           \
    X(curl_easy_setopt)         \
    X(curl_easy_getinfo)        \
    X(curl_easy_cleanup)        \
    X(curl_easy_strerror)       \
    X(curl_slist_append)        \
    X(curl_slist_free_all)      \
    X(curl_multi_init)          \
    X(curl_multi_setopt)        \
    X(curl_multi_add_handle)    \
    X(curl_multi_remove_handle) \
    X(curl_multi_perform)       \
    X(curl_multi_info_read)     \
    X(curl_multi_poll)          \
    X(curl_multi_cleanup)       \
    X(curl_multi_strerror)      \
    X(curl_share_init)          \
    X(curl_share_setopt)        \
    X(curl_share_cleanup)
// clang-format on

struct CurlLibrary {
    PELOX_CURL_FUNCTIONS(PELOX_DYNAMIC_FIELD)
};

// Loads libcurl and initialises it, once for the process; the table, or the
// system's description of why HTTP cannot be used.
Result<const CurlLibrary*, std::string> curl_library_load();

// The loaded table. Only for code that runs after curl_library_load (or
// http_engine_init) succeeded: a client, a runtime or a transfer exists.
const CurlLibrary& curl();

}  // namespace pelox
