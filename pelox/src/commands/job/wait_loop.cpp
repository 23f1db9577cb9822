// Waiting for a build or deployment job: polling with growing intervals,
// phase lines, the deadline, Ctrl-C, and the outcome as an exit code.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <thread>

#include "adapters_lookup.hpp"
#include "cli/durations.hpp"
#include "commands/job/lifecycle.hpp"
#include "convert_products.hpp"
#include "json_access.hpp"
#include "output/clock.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "portal/api_error_convert.hpp"
#include "portal/session_block_on.hpp"
#include "resource_ref.hpp"
#include "runtime.hpp"
#include "text_ascii.hpp"
#include "word_tables.hpp"

namespace pelox {

namespace {

using json = nlohmann::json;
using std::chrono::nanoseconds;
using SteadyClock = std::chrono::steady_clock;

// A wait longer than this is as good as endless; it keeps the deadline
// arithmetic inside the clock's range.
constexpr std::chrono::seconds kLongestDeadline{std::chrono::hours(24 * 365 * 100)};

// Any kind other than Build is spelled "deployment".
const char* job_word(JobKind kind) { return kind == JobKind::Build ? "build" : "deployment"; }

// "build/{metadata.name}" or "deployment/{metadata.name}", "?" without a name.
std::string record_job_text(JobKind kind, const json& record) {
    const auto name = json_path_str(record, "metadata.name");
    return fmt::format("{}/{}", job_word(kind), name ? *name : std::string_view("?"));
}

// Sleeps on the current runtime (Ctrl-C ends it early), or on the thread
// when there is none. Returns false when interrupted.
bool sleep_for(nanoseconds delay) {
    // With a runtime the sleep can end early and returns false when it is cut short; without one
    // it is a plain thread sleep that always reports true.
    if (Runtime* runtime = Runtime::current()) return runtime->sleep(delay) == SleepOutcome::Elapsed;
    std::this_thread::sleep_for(delay);
    return true;
}

WaitOutcome outcome_with_record(WaitOutcomeKind kind, json record) {
    WaitOutcome outcome;
    outcome.kind = kind;
    outcome.record = std::move(record);
    return outcome;
}

WaitOutcome outcome_failed(ApiError error) {
    WaitOutcome outcome;
    outcome.kind = WaitOutcomeKind::Failed;
    outcome.error = std::move(error);
    return outcome;
}

WaitOutcome outcome_interrupted() {
    WaitOutcome outcome;
    outcome.kind = WaitOutcomeKind::Interrupted;
    return outcome;
}

// Unavailable and Transport errors only bring a warning and another poll; every other portal error
// ends the wait as Failed.
bool is_passing_trouble(const ApiError& error) {
    return error.kind == ApiErrorKind::Unavailable || error.kind == ApiErrorKind::Transport;
}

// The facet name and image names that fetched build records are shown with.
struct JobSources {
    std::optional<std::string> facet;
    std::map<std::string, std::string> source_refs;
};

// Only builds with a given facet are resolved. If resolution fails, the given facet text is kept
// and no source refs are added, so the wait goes on rather than failing.
JobSources job_sources(const PortalClient& client, const JobRef& job) {
    JobSources sources{job.facet, {}};
    if (job.kind != JobKind::Build || !job.facet) return sources;
    auto facet = adapters_resolve_facet(client, *job.facet);
    if (!facet.ok()) return sources;
    sources.source_refs = source_ref_ids(facet.value());
    if (const auto name = json_path_str(facet.value(), "name"); name && !name->empty())
        sources.facet = std::string(*name);
    return sources;
}

// The loop of both waits; `label` none: each record's job text.
WaitOutcome run_wait_loop(const PortalClient& client, const WaitSpec& spec, const std::optional<std::string>& label) {
    // The guard lives for the whole loop, including the fetches and sleeps.
    const InterruptGuard guard;
    const JobRef& job = spec.job;
    const JobSources sources = job_sources(client, job);
    // The check follows the facet lookup, so a Ctrl-C pressed during that lookup ends the wait
    // before the first poll.
    if (runtime_interrupted()) return outcome_interrupted();

    // Clamping turns a negative timeout into zero and caps a huge one at kLongestDeadline, so
    // now() plus the timeout stays in range.
    const auto timeout = std::clamp(spec.timeout, std::chrono::seconds(0), kLongestDeadline);
    const SteadyClock::time_point deadline = SteadyClock::now() + timeout;
    nanoseconds interval = spec.intervals.first;
    std::optional<std::string> last_phase;
    std::optional<json> last_record;

    const auto fetch = [&] { return actions_fetch_job(client, job.kind, job.id, sources.facet, sources.source_refs); };
    // Writes a changed phase and tells whether the record ends the wait.
    const auto settled = [&](const json& record) -> std::optional<WaitOutcomeKind> {
        // A record without a string status.phase counts as Pending, which is not terminal.
        const std::string phase = json_status_phase(record, "Pending");
        // last_phase starts empty, so the first record always writes a line; after that, only
        // changes are written.
        if (phase != last_phase) {
            write_stderr_line(fmt::format("{}: {}", label ? *label : record_job_text(job.kind, record), phase));
            last_phase = phase;
        }
        // The wanted phase is checked before the terminal check, so waiting for phase=Failed on a
        // failed job gives Reached, not Ended.
        if (phase == spec.wanted_phase) return WaitOutcomeKind::Reached;
        if (job_phase_is_terminal(phase)) return WaitOutcomeKind::Ended;
        return std::nullopt;
    };

    for (;;) {
        auto fetched = fetch();
        // Interruption is checked after every fetch, so Ctrl-C during a request ends the wait even
        // if that request succeeded.
        if (runtime_interrupted()) return outcome_interrupted();
        if (fetched.ok()) {
            json record = std::move(fetched).value();
            if (const auto kind = settled(record)) return outcome_with_record(*kind, std::move(record));
            // The last record is kept so a timeout can report what was last seen.
            last_record = std::move(record);
        } else if (is_passing_trouble(fetched.error())) {
            write_stderr_line(fmt::format("warning: {}; still waiting", api_error_display(fetched.error())));
        } else {
            return outcome_failed(std::move(fetched).error());
        }

        const SteadyClock::time_point now = SteadyClock::now();
        // The deadline is checked only after a fetch, so even a zero timeout polls once.
        if (now >= deadline) break;
        const nanoseconds left = std::chrono::duration_cast<nanoseconds>(deadline - now);
        // The sleep never passes the deadline: with 3 s left and a 10 s interval it sleeps 3 s.
        if (!sleep_for(std::min(left, interval))) return outcome_interrupted();
        // With the defaults the sleeps run 2 s, 3 s, 4.5 s, 6.75 s, then 10 s from then on;
        // PELOX_WAIT_INTERVAL_MS sets first and longest equal, so the interval stays fixed.
        interval = std::min(poll_interval_grow(interval), spec.intervals.longest);
    }

    if (last_record) return outcome_with_record(WaitOutcomeKind::TimedOut, std::move(*last_record));
    // Every fetch so far met passing trouble: one more try decides, and its
    // record is judged like any other.
    auto fetched = fetch();
    if (runtime_interrupted()) return outcome_interrupted();
    if (!fetched.ok()) return outcome_failed(std::move(fetched).error());
    json record = std::move(fetched).value();
    const auto kind = settled(record);
    // A final record that neither reached the wanted phase nor ended counts as TimedOut.
    return outcome_with_record(kind.value_or(WaitOutcomeKind::TimedOut), std::move(record));
}

// The plural kind word selects the table row that print_records uses for this job kind.
const KindRow& job_row(JobKind kind) { return *find_kind_row(kind == JobKind::Build ? "builds" : "deployments"); }

}  // namespace

std::string job_ref_text(const JobRef& job) { return fmt::format("{}/{}", job_word(job.kind), job.id); }

std::string job_resume_command(const JobRef& job) {
    // When the facet is known, the resume command repeats --facet so a resumed wait shows the same
    // facet and image names.
    if (job.facet) return fmt::format("pelox wait {} --facet {}", job_ref_text(job), *job.facet);
    return fmt::format("pelox wait {}", job_ref_text(job));
}

PollIntervals wait_poll_intervals() {
    const char* text = std::getenv("PELOX_WAIT_INTERVAL_MS");
    if (text == nullptr) return PollIntervals{};
    const auto millis = parse_u64_digits(text);
    // A missing variable or text that parse_u64_digits rejects falls back to 2 s first and 10 s
    // longest.
    if (!millis) return PollIntervals{};
    // The cap keeps the milliseconds-to-nanoseconds conversion inside the nanoseconds range;
    // larger values are cut down to it.
    constexpr std::uint64_t kMaxMillis =
        static_cast<std::uint64_t>(std::numeric_limits<nanoseconds::rep>::max() / 1'000'000);
    const nanoseconds interval = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(*millis, kMaxMillis)));
    return PollIntervals{interval, interval};
}

