// Moving a facet from source to a running target: the build, release and
// deploy commands, and the wait for a build or deployment job with its poll
// intervals and outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "actions.hpp"
#include "api_error.hpp"
#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
#include "output/printers.hpp"
#include "portal_client.hpp"

namespace pelox {

// ---- waiting for a job ----

// The job waited for. Its text is "build/{id}" or "deployment/{id}".
struct JobRef {
    JobKind kind = JobKind::Build;
    std::uint64_t id = 0;
    std::optional<std::string> facet;  // --facet, or the created record's metadata.facet
};

std::string job_ref_text(const JobRef& job);

// "pelox wait {ref}", or "pelox wait {ref} --facet {facet}".
std::string job_resume_command(const JobRef& job);

struct PollIntervals {
    std::chrono::nanoseconds first{std::chrono::seconds(2)};
    std::chrono::nanoseconds longest{std::chrono::seconds(10)};
};

struct WaitSpec {
    std::chrono::seconds timeout{0};
    PollIntervals intervals{};
    std::string wanted_phase = "Succeeded";  // a job phase word
    JobRef job{};
};

enum class WaitOutcomeKind : std::uint8_t {
    Reached,      // record: the job in the wanted phase
    Ended,        // record: the job in another terminal phase
    TimedOut,     // record: the last job record seen
    Interrupted,  // Ctrl-C
    Failed,       // error: a portal error that ended the wait
};

struct WaitOutcome {
    WaitOutcomeKind kind = WaitOutcomeKind::Failed;
    nlohmann::json record;  // Reached, Ended, TimedOut
    ApiError error;         // Failed
};

// Both intervals PELOX_WAIT_INTERVAL_MS milliseconds when that is an unsigned
// decimal number (optional "+"); otherwise 2 s first and 10 s longest.
PollIntervals wait_poll_intervals();

// The timeout of a wait from parse_duration's seconds (bounded to the clock's
// range).
std::chrono::seconds wait_timeout_of(std::uint64_t seconds);

// With --wait, the timeout of the wait: parse_duration of --timeout, else of
// `default_text`; none without --wait (--timeout is then not read). Read
// before any work, so that a bad duration stops the command first.
CliResult<std::optional<std::chrono::seconds>> wait_flag_timeout(const WaitFlags& wait, std::string_view default_text);

// The interval times 1.5.
std::chrono::nanoseconds poll_interval_grow(std::chrono::nanoseconds interval);

// The record's status.phase when it is a string, else `fallback`.
std::string json_status_phase(const nlohmann::json& record, std::string_view fallback);

// Polls the job until it reaches the wanted phase, ends in another terminal
// phase, the timeout passes or Ctrl-C is pressed. Phase changes are written
// to standard error as "{label}: {phase}", passing portal trouble as
// "warning: {}; still waiting". Runs on the current runtime (call it inside
// session_block_on); Ctrl-C is watched while it runs and ends it with
// Interrupted. The label of wait_job_loop is the job text of each record.
WaitOutcome wait_job_loop(const PortalClient& client, const WaitSpec& spec);
WaitOutcome wait_deployments_loop(const PortalClient& client, const WaitSpec& spec, const std::string& label);

// "timed out after {waited}; {reference} is still {phase}" (exit 6) with
// the hint "the job keeps running; resume with `{resume}`".
CliError wait_timed_out_error(std::string_view waited, std::string_view reference, std::string_view phase,
                              std::string_view resume);

// "stopped waiting; {reference} keeps running" (exit 130) with the hint
// "resume with `{resume}`".
CliError wait_interrupted_error(std::string_view reference, std::string_view resume);

// Waits for the job on a fresh runtime and prints its final record (except
// after Ctrl-C). Exit 0 reached, 7 ended otherwise, 6 timed out (with the
// resume hint), 130 interrupted, or the exit code of a portal error.
CliStatus wait_for_job(const PortalClient& client, const WaitSpec& spec, const OutputFormat& format);

// ---- build, release and deploy ----

// The kind of record an action created.
enum class ActionKind : std::uint8_t { Build = 0, Deployment = 1, Release = 2 };

// metadata.name of a created record, or "?".
std::string created_record_name(const nlohmann::json& record);

// With a wait timeout (--wait), waits for a created build or deployment
// (exit 1 "the created record has no id" without a numeric metadata.id);
// otherwise prints the record.
CliStatus create_action_and_wait(const PortalClient& client, ActionKind kind, const nlohmann::json& record,
                                 const OutputFormat& format, std::optional<std::chrono::seconds> wait_timeout,
                                 const std::string& wanted_phase);

// `build` and `create build`.
CliStatus cmd_build(const Cli& cli, const std::string& facet, const BuildFlags& build, const WaitFlags& wait,
                    const ActionFlags& action);

// `release` and `create release`.
CliStatus cmd_release(const Cli& cli, const std::string& facet, const std::string& build, const ActionFlags& action);

// `deploy` and `create deployment`.
CliStatus cmd_deploy(const Cli& cli, const std::string& facet, const std::string& release, const std::string& target,
                     const WaitFlags& wait, const ActionFlags& action);

}  // namespace pelox
