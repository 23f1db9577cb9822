// The session of one command: the configuration directory, the configuration
// file as read, the context name, the server override and the verbosity.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
#include "session/atomic_write.hpp"
#include "session/config_file.hpp"

namespace pelox {

struct Session {
    std::filesystem::path config_dir;
    Config config;
    std::optional<std::string> context;  // --context / PELOX_CONTEXT, else current-context
    std::optional<std::string> server;   // --server / PELOX_SERVER when not blank
    std::uint8_t verbose = 0;            // the count of -v
};

// Finds the configuration directory, reads config.yaml and resolves the
// context name and the server override from the global options (blank
// values count as not given; others are kept unchanged, spaces included).
// Reads the environment and the file system; writes nothing.
CliResult<Session> load_session(const std::optional<std::string>& context_option,
                                const std::optional<std::string>& server_option, std::uint8_t verbose);

// The same from the parsed global options.
CliResult<Session> load_session(const Globals& globals);

// The configuration of a directory: config.yaml read by its rules, or the
// default configuration when the file is missing or blank.
ConfigResult<Config> load_config(const std::filesystem::path& config_dir);

// Waits for the lock of config.yaml and reads the file again into the
// session, so that what a verb changes and saves while it holds the returned
// lock is based on the file as it is now, not as it was when the session was
// loaded (another run may have changed it since).
CliResult<FileUpdateLock> lock_and_reload_config(Session& session);

// The server override, else the selected context's server; exit 2 with
// "context '{}' does not exist" or "no server configured" and a hint.
CliResult<std::string> resolve_server(const Session& session);

// The context the session's context name names, or nothing.
const Context* selected_context(const Session& session);

}  // namespace pelox
