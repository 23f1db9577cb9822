#include "curl_library.hpp"

namespace pelox {

namespace {

const CurlLibrary* g_loaded = nullptr;

// Opens libcurl, looks its functions up and initialises it.
Result<void, std::string> fill(CurlLibrary& table) {
    auto opened = dynamic_library_open("libcurl.so.4");
    if (!opened.ok()) return Err{std::move(opened).error()};
    void* handle = opened.value();
    PELOX_CURL_FUNCTIONS(PELOX_DYNAMIC_LOAD)
    if (CURLcode code = table.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        return Err{std::string(table.curl_easy_strerror(code))};
    }
    return {};
}

}  // namespace

Result<const CurlLibrary*, std::string> curl_library_load() {
    auto loaded = dynamic_table_once(fill);
    if (loaded.ok()) g_loaded = loaded.value();
    return loaded;
}

const CurlLibrary& curl() { return *g_loaded; }

}  // namespace pelox