std::chrono::seconds wait_timeout_of(std::uint64_t seconds) {
    // Seconds beyond the signed range of seconds::rep are capped instead of wrapping negative.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(seconds, kMax)));
}

CliResult<std::optional<std::chrono::seconds>> wait_flag_timeout(const WaitFlags& wait, std::string_view default_text) {
    // Without --wait, --timeout is never parsed, so a bad value there is ignored.
    if (!wait.wait) return std::optional<std::chrono::seconds>();
    const std::uint64_t seconds =
        PELOX_TRY(parse_duration(wait.timeout ? std::string_view(*wait.timeout) : default_text));
    return std::optional<std::chrono::seconds>(wait_timeout_of(seconds));
}

nanoseconds poll_interval_grow(nanoseconds interval) {
    // The product is taken in double: 2 s becomes 3 s, and anything at or past the nanoseconds
    // maximum saturates to nanoseconds::max.
    const double grown = static_cast<double>(interval.count()) * 1.5;
    if (grown >= static_cast<double>(std::numeric_limits<nanoseconds::rep>::max())) return nanoseconds::max();
    return nanoseconds(static_cast<nanoseconds::rep>(grown));
}

std::string json_status_phase(const json& record, std::string_view fallback) {
    const auto phase = json_path_str(record, "status.phase");
    return std::string(phase ? *phase : fallback);
}

