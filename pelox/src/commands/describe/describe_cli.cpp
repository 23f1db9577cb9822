/*
 * Declares `describe` as a single verb. Head depth stops at its name and help; full depth binds
 * two positionals and three scope flags to DescribeArgs. The optional NAME is used by run_describe
 * only when RESOURCE is not given as type/name.
 */
#include "commands/describe/describe_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

CommandSpec describe_command(VerbDepth depth) {
    auto head = command("describe", "Show an object in detail, with its related objects");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<DescribeArgs>(std::move(head));
    c.add({"DescribeArgs",
           {
               arg_positional("RESOURCE", true).with_help("Resource type, or type/name").to(&DescribeArgs::resource),
               arg_positional("NAME", false).to(&DescribeArgs::name),
               arg_value("facet", "FACET")
                   .with_help("The facet of a target, build, release or deployment, or of a secret")
                   .to(&DescribeArgs::facet),
               arg_value("environment", "ENVIRONMENT")
                   .with_short('e')
                   .with_help("The IAM environment of a secret")
                   .to(&DescribeArgs::environment),
               arg_switch("account").with_help("A secret in the account scope").to(&DescribeArgs::account),
           }});
    return std::move(c.spec);
}

}  // namespace pelox
