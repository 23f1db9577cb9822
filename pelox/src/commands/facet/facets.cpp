// `create facet`: plan the Facet object (the portal quotes it), show the
// order, stop for --dry-run server, pass the order gates and the protected
// context's question, send the order, find the created facet and, for a
// WordPress site with --wait, follow its provisioning.
#include "commands/facet/facets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <thread>

#include "commands/job/lifecycle.hpp"
#include "json_access.hpp"
#include "kinds_table.hpp"
#include "output/clock.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "plan_execute.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on.hpp"
#include "portal/session_block_on_ops.hpp"
#include "portal/session_client.hpp"
#include "portal_request.hpp"
#include "resource_ref.hpp"
#include "session/session.hpp"
#include "text_ascii.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;
using std::chrono::nanoseconds;

// Compares char by char after ascii_lower on both sides, so "running" and "RUNNING" both match
// "Running". Strings of different lengths never match.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Converts the timeout without overflow. Any count at or above the largest whole-second count that
// nanoseconds can hold becomes nanoseconds::max(), so a huge --timeout turns into an effectively
// endless wait instead of wrapping.
nanoseconds saturating_nanoseconds(std::chrono::seconds value) {
    constexpr auto kMaxSeconds = std::chrono::duration_cast<std::chrono::seconds>(nanoseconds::max());
    return value >= kMaxSeconds ? nanoseconds::max() : std::chrono::duration_cast<nanoseconds>(value);
}

// Stops at nanoseconds::max() instead of overflowing; the caller caps the result again at
// intervals.longest.
nanoseconds doubled(nanoseconds interval) {
    return interval > nanoseconds::max() / 2 ? nanoseconds::max() : interval * 2;
}

// Clamps the seconds count to int64 for format_age.
std::int64_t age_seconds(std::chrono::seconds value) {
    return value.count() > std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                                    : static_cast<std::int64_t>(value.count());
}

// Polls the facet's contract until its serviceStatus is Running (success) or
// Error (exit 7), or the timeout has passed (exit 6). The main thread sleeps
// between polls; a failed poll ends the wait at once.
CliStatus wait_for_provisioning(const PortalClient& client, const std::string& name, const json& facet,
                                std::chrono::seconds timeout) {
    // The contract is polled by the facet's metadata id. Without an id there is no path to ask, so
    // the wait fails as Unexpected before any request is made.
    const auto id = json_metadata_id(facet);
    if (!id) return Err{cli_error_new(ExitCode::Unexpected, "the facet has no id")};
    const std::string path = fmt::format("/user-api/contracts/{}", *id);

    const PollIntervals intervals = wait_poll_intervals();
    const nanoseconds limit = saturating_nanoseconds(timeout);
    const auto start = std::chrono::steady_clock::now();
    nanoseconds interval = intervals.first;
    std::string previous;
    for (;;) {
        // Each poll blocks on the session. PELOX_TRY returns a failed request at once, so a
        // network or portal error is not retried.
        const json answer = PELOX_TRY(session_block_on([&] { return portal_get_json(client, path); }));
        const auto read = json_path_str(answer, "serviceStatus");
        const std::string state(read ? *read : std::string_view());
        // An empty state reads "pending", in the progress lines and the timeout alike.
        const std::string shown = state.empty() ? std::string("pending") : state;
        // A progress line is written only on a change of state. Since previous starts empty, a
        // first poll with no serviceStatus prints nothing.
        if (state != previous) {
            write_stderr_line(fmt::format("facet/{}: {}", name, shown));
            previous = state;
        }
        // Running and Error are checked before the deadline, so a poll that lands after the limit
        // still reports its final outcome.
        if (equals_ascii_ignoring_case(state, "Running")) return {};
        if (equals_ascii_ignoring_case(state, "Error")) {
            return Err{cli_error_with_hint(
                cli_error_new(ExitCode::JobFailed, fmt::format("facet/{} could not be provisioned", name)),
                "see the facet in the portal: it can retry the provisioning")};
        }
        // Elapsed time is measured after the poll, so the request's own duration counts against
        // the timeout.
        const nanoseconds elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= limit) {
            return Err{cli_error_with_hint(
                cli_error_new(ExitCode::TimedOut, fmt::format("facet/{} is still {} after {}", name, shown,
                                                              format_age(age_seconds(timeout)))),
                fmt::format("provisioning keeps running: pelox get facet {}", name))};
        }
        // Sleeps at most the time left, so the last poll lands near the deadline. Example with a 5
        // s limit and a 4 s interval: poll at 0, sleep 4; poll at 4, sleep min(8, 1) = 1; poll at
        // 5, then TimedOut unless that poll ended the wait.
        std::this_thread::sleep_for(std::min(interval, limit - elapsed));
        interval = std::min(doubled(interval), intervals.longest);
    }
}

}  // namespace