WaitOutcome wait_job_loop(const PortalClient& client, const WaitSpec& spec) {
    return run_wait_loop(client, spec, std::nullopt);
}

WaitOutcome wait_deployments_loop(const PortalClient& client, const WaitSpec& spec, const std::string& label) {
    return run_wait_loop(client, spec, label);
}

CliError wait_timed_out_error(std::string_view waited, std::string_view reference, std::string_view phase,
                              std::string_view resume) {
    return cli_error_with_hint(
        cli_error_new(ExitCode::TimedOut, fmt::format("timed out after {}; {} is still {}", waited, reference, phase)),
        fmt::format("the job keeps running; resume with `{}`", resume));
}

CliError wait_interrupted_error(std::string_view reference, std::string_view resume) {
    return cli_error_with_hint(
        cli_error_new(ExitCode::Interrupted, fmt::format("stopped waiting; {} keeps running", reference)),
        fmt::format("resume with `{}`", resume));
}

CliStatus wait_for_job(const PortalClient& client, const WaitSpec& spec, const OutputFormat& format) {
    const std::string reference = job_ref_text(spec.job);
    const std::string resume = job_resume_command(spec.job);
    // An error from session_block_on itself is returned at once; only a completed loop reaches the
    // outcome switch.
    WaitOutcome outcome = PELOX_TRY(session_block_on([&] { return wait_job_loop(client, spec); }));

    const auto print = [&] {
        // The outcome's single record is printed through a one-element span.
        return print_records(job_row(spec.job.kind), std::span(&outcome.record, 1), format, true);
    };
    switch (outcome.kind) {
        case WaitOutcomeKind::Reached: return print();
        case WaitOutcomeKind::Ended:
            PELOX_TRY_VOID(print());
            // Ended prints the record first, then exits with JobFailed naming its phase, or
            // "Failed" when the record has no phase.
            return Err{cli_error_new(ExitCode::JobFailed, fmt::format("{} ended {}", reference,
                                                                      json_status_phase(outcome.record, "Failed")))};
        case WaitOutcomeKind::TimedOut:
            PELOX_TRY_VOID(print());
            // The waited time shown is the configured timeout, formatted by format_age, not the
            // time actually measured; a record without a phase is reported as still Running.
            return Err{wait_timed_out_error(format_age(spec.timeout.count()), reference,
                                            json_status_phase(outcome.record, "Running"), resume)};
        // Interrupted prints no record; there is only the error with the resume hint.
        case WaitOutcomeKind::Interrupted: return Err{wait_interrupted_error(reference, resume)};
        case WaitOutcomeKind::Failed: break;
    }
    // A Failed outcome's portal error is turned into the CLI error and its exit code.
    return Err{cli_error_from_api_error(std::move(outcome.error))};
}

}  // namespace pelox
