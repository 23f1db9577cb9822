// The `wait` verb: checks and converts its arguments, opens the session and
// the client, and hands the wait to wait_for_job.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "cli/durations.hpp"
#include "commands/job/lifecycle.hpp"
#include "kinds_table.hpp"
#include "portal/session_client.hpp"
#include "program/verbs.hpp"
#include "resource_ref.hpp"
#include "session/session.hpp"
#include "text_ascii.hpp"

namespace pelox {

namespace {

// These are the only phases --for accepts; the comparison is exact and case-sensitive.
constexpr std::array<std::string_view, 4> kWaitablePhases{"Running", "Succeeded", "Failed", "Aborted"};

// No --for gives "Succeeded"; "phase=Failed" gives "Failed"; both "Failed" without the prefix and
// "phase=failed" are usage errors.
CliResult<std::string> wanted_phase(const std::optional<std::string>& condition) {
    if (!condition) return std::string("Succeeded");
    constexpr std::string_view kPrefix = "phase=";
    const std::string_view text = *condition;
    if (text.starts_with(kPrefix)) {
        const std::string_view phase = text.substr(kPrefix.size());
        if (std::find(kWaitablePhases.begin(), kWaitablePhases.end(), phase) != kWaitablePhases.end()) {
            return std::string(phase);
        }
    }
    return Err{cli_error_usage(fmt::format("--for '{}': use phase=Running, Succeeded, Failed or Aborted", text))};
}

}  // namespace

CliStatus run_wait(const Cli& cli, const WaitArgs& args) {
    const OutputFormat format = PELOX_TRY(parse_output_format(args.output));

    // The reference is split at its first slash: "build/1187" gives the word "build" and the id
    // text "1187".
    const auto slash = args.reference.find('/');
    if (slash == std::string::npos) {
        return Err{cli_error_usage(fmt::format("'{}': expected build/<id> or deployment/<id>", args.reference))};
    }
    const std::string word = args.reference.substr(0, slash);
    const std::string id_text = args.reference.substr(slash + 1);

    const KindRow* row = find_kind_row(word);
    // An unknown word is mapped to Environment, so it meets the same usage error as a known kind
    // without jobs.
    const KindId kind = row != nullptr ? row->kind->id : KindId::Environment;
    if (kind != KindId::Build && kind != KindId::Deployment) {
        return Err{cli_error_usage(fmt::format("cannot wait for '{}': only builds and deployments have jobs", word))};
    }
    const bool is_build = kind == KindId::Build;

    const auto id = parse_u64_digits(id_text);
    if (!id) return Err{cli_error_usage(fmt::format("'{}' is not an id", id_text))};

    std::string phase = PELOX_TRY(wanted_phase(args.condition));
    // The default timeout is 30m for builds and 15m for deployments, parsed by parse_duration like
    // a value the user typed.
    const std::uint64_t timeout = PELOX_TRY(parse_duration(args.timeout.value_or(is_build ? "30m" : "15m")));

    // All arguments are checked before the session loads, so usage errors come out before any
    // session or portal work.
    const Session session = PELOX_TRY(load_session(cli.globals));
    const PortalClient client = PELOX_TRY(session_client(session));

    WaitSpec spec;
    spec.timeout = wait_timeout_of(timeout);
    spec.intervals = wait_poll_intervals();
    spec.wanted_phase = std::move(phase);
    // --facet is carried into the JobRef, where it shapes the resume hint and lets build records
    // be shown with facet and image names.
    spec.job = JobRef{is_build ? JobKind::Build : JobKind::Deployment, *id, args.facet};
    return wait_for_job(client, spec, format);
}

}  // namespace pelox