// Uses the console prompt. The three-argument overload lets the order question be answered some
// other way.
CliStatus cmd_create_facet(const Globals& globals, const CreateFacetCommands& command) {
    return cmd_create_facet(globals, command, console_order_prompt());
}

CliStatus cmd_create_facet(const Globals& globals, const CreateFacetCommands& command, const OrderPrompt& prompt) {
    // The flags are checked before the session is loaded, so usage errors need no configuration.
    const FacetRequest request = PELOX_TRY(facet_request_of(command));
    const std::string& name = request.object.name;

    const Session session = PELOX_TRY(load_session(globals));
    const PortalClient client = PELOX_TRY(session_client(session));

    const PlanGroup group = PELOX_TRY(session_block_on_plan(client, request.object));
    // A plan group without an order means there is nothing to create, which is reported as the
    // facet already existing (Conflict).
    if (!group.order) {
        return Err{cli_error_with_hint(cli_error_new(ExitCode::Conflict, fmt::format("facet {} already exists", name)),
                                       fmt::format("pelox describe facet {}", name))};
    }
    const PlanOrder& order = *group.order;
    // Prints the group key, then the first change's detail, or nothing after the colon when there
    // are no changes.
    write_stderr_line(
        fmt::format("{}: {}", group.key, group.changes.empty() ? std::string() : group.changes.front().detail));

    // A server dry run stops once the portal has quoted the order, so nothing is ordered. Any
    // other mode is a usage error.
    if (request.flags.dry_run) {
        if (*request.flags.dry_run != "server") {
            return Err{cli_error_usage(fmt::format("--dry-run is server, not '{}'", *request.flags.dry_run))};
        }
        write_stderr_line(
            fmt::format("(dry run: nothing was ordered; quote {} expires in a few minutes)", order.quote_id));
        return {};
    }

    // The approval gates run before the protected context's question, and both run before anything
    // is sent. Either one can end the command with its own code.
    PELOX_TRY_VOID(apply_approve_orders(session, request.flags.order_flags, {&order}, prompt));
    PELOX_TRY_VOID(confirm_protected_context(session, request.flags.yes, fmt::format("Order {}", order.label)));

    // From here on the order may have reached the portal: every failure says so.
    const PlanStepOutcome sent = PELOX_TRY(
        session_block_on([&] { return plan_execute_step(client, group, globals.verbose >= 1, write_stderr_lines); }));
    // The step ran but the portal refused or failed. The API error keeps its code, and the hint
    // warns against ordering twice.
    if (!sent.status.ok()) {
        return Err{cli_error_with_hint(
            cli_error_from_api_error(sent.status.error()),
            fmt::format("check with `pelox get facet {}` before running it again: the order may have gone through",
                        name))};
    }

    const KindRow& row = *find_kind_row("facets");
    auto ref = parse_resource_ref(name);
    if (!ref.ok()) return Err{cli_error_usage(ref.error())};
    // The facet is looked up again by name through the facets kind row with default scope. The
    // printed uid and the -o output therefore come from the portal's record, not from the request.
    const json facet = PELOX_TRY(session_block_on_resolve(client, row, ref.value(), ScopeOptions{}));

    const auto uid = json_path_str(facet, "metadata.uid");
    write_stderr_line(fmt::format("facet/{} ordered and created ({})", name, uid ? *uid : std::string_view("?")));

    // request.wait is set only for WordPress with --wait. Printing follows the wait, so -o output
    // appears only once provisioning reaches Running.
    if (request.wait) PELOX_TRY_VOID(wait_for_provisioning(client, name, facet, *request.wait));
    if (request.format) PELOX_TRY_VOID(print_records(row, std::span(&facet, 1), *request.format, true));
    return {};
}

}  // namespace pelox
