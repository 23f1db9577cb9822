/*
 * Holds the exit-code table with the meanings the command reference prints, and the constructors
 * that commands use to build a CliError with its code and an optional hint.
 */
#include "cli/cli_error.hpp"

#include <iterator>

namespace pelox {

namespace {
// Rows are in ascending code order, as exit_code_table promises its callers, so a new ExitCode
// needs its row here at the matching place.
const ExitCodeInfo kExitCodes[] = {
    {ExitCode::Success, "Success", "Success (`diff`: no changes)"},
    {ExitCode::Unexpected, "Unexpected", "Unexpected error (`diff`: changes found)"},
    {ExitCode::Usage, "Usage", "Usage error or invalid manifest (detected client-side)"},
    {ExitCode::NotFound, "NotFound", "Not found"},
    {ExitCode::Conflict, "Conflict", "Conflict (already exists, concurrent change, version guard)"},
    {ExitCode::Denied, "Denied", "Not authenticated or not allowed"},
    {ExitCode::TimedOut, "TimedOut", "`--wait` / `wait` timed out (the job keeps running)"},
    {ExitCode::JobFailed, "JobFailed", "Job ended `Failed` or `Aborted`"},
    {ExitCode::Rejected, "Rejected", "Rejected by portal validation"},
    {ExitCode::Unavailable, "Unavailable", "Portal unavailable (network, TLS, 5xx)"},
    {ExitCode::Interrupted, "Interrupted", "Interrupted (Ctrl-C while waiting; the job keeps running)"},
};
}  // namespace

const ExitCodeInfo* exit_code_table(std::size_t* count) {
    *count = std::size(kExitCodes);
    return kExitCodes;
}

CliError cli_error_new(ExitCode exit_code, std::string message) {
    // A new error has no hint; an empty message makes the process fail silently with the code
    // alone.
    return CliError{std::move(message), std::nullopt, exit_code};
}

CliError cli_error_usage(std::string message) { return cli_error_new(ExitCode::Usage, std::move(message)); }

CliError cli_error_with_hint(CliError error, std::string hint) {
    error.hint = std::move(hint);
    return error;
}

}  // namespace pelox
