// The typed choices that the parser checks itself, and their words.
#pragma once

#include <string>

namespace pelox {

// The -o choice of `version`, `config get-contexts`, `config view`, `auth whoami`.
enum class DataFormat { Json, Yaml };

// The shell of `completion`.
enum class CompletionShell { Bash, Elvish, Fish, PowerShell, Zsh };

// The command-line word of a choice ("json", "powershell", ...).
const char* data_format_word(DataFormat format);
const char* completion_shell_word(CompletionShell shell);

// The choice of a word the parser has checked.
DataFormat data_format_from_word(const std::string& word);
CompletionShell completion_shell_from_word(const std::string& word);

}  // namespace pelox
