// Reading and whole-file replacement of the files the program owns
// (config.yaml and the credentials file).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "session/config_error.hpp"

namespace pelox {

// Replaces `target` with `contents` in one step: the bytes go to a new file
// of mode 0600 under a random name beside the target (created exclusively,
// never through a symbolic link), are flushed to the disk and the file is
// renamed over the target. Missing directories are created with mode 0700.
// A failure leaves the target unchanged, removes the temporary file, and
// returns ConfigError Write naming the target.
ConfigStatus write_file_atomic(const std::filesystem::path& target, std::string_view contents);

// An exclusive advisory lock (flock) on "{target}.lock" beside a file the
// program rewrites, held from before the file is read until after it is
// replaced, so that concurrent runs do not lose each other's changes. The
// lock goes with the object, and its file with it: nothing is left beside
// the file.
class FileUpdateLock {
public:
    FileUpdateLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    FileUpdateLock(FileUpdateLock&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }
    FileUpdateLock& operator=(FileUpdateLock&&) = delete;
    FileUpdateLock(const FileUpdateLock&) = delete;
    ~FileUpdateLock();

private:
    std::filesystem::path path_;
    int fd_;
};

// Waits for the lock of `target`; creates the directory (mode 0700) and the
// lock file (mode 0600, never through a symbolic link) when missing. Once
// it holds the lock, removes the temporary files of `target` that a killed
// writer left behind (they may hold what it was writing, tokens too);
// regular files only, links are not followed.
// Failure: ConfigError Write naming the lock file.
ConfigResult<FileUpdateLock> lock_file_for_update(const std::filesystem::path& target);

// The whole file as UTF-8 text; nothing when it does not exist; ConfigError
// Read when it cannot be read, is not a regular file (after symbolic links),
// is larger than kSmallFileMaxBytes, is not UTF-8 or holds a NUL byte (the
// files are YAML, which allows none).
ConfigResult<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// Deletes the file; one that is already gone counts as deleted. Failure:
// ConfigError Write naming the path.
ConfigStatus delete_file_if_exists(const std::filesystem::path& path);

}  // namespace pelox
