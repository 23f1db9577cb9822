// What the secret commands show: the record of a revealed value, the records
// and table of a secret's audit log, the one-line summary of how a binding
// reaches the pods, and the test of which bindings belong to a secret. Pure
// functions of JSON values; none of them fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelox {

// The Secret kind object of the portal record, with the revealed value as a
// top-level `data` object (a KEY_VALUE secret whose value is one JSON object)
// or `value` text (anything else), and `status.revealedVersion` set to the
// record's currentVersion when it has one.
nlohmann::json print_reveal_result(const nlohmann::json& secret_record, const std::string& value);

// Seconds from the RFC 3339 instant to `now` (seconds since the epoch),
// negative for a future instant; none when the text does not parse.
std::optional<std::int64_t> timestamp_age_seconds(std::string_view timestamp, std::int64_t now);

// The printed record of one audit entry: occurredAt (RFC 3339, left out when
// unreadable), action, version, principal, principalType, sourceIp,
// deployment (deploymentId) and job (jobId), each only when present and not
// null. With a --since limit (seconds), nothing for an entry without a
// readable time or older than the limit.
std::optional<nlohmann::json> audit_entry_record(const nlohmann::json& entry, std::optional<std::uint64_t> since,
                                                 std::int64_t now);

// The table of audit records: AGE, ACTION, VERSION, PRINCIPAL, TYPE,
// SOURCE-IP, DEPLOYMENT; ages against `now`.
std::string print_recent_access_table(std::span<const nlohmann::json> records, std::int64_t now);

// How a binding reaches the pods: "envFrom", "env A=k,B=l", "mounted at /p",
// "image pull secret", joined by ", "; "not wired into pods" when none.
std::string binding_summary_text(const nlohmann::json& binding);

// Which bindings of a target belong to a secret: by id when one is known
// (the name is then ignored), else by name; and, when given, under the
// binding (Kubernetes Secret) name.
struct BindingSelector {
    std::optional<std::uint64_t> secret_id;
    std::string secret_name;
    std::optional<std::string> binding_name;
};

bool binding_matches_secret(const BindingSelector& selector, const nlohmann::json& binding);

}  // namespace pelox
