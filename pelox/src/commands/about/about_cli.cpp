#include "commands/about/about_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

CommandSpec api_resources_command(VerbDepth depth) {
    auto head = command("api-resources", "List the resource types, their short names and verbs");
    if (depth == VerbDepth::Head) return head;
    return std::move(verb<ApiResourcesArgs>(std::move(head)).spec);
}

CommandSpec version_command(VerbDepth depth) {
    auto head = command("version", "Print the client version, commit and platform");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<Version>(std::move(head));
    c.add({"Version", {data_format_arg().to(&Version::output, data_format_from_word)}});
    return std::move(c.spec);
}

}  // namespace pelox
