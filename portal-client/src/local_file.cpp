#include "local_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace pelox {

namespace {

std::string size_text(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return fmt::format("{} MiB", bytes >> 20);
    if (bytes >= (std::size_t{1} << 10) && bytes % (std::size_t{1} << 10) == 0)
        return fmt::format("{} KiB", bytes >> 10);
    return fmt::format("{} bytes", bytes);
}

std::string strerror_text(int error_number) { return std::strerror(error_number); }

}  // namespace

std::string local_read_reason(const LocalReadFailure& failure, std::string (*system_text)(int)) {
    if (failure.too_large) return fmt::format("it is larger than {}", size_text(failure.max_bytes));
    if (failure.not_regular) return "it is not a regular file";
    return system_text(failure.error_number);
}

std::string local_read_reason(const LocalReadFailure& failure) { return local_read_reason(failure, strerror_text); }

Result<std::string, LocalReadFailure> read_fd_to_end(int fd, std::size_t max_bytes) {
    std::string text;
    char buffer[65536];
    for (;;) {
        // One byte past the limit tells a file of exactly the limit from a larger one.
        const std::size_t room = max_bytes + 1 - text.size();
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{LocalReadFailure{errno, false, false, max_bytes}};
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) return Err{LocalReadFailure{0, true, false, max_bytes}};
    }
}

Result<std::string, LocalReadFailure> read_local_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                      bool regular_only) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the
    // type could be checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) return Err{LocalReadFailure{errno, false, false, max_bytes}};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return Err{LocalReadFailure{error, false, false, max_bytes}};
    }
    if (regular_only && !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Err{LocalReadFailure{0, false, true, max_bytes, S_ISDIR(info.st_mode)}};
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Err{LocalReadFailure{EISDIR, false, false, max_bytes}};
    }
    if (regular_only) {
        // A regular file never blocks; reading it in the usual mode is plain.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    auto text = read_fd_to_end(fd, max_bytes);
    ::close(fd);
    return text;
}

}  // namespace pelox
