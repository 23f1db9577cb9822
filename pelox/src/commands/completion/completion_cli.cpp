/*
 * Declares the `completion` verb, with one required SHELL positional limited to five shell names,
 * and the hidden `__reference` verb, which takes no arguments. At Head depth each returns only its
 * name and help.
 */
#include "commands/completion/completion_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

CommandSpec completion_command(VerbDepth depth) {
    auto head = command("completion", "Print a shell completion script: bash, zsh, fish, powershell or elvish",
                        "Example: pelox completion bash > /etc/bash_completion.d/pelox");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<Completion>(std::move(head));
    // The parser checks the word against the choices before completion_shell_from_word converts it
    // into Completion::shell.
    c.add({"Completion",
           {arg_positional("SHELL", true)
                .with_choices({"bash", "elvish", "fish", "powershell", "zsh"})
                .to(&Completion::shell, completion_shell_from_word)}});
    return std::move(c.spec);
}

CommandSpec reference_command(VerbDepth depth) {
    auto head = command("__reference", "Print the command reference as Markdown (docs/reference.md)");
    // Hidden is set before the depth check, so the Head spec is hidden too.
    head.hidden = true;
    if (depth == VerbDepth::Head) return head;
    return std::move(verb<ReferenceArgs>(std::move(head)).spec);
}

}  // namespace pelox
