#include "platform/secret_library.hpp"

namespace pelox {

namespace {

Result<void, std::string> fill(SecretLibrary& table) {
    auto opened = dynamic_library_open("libsecret-1.so.0");
    if (!opened.ok()) return Err{std::move(opened).error()};
    void* handle = opened.value();
    PELOX_SECRET_FUNCTIONS(PELOX_DYNAMIC_LOAD)
    return {};
}

}  // namespace

Result<const SecretLibrary*, std::string> secret_library_load() { return dynamic_table_once(fill); }

}  // namespace pelox
