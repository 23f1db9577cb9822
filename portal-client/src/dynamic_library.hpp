// A shared library opened by its soname when a command first needs it, so
// that commands which never use it do not pay for loading it (and all that it
// depends on) at every start. The library stays loaded until the process
// ends.
#pragma once

#include <mutex>
#include <string>

#include "result.hpp"

namespace pelox {

// The library's handle, or the loader's description of why it cannot be
// opened.
Result<void*, std::string> dynamic_library_open(const char* soname);

// The address of a function of an opened library (or of one it depends
// on), or the loader's description of why there is none.
Result<void*, std::string> dynamic_library_symbol(void* handle, const char* name);

// Fills the table of type `Table` once for the process with `fill`, which
// opens the library and looks its functions up; the table, or why it could
// not be filled (the same answer on every later call).
template <class Table>
Result<const Table*, std::string> dynamic_table_once(Result<void, std::string> (*fill)(Table&)) {
    static Table table;
    static std::once_flag once;
    static std::string failure;
    static bool filled = false;
    std::call_once(once, [fill] {
        auto result = fill(table);
        if (!result.ok()) {
            failure = std::move(result).error();
            return;
        }
        filled = true;
    });
    if (!filled) return Err{failure};
    return &table;
}

// Fills a table of function pointers: every `name` of `list` names a field of
// the table and the library function it points to. The first missing
// function fails the whole table.
#define PELOX_DYNAMIC_FIELD(name) decltype(&::name) name = nullptr;
#define PELOX_DYNAMIC_LOAD(name)                                            \
    if (auto found = dynamic_library_symbol(handle, #name); !found.ok()) {  \
        return Err{std::move(found).error()};                               \
    } else {                                                                \
        table.name = reinterpret_cast<decltype(table.name)>(found.value()); \
    }

}  // namespace pelox
