// Reading and whole-file replacement of the files the program owns
// (config.yaml and the credentials file).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config_error.hpp"

namespace pelox {

// Replaces `target` with `contents` in one step: the bytes go to a new file
// of mode 0600 under a random name beside the target (created exclusively,
// never through a symbolic link), are flushed to the disk and the file is
// renamed over the target. Missing directories are created with mode 0700.
// A failure leaves the target unchanged, removes the temporary file, and
// returns ConfigError Write naming the target.
ConfigStatus write_file_atomic(const std::filesystem::path& target, std::string_view contents);

// The whole file as UTF-8 text; nothing when it does not exist; ConfigError
// Read when it cannot be read or is not UTF-8.
ConfigResult<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// Deletes the file; one that is already gone counts as deleted. Failure:
// ConfigError Write naming the path.
ConfigStatus delete_file_if_exists(const std::filesystem::path& path);

}  // namespace pelox
