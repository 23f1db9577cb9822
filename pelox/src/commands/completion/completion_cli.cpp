#include "commands/completion/completion_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

CommandSpec completion_command() {
    auto c =
        verb<Completion>(command("completion", "Print a shell completion script: bash, zsh, fish, powershell or elvish",
                                 "Example: pelox completion bash > /etc/bash_completion.d/pelox"));
    c.add({"Completion",
           {arg_positional("SHELL", true)
                .with_choices({"bash", "elvish", "fish", "powershell", "zsh"})
                .to(&Completion::shell, completion_shell_from_word)}});
    return std::move(c.spec);
}

CommandSpec reference_command() {
    auto c = verb<ReferenceArgs>(command("__reference", "Print the command reference as Markdown (docs/reference.md)"));
    c.spec.hidden = true;
    return std::move(c.spec);
}

}  // namespace pelox
