#include "program/program.hpp"

#include <fmt/format.h>

#include "cli/cli.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "program/dispatch.hpp"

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

namespace {

// A command whose output was lost (a full disk) must not report success: a
// script capturing it would take the missing text for the answer. A command
// that failed on its own keeps its own error.
int with_stdout_check(int exit_code, bool own_error_reported) {
    auto lost = stdout_write_error();
    if (!lost || own_error_reported) return exit_code;
    write_stderr(fmt::format("error: cannot write to standard output: {}\n", *lost));
    return 1;
}

int run_program(const std::vector<std::string>& args) {
    auto cli = parse_cli(args, process_env());
    if (!cli) {
        const ParseExit& exit = cli.error();
        if (!exit.out.empty()) write_stdout(exit.out);
        if (!exit.err.empty()) write_stderr(exit.err);
        return with_stdout_check(exit_status(exit.exit_code), exit.exit_code != ExitCode::Success);
    }
    const CliStatus status = run(*cli);
    const bool own_error = !status.ok() && !status.error().message.empty();
    return with_stdout_check(report_command_result(status), own_error);
}

}  // namespace

int pelox_main(const std::vector<std::string>& args) {
    // The last resort: whatever escaped a command is reported, never an abort.
    try {
        return run_program(args);
    } catch (const std::exception& e) {
        write_stderr(fmt::format("error: internal error: {}\n", e.what()));
    } catch (...) {
        write_stderr("error: internal error: unknown exception\n");
    }
    return 1;
}

}  // namespace pelox
