#include "program.hpp"

#include <fmt/format.h>

#include "cli.hpp"
#include "console.hpp"
#include "dispatch.hpp"
#include "terminal_text.hpp"

namespace pelox {

int report_command_result(const CliStatus& status) {
    if (status.ok()) return exit_status(ExitCode::Success);
    const CliError& error = status.error();
    if (!error.message.empty()) {
        // Messages quote portal and user text: shown with visible escapes.
        std::string text = fmt::format("error: {}\n", terminal_text(error.message));
        if (error.hint) text += fmt::format("hint: {}\n", terminal_text(*error.hint));
        write_stderr(text);
    }
    return exit_status(error.exit_code);
}

int pelox_main(const std::vector<std::string>& args) {
    auto cli = parse_cli(args, process_env());
    if (!cli) {
        const ParseExit& exit = cli.error();
        if (!exit.out.empty()) write_stdout(exit.out);
        if (!exit.err.empty()) write_stderr(exit.err);
        return exit_status(exit.exit_code);
    }
    return report_command_result(run(*cli));
}

}  // namespace pelox
