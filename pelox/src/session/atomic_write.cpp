#include "session/atomic_write.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cli/unicode_text.hpp"
#include "local_file.hpp"

namespace pelox {

namespace fs = std::filesystem;

namespace {

// Creates `dir` and its missing ancestors with mode 0700. Returns 0 or errno.
int create_directories_private(const fs::path& dir) {
    if (dir.empty() || dir == dir.root_path()) return 0;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    fs::path parent = dir.parent_path();
    if (parent != dir) {
        if (int rc = create_directories_private(parent)) return rc;
    }
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    if (errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return errno;
}

// The directory that holds `target` (empty: the working directory).
fs::path directory_of(const fs::path& target) {
    if (target.has_root_path() && !target.has_relative_path()) return ".";
    return target.has_parent_path() ? target.parent_path() : fs::path();
}

constexpr std::size_t kSuffixDigits = 16;

// A temporary file of `target` is named this prefix and kSuffixDigits
// lower-case hexadecimal digits (random_suffix).
std::string temporary_name_prefix(const fs::path& target) {
    std::string name = target.filename().string();
    if (name.empty() || !utf8_valid(name)) name = "file";
    return fmt::format(".{}.tmp-", name);
}

bool is_temporary_name(std::string_view entry, std::string_view prefix) {
    if (entry.size() != prefix.size() + kSuffixDigits || !entry.starts_with(prefix)) return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the temporary files of `target` that a writer left behind when it
// was killed before its rename: regular files only, their names exactly as
// write_file_atomic makes them, in the target's directory; a symbolic link is
// never followed nor removed. Only sound while the target's lock is held, when
// no other writer can be half-way. Failures leave the files as they are.
void remove_stale_temporary_files(const fs::path& target) {
    const fs::path dir = directory_of(target);
    const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* listing = ::fdopendir(dir_fd);
    if (listing == nullptr) {
        ::close(dir_fd);
        return;
    }
    const std::string prefix = temporary_name_prefix(target);
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name(entry->d_name, prefix)) continue;
        struct stat info {};
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
            stale.emplace_back(entry->d_name);
        }
    }
    for (const std::string& name : stale) (void)::unlinkat(dir_fd, name.c_str(), 0);
    ::closedir(listing);  // closes dir_fd too
}

// Sixteen random hexadecimal digits; falls back on the time and the process
// id when the kernel has no randomness to give (O_EXCL still guards us).
std::string random_suffix() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        struct timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        value = (static_cast<std::uint64_t>(ts.tv_nsec) << 20) ^ static_cast<std::uint64_t>(ts.tv_sec) ^
                (static_cast<std::uint64_t>(::getpid()) << 40);
    }
    return fmt::format("{:0{}x}", value, kSuffixDigits);
}

int write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

ConfigStatus write_file_atomic(const fs::path& target, std::string_view contents) {
    auto fail = [&](int err) { return Err{config_error_write(target.string(), system_error_text(err))}; };

    const fs::path dir = directory_of(target);
    if (int rc = create_directories_private(dir)) return fail(rc);

    const std::string prefix = temporary_name_prefix(target);
    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir / (prefix + random_suffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);

    int rc = write_all(fd, contents);
    if (rc == 0 && ::fsync(fd) != 0) rc = errno;
    if (::close(fd) != 0 && rc == 0) rc = errno;
    if (rc == 0 && ::rename(temp.c_str(), target.c_str()) != 0) rc = errno;
    if (rc != 0) {
        ::unlink(temp.c_str());
        return fail(rc);
    }
    // Make the rename itself durable; a failure here changes nothing we could act on.
    int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        (void)::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

FileUpdateLock::~FileUpdateLock() {
    if (fd_ < 0) return;
    // Removed while still held: a run waiting on this file sees that it is
    // gone once it gets the lock, and locks the next one instead.
    ::unlink(path_.c_str());
    ::close(fd_);
}

ConfigResult<FileUpdateLock> lock_file_for_update(const fs::path& target) {
    fs::path lock_path = target;
    lock_path += ".lock";
    auto fail = [&](int err) { return Err{config_error_write(lock_path.string(), system_error_text(err))}; };
    if (int rc = create_directories_private(lock_path.has_parent_path() ? lock_path.parent_path() : fs::path())) {
        return fail(rc);
    }
    for (;;) {
        const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return fail(errno);
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        // The holder before us removes the file as it lets go; a lock on a
        // removed file guards nothing.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(lock_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            remove_stale_temporary_files(target);
            return FileUpdateLock(lock_path, fd);
        }
        ::close(fd);
    }
}

ConfigResult<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
    auto read = read_local_file(path, kSmallFileMaxBytes, true);
    if (!read.ok()) {
        if (read.error().error_number == ENOENT) return std::optional<std::string>{};
        return Err{config_error_read(path.string(), local_read_reason(read.error(), system_error_text))};
    }
    std::string text = std::move(read).value();
    if (!utf8_valid(text)) return Err{config_error_read(path.string(), "stream did not contain valid UTF-8")};
    if (text.find('\0') != std::string::npos) return Err{config_error_read(path.string(), "the file holds a NUL byte")};
    return std::optional<std::string>{std::move(text)};
}

ConfigStatus delete_file_if_exists(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Err{config_error_write(path.string(), system_error_text(errno))};
    return {};
}

}  // namespace pelox
