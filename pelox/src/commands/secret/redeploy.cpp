/*
 * Deploys again the targets that run an older version of a rotated secret and can wait for them.
 * redeploy_bound_targets drops targets that never deployed, asks once through redeploy_approved,
 * and creates one deployment per target in order with that target's current release. With a
 * timeout it then hands each deployment to wait_one in turn. wait_one reports each outcome and
 * records failures and timeouts in a pending error shared across the loop, so every deployment is
 * waited for before that error is returned.
 */
#include "commands/secret/redeploy.hpp"

#include <fmt/format.h>

#include <chrono>

#include "commands/job/lifecycle.hpp"
#include "json_access.hpp"
#include "output/clock.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on_ops.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;

struct CreatedDeployment {
    std::uint64_t id = 0;
    // Points into the caller's to_redeploy vector, which must stay unchanged while the deployments
    // are waited for.
    const BoundTargetRow* row = nullptr;
};

// Asks once, unless --yes; false when the answer is not yes.
CliResult<bool> redeploy_approved(const RotateArgs& args, const std::vector<BoundTargetRow>& rows) {
    if (args.action_flags.yes) return true;
    // Callers pass only rows that carry a release, so front().release is set in the single-target
    // question.
    const std::string question = rows.size() == 1
                                     ? fmt::format("Redeploy {}/{} with release {}?", rows.front().facet,
                                                   rows.front().target, *rows.front().release)
                                     : fmt::format("Redeploy {} targets with their current releases?", rows.size());
    write_stderr(terminal_text(question) + " [y/N] ");
    const std::string answer = PELOX_TRY(read_stdin_line());
    const std::string_view trimmed = trim_unicode(answer);
    // Only "y", "Y" and "yes" after trimming approve; "YES", an empty line or anything else
    // declines.
    return trimmed == "y" || trimmed == "Y" || trimmed == "yes";
}

// Waits for one deployment; the pending error is replaced or kept as the
// outcome asks, and an interrupt or a portal error ends at once.
CliStatus wait_one(const PortalClient& client, const CreatedDeployment& created, std::chrono::seconds timeout,
                   std::optional<CliError>& pending) {
    const BoundTargetRow& row = *created.row;
    const JobRef job{JobKind::Deployment, created.id, row.facet};
    const std::string reference = job_ref_text(job);
    const std::string resume = fmt::format("pelox wait {} --facet {}", reference, row.facet);
    const WaitSpec spec{timeout, wait_poll_intervals(), "Succeeded", job};
    // The time shown on success is measured here, around the wait loop.
    const auto started = std::chrono::steady_clock::now();
    WaitOutcome outcome = PELOX_TRY(session_block_on([&] { return wait_deployments_loop(client, spec, reference); }));
    switch (outcome.kind) {
        case WaitOutcomeKind::Reached: {
            const auto took =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
            write_stderr_line(fmt::format("{} Succeeded ({}): {}/{} runs the new version", reference,
                                          format_age(took.count()), row.facet, row.target));
            return {};
        }
        case WaitOutcomeKind::Ended: {
            const std::string phase = json_status_phase(outcome.record, "Failed");
            write_stderr_line(fmt::format("{} ended {}", reference, phase));
            // A failed deployment replaces whatever was pending, earlier timeouts included, and
            // the caller goes on with the next deployment.
            pending = cli_error_new(ExitCode::JobFailed,
                                    fmt::format("{} to {}/{} ended {}", reference, row.facet, row.target, phase));
            return {};
        }
        case WaitOutcomeKind::TimedOut: {
            const std::string phase = json_status_phase(outcome.record, "Running");
            const std::string waited = format_age(timeout.count());
            write_stderr_line(fmt::format("{} is still {} after {}", reference, phase, waited));
            // A timeout is kept only when nothing is pending: after a timeout, a failure and a
            // second timeout the verb ends with the failure, and with only timeouts the first one
            // is returned.
            if (!pending) {
                pending = wait_timed_out_error(waited, reference, phase, resume);
            }
            return {};
        }
        // An interrupt stops at once, without waiting for the remaining deployments, and names the
        // command that resumes this wait.
        case WaitOutcomeKind::Interrupted: return Err{wait_interrupted_error(reference, resume)};
        case WaitOutcomeKind::Failed: break;
    }
    // Only the Failed case reaches here; its portal error becomes the verb's error.
    return Err{cli_error_from_api_error(std::move(outcome.error))};
}

}  // namespace

CliStatus redeploy_bound_targets(const PortalClient& client, const RotateArgs& args,
                                 const std::vector<BoundTargetRow>& rows, const std::string& version,
                                 std::optional<std::chrono::seconds> wait_timeout) {
    std::vector<BoundTargetRow> to_redeploy;
    for (const auto& row : rows) {
        if (row.release) {
            to_redeploy.push_back(row);
        } else {
            // Such a target is only reported, not deployed.
            write_stderr_line(fmt::format("{}/{} has no succeeded deployment yet; its first deploy delivers {}.",
                                          row.facet, row.target, version));
        }
    }
    if (to_redeploy.empty()) return {};
    write_stderr_line(fmt::format("Bound targets: {}.", fmt::join(rotate_bound_target_lines(to_redeploy), ", ")));
    // On a no, nothing is deployed and the roll-out commands are printed instead.
    if (!PELOX_TRY(redeploy_approved(args, to_redeploy))) {
        write_stderr("Not redeployed.\n");
        print_rollout_hint(to_redeploy);
        return {};
    }

    std::vector<CreatedDeployment> created;
    for (const auto& row : to_redeploy) {
        auto deployed = PELOX_TRY(session_block_on_deploy(client, row.facet, *row.release, row.target));
        const auto id = json_metadata_id(deployed);
        // Deployments created before this point stay created; only the remaining ones are not.
        if (!id) return Err{cli_error_new(ExitCode::Unexpected, "the created deployment has no id")};
        write_stderr_line(fmt::format("deployment/{} created ({} to {}/{})", *id, *row.release, row.facet, row.target));
        created.push_back({*id, &row});
    }
    if (!wait_timeout) return {};

    std::optional<CliError> pending;
    // Each deployment gets the full timeout and they are waited for one after another, so three
    // deployments with a 15m timeout can wait about 45 minutes in all.
    for (const auto& deployment : created) PELOX_TRY_VOID(wait_one(client, deployment, *wait_timeout, pending));
    if (pending) return Err{std::move(*pending)};
    return {};
}

}  // namespace pelox
