#include "session/session.hpp"

#include <fmt/format.h>

#include "cli/unicode_text.hpp"
#include "platform/known_folders.hpp"
#include "product.hpp"
#include "session/atomic_write.hpp"
#include "session/config_error_convert.hpp"

namespace pelox {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> unless_blank(const std::optional<std::string>& option) {
    if (!option || is_blank(*option)) return std::nullopt;
    return option;
}

}  // namespace

ConfigResult<Config> load_config(const fs::path& config_dir) {
    fs::path path = config_path(config_dir);
    auto text = PELOX_TRY(read_file_if_exists(path));
    if (!text || is_blank(*text)) return config_default();
    auto config = parse_config_yaml(*text);
    if (!config.ok()) return Err{config_error_invalid(path.string(), std::move(config).error())};
    if (auto kind_error = config_kind_error(*config)) return Err{config_error_invalid(path.string(), *kind_error)};
    return std::move(config).value();
}

CliResult<FileUpdateLock> lock_and_reload_config(Session& session) {
    FileUpdateLock lock = PELOX_TRY(map_config_error(lock_file_for_update(config_path(session.config_dir))));
    session.config = PELOX_TRY(map_config_error(load_config(session.config_dir)));
    return lock;
}

CliResult<Session> load_session(const std::optional<std::string>& context_option,
                                const std::optional<std::string>& server_option, std::uint8_t verbose) {
    Session session;
    session.config_dir = PELOX_TRY(map_config_error(find_config_dir()));
    session.config = PELOX_TRY(map_config_error(load_config(session.config_dir)));
    session.context = unless_blank(context_option);
    if (!session.context) session.context = session.config.current_context;
    session.server = unless_blank(server_option);
    session.verbose = verbose;
    return session;
}

CliResult<Session> load_session(const Globals& globals) {
    return load_session(globals.context, globals.server, globals.verbose);
}

CliResult<std::string> resolve_server(const Session& session) {
    if (session.server) return *session.server;
    if (const Context* context = selected_context(session)) return context->server;
    if (session.context)
        return Err{cli_error_with_hint(cli_error_usage(fmt::format("context '{}' does not exist", *session.context)),
                                       "list them with `pelox config get-contexts`")};
    return Err{cli_error_with_hint(
        cli_error_usage("no server configured"),
        fmt::format("log in with `pelox auth login --server {} --with-token`, or set PELOX_SERVER", kDefaultServer))};
}

const Context* selected_context(const Session& session) {
    if (!session.context) return nullptr;
    return find_context(session.config.contexts, *session.context);
}

}  // namespace pelox
