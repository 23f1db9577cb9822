#include "commands/apply/apply_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

namespace {

ArgSpec files_arg() {
    return arg_append("filename", "FILE")
        .with_short('f')
        .with_value_hint(ValueHint::FilePath)
        .with_help("Manifest file, directory or - for stdin (repeatable)");
}

}  // namespace

CommandSpec apply_command(VerbDepth depth) {
    auto head =
        command("apply", "Create or update environments, Docker facets and targets to match manifests; never deletes",
                "Example: pelox apply -f nortavel.yaml (without -f: ./nortavel.yaml or ./.nortavel/)");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<ApplyArgs>(std::move(head));
    c.add({"ApplyArgs",
           {files_arg().to(&ApplyArgs::files),
            yes_arg("Do not ask before applying in a protected context. It never approves an order")
                .to(&ApplyArgs::yes)}});
    c.add(&ApplyArgs::order_flags, order_flags());
    return std::move(c.spec);
}

CommandSpec diff_command(VerbDepth depth) {
    auto head =
        command("diff", "Show what apply would change; -v adds the portal calls. Exit 0: no changes, 1: changes");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<DiffArgs>(std::move(head));
    c.add({"DiffArgs", {files_arg().to(&DiffArgs::files)}});
    return std::move(c.spec);
}

}  // namespace pelox
