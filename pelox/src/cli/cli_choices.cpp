/*
 * Turns the parser's checked choices into words and back. Each from-word function compares against
 * the same word functions, so both directions always use one spelling per choice.
 */
#include "cli/cli_choices.hpp"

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

DataFormat data_format_from_word(const std::string& word) {
    // Any word other than "yaml" yields Json; data_format_arg limits the typed word to json or
    // yaml before this runs.
    return word == data_format_word(DataFormat::Yaml) ? DataFormat::Yaml : DataFormat::Json;
}

CompletionShell completion_shell_from_word(const std::string& word) {
    for (auto shell : {CompletionShell::Bash, CompletionShell::Elvish, CompletionShell::Fish,
                       CompletionShell::PowerShell, CompletionShell::Zsh})
        if (word == completion_shell_word(shell)) return shell;
    // A word that matches no shell falls back to Bash.
    return CompletionShell::Bash;
}

}  // namespace pelox
