// The `completion` verb: a shell completion script on standard output.
#include <fmt/format.h>

#include "cli/cli_tree.hpp"
#include "cli/completion/completion.hpp"
#include "output/console.hpp"
#include "program/verbs.hpp"

namespace pelox {

CliStatus run_completion(const Cli&, const Completion& args) {
    const CommandSpec root = cli_command();
    auto written = write_stdout_all(completion_script(args.shell, root));
    if (!written)
        return Err{cli_error_new(ExitCode::Unexpected,
                                 fmt::format("cannot write the completion script: {}", written.error()))};
    return {};
}

}  // namespace pelox
