#include "platform/secret_store.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "cli/unicode_text.hpp"
#include "platform/secret_library.hpp"

namespace pelox {

namespace {

const SecretLibrary* g_secret = nullptr;

// The loaded library; only after library_ready() succeeded.
const SecretLibrary& lib() { return *g_secret; }

// Loads the keyring stack; a store that cannot be loaded cannot be reached.
Result<void, SecretFailure> library_ready() {
    auto loaded = secret_library_load();
    if (!loaded.ok()) return Err{SecretFailure{SecretFailureKind::NoStorageAccess, std::move(loaded).error()}};
    g_secret = loaded.value();
    return {};
}

const SecretSchema* token_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s;
        std::memset(&s, 0, sizeof s);
        s.name = "dev.nortavel.pelox.Token";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "user";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) lib().g_object_unref(p);
    }
};
template <class T>
using GOwned = std::unique_ptr<T, GObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* t) const {
        if (t) lib().g_hash_table_unref(t);
    }
};

struct ItemList {
    GList* list = nullptr;
    ~ItemList() { lib().g_list_free_full(list, lib().g_object_unref); }
};

std::unique_ptr<GHashTable, HashTableUnref> attributes_of(const std::string& service, const std::string& user) {
    std::unique_ptr<GHashTable, HashTableUnref> attributes(lib().g_hash_table_new(lib().g_str_hash, lib().g_str_equal));
    lib().g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    lib().g_hash_table_insert(attributes.get(), const_cast<char*>("user"), const_cast<char*>(user.c_str()));
    return attributes;
}

// Errors that mean the store cannot be reached at all, rather than that it
// refused or failed an operation.
bool is_unreachable(const GError* error) {
    if (error->domain == lib().g_dbus_error_quark()) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND: return true;
            default: return false;
        }
    }
    if (error->domain == lib().g_io_error_quark())
        return error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_NOT_FOUND ||
               error->code == G_IO_ERROR_TIMED_OUT || error->code == G_IO_ERROR_CONNECTION_REFUSED;
    if (error->domain == lib().secret_error_get_quark()) return error->code == SECRET_ERROR_IS_LOCKED;
    return false;
}

SecretFailure failure_from(GError* error, SecretFailureKind fallback) {
    SecretFailure failure{fallback, error ? error->message : "unknown error"};
    if (error && fallback == SecretFailureKind::PlatformFailure && is_unreachable(error))
        failure.kind = SecretFailureKind::NoStorageAccess;
    if (error) lib().g_error_free(error);
    return failure;
}

SecretFailure no_access(const char* message) { return SecretFailure{SecretFailureKind::NoStorageAccess, message}; }

// A connection of our own to the Secret Service, with a session for moving
// secrets. Any failure here means there is no reachable store.
Result<GOwned<SecretService>, SecretFailure> open_service(SecretServiceFlags flags) {
    GError* error = nullptr;
    SecretService* service =
        lib().secret_service_open_sync(lib().secret_service_get_type(), nullptr, flags, nullptr, &error);
    if (service == nullptr) return Err{failure_from(error, SecretFailureKind::NoStorageAccess)};
    return GOwned<SecretService>(service);
}

Result<std::vector<SecretItem*>, SecretFailure> search(SecretService* service, const std::string& service_name,
                                                       const std::string& user, SecretSearchFlags flags,
                                                       ItemList& keep) {
    auto attributes = attributes_of(service_name, user);
    GError* error = nullptr;
    keep.list =
        lib().secret_service_search_sync(service, token_schema(), attributes.get(),
                                         static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), nullptr, &error);
    if (error != nullptr) return Err{failure_from(error, SecretFailureKind::PlatformFailure)};
    std::vector<SecretItem*> items;
    for (GList* l = keep.list; l != nullptr; l = l->next) items.push_back(static_cast<SecretItem*>(l->data));
    return items;
}

}  // namespace

Result<std::string, SecretFailure> platform_secret_read(const std::string& service_name, const std::string& user) {
    PELOX_TRY_VOID(library_ready());
    auto service = PELOX_TRY(open_service(SECRET_SERVICE_OPEN_SESSION));
    ItemList keep;
    // Without SECRET_SEARCH_UNLOCK nothing is ever unlocked, so nothing prompts.
    auto items = PELOX_TRY(search(service.get(), service_name, user, SECRET_SEARCH_LOAD_SECRETS, keep));
    if (items.empty()) return Err{SecretFailure{SecretFailureKind::NoEntry, {}}};
    SecretItem* unlocked = nullptr;
    for (SecretItem* item : items)
        if (!lib().secret_item_get_locked(item)) {
            unlocked = item;
            break;
        }
    if (unlocked == nullptr) return Err{no_access("the stored secret is locked")};
    SecretValue* value = lib().secret_item_get_secret(unlocked);
    if (value == nullptr) return Err{SecretFailure{SecretFailureKind::PlatformFailure, "the secret was not loaded"}};
    gsize length = 0;
    const gchar* bytes = lib().secret_value_get(value, &length);
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    lib().secret_value_unref(value);
    if (!utf8_valid(secret)) return Err{SecretFailure{SecretFailureKind::BadEncoding, {}}};
    return secret;
}

Result<void, SecretFailure> platform_secret_write(const std::string& service_name, const std::string& user,
                                                  const std::string& label, const std::string& secret) {
    PELOX_TRY_VOID(library_ready());
    auto service = PELOX_TRY(open_service(SECRET_SERVICE_OPEN_SESSION));
    GError* error = nullptr;
    // Look the default collection up rather than let libsecret create one:
    // creating or unlocking a collection asks the user through a prompt.
    GOwned<SecretCollection> collection(lib().secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error != nullptr) return Err{failure_from(error, SecretFailureKind::PlatformFailure)};
    if (!collection) return Err{no_access("the Secret Service has no default collection")};
    if (lib().secret_collection_get_locked(collection.get())) return Err{no_access("the default collection is locked")};

    auto attributes = attributes_of(service_name, user);
    SecretValue* value = lib().secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GOwned<SecretItem> item(lib().secret_item_create_sync(collection.get(), token_schema(), attributes.get(),
                                                          label.c_str(), value, SECRET_ITEM_CREATE_REPLACE, nullptr,
                                                          &error));
    lib().secret_value_unref(value);
    if (!item) return Err{failure_from(error, SecretFailureKind::PlatformFailure)};
    return {};
}

Result<void, SecretFailure> platform_secret_erase(const std::string& service_name, const std::string& user) {
    PELOX_TRY_VOID(library_ready());
    auto service = PELOX_TRY(open_service(SECRET_SERVICE_NONE));
    ItemList keep;
    auto items = PELOX_TRY(search(service.get(), service_name, user, SECRET_SEARCH_NONE, keep));
    if (items.empty()) return Err{SecretFailure{SecretFailureKind::NoEntry, {}}};
    for (SecretItem* item : items)
        if (lib().secret_item_get_locked(item)) return Err{no_access("the stored secret is locked")};
    for (SecretItem* item : items) {
        GError* error = nullptr;
        if (!lib().secret_item_delete_sync(item, nullptr, &error))
            return Err{failure_from(error, SecretFailureKind::PlatformFailure)};
    }
    return {};
}

}  // namespace pelox
