// The hidden `__reference` verb: the Markdown command reference on standard output.
#include <fmt/format.h>

#include "cli/cli_tree.hpp"
#include "cli/reference.hpp"
#include "output/console.hpp"
#include "program/verbs.hpp"

namespace pelox {

CliStatus run_reference(const Cli&) {
    const CommandSpec root = cli_command();
    auto written = write_stdout_all(reference_markdown(root));
    if (!written)
        return Err{cli_error_new(ExitCode::Unexpected,
                                 fmt::format("cannot write the command reference: {}", written.error()))};
    return {};
}

}  // namespace pelox
