// Reading local files and standard input with a bound on their size, so that
// /dev/zero, an endless pipe or a huge file ends in an error instead of
// exhausting memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "result.hpp"

namespace pelox {

// What the program reads that a person wrote by hand: the configuration and
// credentials files, and a token or an answer typed on standard input.
inline constexpr std::size_t kSmallFileMaxBytes = std::size_t{1} << 20;

struct LocalReadFailure {
    int error_number = 0;      // the system's error (errno), or 0 for the two cases below
    bool too_large = false;    // more than the allowed bytes
    bool not_regular = false;  // a regular file was required
    std::size_t max_bytes = 0;
    bool directory = false;  // with not_regular: what was found is a directory
};

// The reason of a failure as text: the system's error as `system_text` words
// it, "it is larger than {} MiB" (or KiB, or bytes) or "it is not a regular
// file".
std::string local_read_reason(const LocalReadFailure& failure, std::string (*system_text)(int));
std::string local_read_reason(const LocalReadFailure& failure);  // the system's error by strerror

// All bytes of the file, at most `max_bytes`. With `regular_only`, anything
// but a regular file (after symbolic links) is refused without reading it; a
// FIFO is then never waited on, not even by the open.
Result<std::string, LocalReadFailure> read_local_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                      bool regular_only);

// All bytes that can be read from the descriptor until its end, at most `max_bytes`.
Result<std::string, LocalReadFailure> read_fd_to_end(int fd, std::size_t max_bytes);

}  // namespace pelox
