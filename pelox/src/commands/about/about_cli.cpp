#include "commands/about/about_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

CommandSpec api_resources_command() {
    return verb<ApiResourcesArgs>(command("api-resources", "List the resource types, their short names and verbs"))
        .spec;
}

CommandSpec version_command() {
    auto c = verb<Version>(command("version", "Print the client version, commit and platform"));
    c.add({"Version", {data_format_arg().to(&Version::output, data_format_from_word)}});
    return std::move(c.spec);
}

}  // namespace pelox
