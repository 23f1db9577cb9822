/*
 * Declares three flag groups that several commands share, as ArgGroup values. Each argument is
 * bound straight to one field of ActionFlags, WaitFlags or OrderFlags through .to(&Record::field),
 * and each group is named after its record. Each call builds a new group.
 */
#include "cli/shared_flags.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

ArgGroup<ActionFlags> action_flags() {
    return {"ActionFlags",
            {
                output_arg("Output of the created (or, with --wait, finished) record: table, wide, json, yaml, "
                           "name, jsonpath=<expr>")
                    .to(&ActionFlags::output),
                yes_arg("Do not ask before acting in a protected context").to(&ActionFlags::yes),
            }};
}

// The exit codes and default timeouts named here are help text only: this group declares the two
// arguments and applies none of them.
ArgGroup<WaitFlags> wait_flags() {
    return {
        "WaitFlags",
        {
            arg_switch("wait")
                .with_help("Wait until the job finishes: exit 0 when it succeeded, 7 when it failed, 6 on timeout")
                .to(&WaitFlags::wait),
            arg_value("timeout", "DURATION")
                .with_help("How long --wait waits (30m for builds, 15m for deployments); the job keeps running after")
                .to(&WaitFlags::timeout),
        }};
}

// --max-price is kept as an unparsed string in OrderFlags::max_price. The AMOUNT/PERIOD form is
// only described in the help.
ArgGroup<OrderFlags> order_flags() {
    return {"OrderFlags",
            {
                arg_switch("approve-order")
                    .with_help("Approve ordering the facets this command creates, at the price the portal "
                               "quotes. Without a terminal nothing is ordered without it; --yes never orders")
                    .to(&OrderFlags::approve_order),
                arg_value("max-price", "AMOUNT/PERIOD")
                    .with_help("Refuse an order whose quoted recurring price is higher, such as 50/month or "
                               "50EUR/month")
                    .to(&OrderFlags::max_price),
            }};
}

}  // namespace pelox
