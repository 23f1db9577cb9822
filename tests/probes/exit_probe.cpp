// Test helper: ends like pelox does after a failed command, with the error
// given on its command line: CODE MESSAGE [HINT].
#include <csignal>
#include <cstdlib>
#include <string>

#include "cli/cli_error.hpp"
#include "program/program.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 3) return 100;
    auto code = static_cast<pelox::ExitCode>(std::atoi(argv[1]));
    pelox::CliError error = pelox::cli_error_new(code, argv[2]);
    if (argc > 3) error = pelox::cli_error_with_hint(std::move(error), argv[3]);
    return pelox::report_command_result(pelox::Err{std::move(error)});
}
