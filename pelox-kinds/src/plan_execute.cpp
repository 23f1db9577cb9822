#include "plan_execute.hpp"

#include <fmt/format.h>

#include "json_access.hpp"
#include "json_reader.hpp"
#include "kinds_errors.hpp"
#include "portal_request.hpp"

namespace pelox {

namespace {

std::string replace_created(const std::string& path, std::uint64_t id) {
    const std::string text = std::to_string(id);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = path.find(kCreatedPlaceholder, from)) != std::string::npos;) {
        out.append(path, from, at - from);
        out += text;
        from = at + kCreatedPlaceholder.size();
    }
    out.append(path, from, std::string::npos);
    return out;
}

}  // namespace

PlanStepOutcome plan_execute_step(const PortalClient& client, const PlanGroup& group, bool verbose,
                                  const PlanCallEcho& echo) {
    PlanStepOutcome outcome;
    std::optional<std::uint64_t> created;
    for (const PlanChange& change : group.changes) {
        for (std::size_t i = 0; i < change.calls.size(); ++i) {
            const PlanCall& call = change.calls[i];
            std::vector<HttpHeader> headers;
            if (group.order && i == 0 && change.label.empty()) {
                headers.push_back(HttpHeader{"X-Quote-Id", group.order->quote_id});
                headers.push_back(HttpHeader{"Idempotency-Key", group.order->idempotency_key});
            }
            if (verbose && echo) echo(fmt::format("  {} {}\n", call.method, call.path));
            std::string path = call.path;
            if (path.find(kCreatedPlaceholder) != std::string::npos) {
                if (!created) {
                    outcome.status = Err{
                        api_error_other("the portal did not return the id of what it created", client.request_id())};
                    return outcome;
                }
                path = replace_created(path, *created);
            }
            auto answer = portal_send(client, call.method, path, &call.body, headers);
            if (!answer.ok()) {
                outcome.status = Err{std::move(answer).error()};
                return outcome;
            }
            if (const auto parsed = parse_json_document(answer.value()); parsed.ok()) {
                if (const auto id = json_object_id(parsed.value())) created = id;
            }
            ++outcome.applied;
        }
    }
    return outcome;
}

}  // namespace pelox
