#include "dynamic_library.hpp"

#include <dlfcn.h>

namespace pelox {

namespace {

std::string last_loader_error(const char* fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

Result<void*, std::string> dynamic_library_open(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return Err{last_loader_error(soname)};
    return handle;
}

Result<void*, std::string> dynamic_library_symbol(void* handle, const char* name) {
    ::dlerror();
    void* address = ::dlsym(handle, name);
    if (address == nullptr) return Err{last_loader_error(name)};
    return address;
}

}  // namespace pelox
