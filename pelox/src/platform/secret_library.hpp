// libsecret (and the GLib beneath it), loaded on first use: only commands
// that reach the secret store load the keyring stack.
#pragma once

#include <libsecret/secret.h>

#include <string>

#include "dynamic_library.hpp"
#include "result.hpp"

namespace pelox {

// clang-format off
#define PELOX_SECRET_FUNCTIONS(X)       \
    X(g_object_unref)                   \
    X(g_hash_table_new)                 \
    X(g_hash_table_insert)              \
    X(g_hash_table_unref)               \
    X(g_str_hash)                       \
    X(g_str_equal)                      \
    X(g_list_free_full)                 \
    X(g_error_free)                     \
    X(g_dbus_error_quark)               \
    X(g_io_error_quark)                 \
    X(secret_error_get_quark)           \
    X(secret_service_get_type)          \
    X(secret_service_open_sync)         \
    X(secret_service_search_sync)       \
    X(secret_item_get_locked)           \
    X(secret_item_get_secret)           \
    X(secret_value_get)                 \
    X(secret_value_new)                 \
    X(secret_value_unref)               \
    X(secret_collection_for_alias_sync) \
    X(secret_collection_get_locked)     \
    X(secret_item_create_sync)          \
    X(secret_item_delete_sync)
// clang-format on

struct SecretLibrary {
    PELOX_SECRET_FUNCTIONS(PELOX_DYNAMIC_FIELD)
};

// Loads libsecret once for the process; the table, or the loader's
// description of why it cannot be loaded.
Result<const SecretLibrary*, std::string> secret_library_load();

}  // namespace pelox
