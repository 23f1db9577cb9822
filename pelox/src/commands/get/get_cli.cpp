/*
 * Declares the `get` verb: its name, summary and examples, and, at full depth, its positionals and
 * flags, each bound to a GetArgs member. A head-depth call returns only the name, summary and
 * examples.
 */
#include "commands/get/get_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

CommandSpec get_command(VerbDepth depth) {
    auto head = command("get", "List objects, or fetch them by name",
                        "Examples: pelox get facets · pelox get vm -e prod -o wide · pelox get build shop-api@latest · "
                        "pelox get targets --facet shop-api · pelox get all");
    // Returning here skips verb<GetArgs>, so a head spec has no arguments and no GetArgs binding.
    if (depth == VerbDepth::Head) return head;
    auto c = verb<GetArgs>(std::move(head));
    // RESOURCE comes first and NAMES follows it, with the flags after them. Each entry's .to()
    // names the GetArgs member that receives its value.
    c.add({"GetArgs",
           {
               arg_positional("RESOURCE", true)
                   .with_help("Resource type (see `pelox api-resources`), a category (all, infra, apps), or type/name")
                   .to(&GetArgs::resource),
               arg_positional("NAMES", false, true)
                   .with_help(
                       "Names: slug (vm-17), id (1187), name (shop-api), facet/name, facet@version or facet@latest")
                   .to(&GetArgs::names),
               output_arg("Output: table, wide, json, yaml, name, jsonpath=<expr>").to(&GetArgs::output),
               arg_value("environment", "ENVIRONMENT")
                   .with_short('e')
                   .with_help("IAM environment (slug) for contracts, where it defaults to the context's environment, "
                              "and the environment scope of secrets")
                   .to(&GetArgs::environment),
               arg_switch("all-environments")
                   .with_short('A')
                   .with_help("All environments, ignoring the context's default")
                   .to(&GetArgs::all_environments),
               arg_value("facet", "FACET")
                   .with_help("The facet of targets, builds, releases and deployments (without it, every facet), and "
                              "the facet scope of secrets")
                   .to(&GetArgs::facet),
               arg_switch("account").with_help("Secrets in the account scope only").to(&GetArgs::account),
               arg_switch("reveal")
                   .with_help("Also print the value of one secret (needs api:vault:reveal; recorded in the secret's "
                              "audit log)")
                   .to(&GetArgs::reveal),
           }});
    // The spec is moved out of c, which is not used afterwards.
    return std::move(c.spec);
}

}  // namespace pelox
