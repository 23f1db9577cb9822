#include "platform/known_folders.hpp"

#include <cstdlib>

namespace pelox {

namespace fs = std::filesystem;

namespace {

// The variable's value when it names an absolute path.
const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return nullptr;
    return value;
}

}  // namespace

ConfigResult<KnownFolders> known_folders() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return Err{config_error_no_config_dir()};
    KnownFolders folders;
    folders.profile = home;
    const char* config_home = absolute_env("XDG_CONFIG_HOME");
    folders.roaming_app_data = config_home ? fs::path(config_home) : fs::path(home) / ".config";
    const char* data_home = absolute_env("XDG_DATA_HOME");
    folders.local_app_data = data_home ? fs::path(data_home) : fs::path(home) / ".local" / "share";
    return folders;
}

ConfigResult<fs::path> find_config_dir() {
    const char* explicit_dir = std::getenv("PELOX_CONFIG_DIR");
    if (explicit_dir != nullptr && explicit_dir[0] != '\0') return fs::path(explicit_dir);
    KnownFolders folders = PELOX_TRY(known_folders());
    return folders.roaming_app_data / "pelox";
}

}  // namespace pelox
