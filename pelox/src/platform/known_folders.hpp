// The per-user folders of this platform: the profile folder ($HOME), the
// roaming application-data folder ($XDG_CONFIG_HOME when absolute, else
// $HOME/.config) and the local one ($XDG_DATA_HOME when absolute, else
// $HOME/.local/share).
#pragma once

#include <filesystem>

#include "session/config_error.hpp"

namespace pelox {

struct KnownFolders {
    std::filesystem::path profile;
    std::filesystem::path roaming_app_data;
    std::filesystem::path local_app_data;
};

// Fails with ConfigError NoConfigDir when HOME is unset or empty.
ConfigResult<KnownFolders> known_folders();

// $PELOX_CONFIG_DIR when set and not empty (taken as it is), else the
// roaming application-data folder joined with "pelox".
ConfigResult<std::filesystem::path> find_config_dir();

}  // namespace pelox
