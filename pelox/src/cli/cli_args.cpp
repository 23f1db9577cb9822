/*
 * Maps the data format and completion shell choices to the words typed on the command line; each
 * switch names every enumerator, and the trailing return covers only values outside them.
 */
#include "cli/cli_args.hpp"

namespace pelox {

const char* data_format_word(DataFormat format) {
    switch (format) {
        case DataFormat::Json: return "json";
        case DataFormat::Yaml: return "yaml";
    }
    return "json";
}

const char* completion_shell_word(CompletionShell shell) {
    switch (shell) {
        case CompletionShell::Bash: return "bash";
        case CompletionShell::Elvish: return "elvish";
        case CompletionShell::Fish: return "fish";
        case CompletionShell::PowerShell: return "powershell";
        case CompletionShell::Zsh: return "zsh";
    }
    return "bash";
}

}  // namespace pelox
