// The failure of a command and the program's exit codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "result.hpp"

namespace pelox {

enum class ExitCode : std::uint8_t {
    Success = 0,
    Unexpected = 1,
    Usage = 2,
    NotFound = 3,
    Conflict = 4,
    Denied = 5,
    TimedOut = 6,
    JobFailed = 7,
    Rejected = 8,
    Unavailable = 9,
    Interrupted = 130,
};

struct ExitCodeInfo {
    ExitCode code;
    const char* name;
    const char* meaning;  // as the command reference prints it
};

// All exit codes in ascending order, with their documented meanings.
const ExitCodeInfo* exit_code_table(std::size_t* count);

// The number the process exits with.
constexpr int exit_status(ExitCode code) { return static_cast<int>(code); }

struct CliError {
    std::string message;  // empty: fail silently with the code
    std::optional<std::string> hint;
    ExitCode exit_code = ExitCode::Unexpected;
};

template <class T>
using CliResult = Result<T, CliError>;
using CliStatus = Result<void, CliError>;

CliError cli_error_new(ExitCode exit_code, std::string message);
CliError cli_error_usage(std::string message);
CliError cli_error_with_hint(CliError error, std::string hint);

}  // namespace pelox
