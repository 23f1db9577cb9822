// The `diff` verb: what `apply` would do, on standard output; exit 1 without
// a message when anything would change. Sends only the reads and price
// quotes of planning.
#include "commands/apply/apply_listing.hpp"
#include "commands/apply/apply_prepare.hpp"
#include "output/console.hpp"
#include "program/verbs.hpp"

namespace pelox {

CliStatus run_diff(const Cli& cli, const DiffArgs& args) {
    const PreparedPlan prepared = PELOX_TRY(apply_prepare_plan(cli, args.files));
    write_stdout(plan_listing_text(prepared.plan, cli.globals.verbose > 0));
    if (plan_has_changes(prepared.plan)) return Err{cli_error_new(ExitCode::Unexpected, "")};
    return {};
}

}  // namespace pelox
