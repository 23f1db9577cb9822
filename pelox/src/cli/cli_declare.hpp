// What the declarations of the commands share: the command and argument
// builders and the binding of a record to the program's command value.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "cli/cli_args.hpp"
#include "cli/cli_binding.hpp"
#include "cli/cli_model.hpp"

namespace pelox {

// A command; the example, when given, follows the about text in the long help.
CommandSpec command(std::string name, std::string about, std::optional<std::string> example = std::nullopt);

// A command whose arguments fill a `Rec`, run as that record.
template <class Rec>
CommandDef<Rec> verb(CommandSpec spec) {
    return CommandDef<Rec>(std::move(spec), [](Rec&& record) { return Commands(std::move(record)); });
}

// A command whose arguments fill a `Rec`, run as `Form{record}`.
template <class Form, class Rec>
CommandDef<Rec> verb_as(CommandSpec spec) {
    return CommandDef<Rec>(std::move(spec), [](Rec&& record) { return Commands(Form{std::move(record)}); });
}

// A parent command whose sub-verb must be given; alone it shows its help.
CommandSpec parent_command(std::string name, std::string about, std::optional<std::string> example = std::nullopt);

// -o/--output OUTPUT; the verbs check the format.
ArgSpec output_arg(std::optional<std::string> help);
// -o/--output json|yaml, checked by the parser.
ArgSpec data_format_arg();
// -y/--yes.
ArgSpec yes_arg(std::string help);

}  // namespace pelox
