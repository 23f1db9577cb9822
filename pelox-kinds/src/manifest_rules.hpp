// The rules a decoded manifest object must pass before it is planned. Each
// check passes or gives one message that begins with the document prefix
// ("{label}, document {n}").
#pragma once

#include <string>
#include <string_view>

#include "manifest_records.hpp"
#include "result.hpp"

namespace pelox {

using RuleCheck = Result<void, std::string>;

// Facet: the sections allowed by `spec.type` and the per-type rules.
RuleCheck facet_rules(std::string_view prefix, const FacetSpec& spec);
// Facet: `spec.version`, when given, is major.minor.patch.
RuleCheck facet_version_rule(std::string_view prefix, const FacetSpec& spec);

// Secret, before its spec is decoded: one scope at most.
RuleCheck secret_scope_rule(std::string_view prefix, const Metadata& metadata);
// Secret: sources by type, format, reveal policy and rotation.
RuleCheck secret_rules(std::string_view prefix, const SecretSpec& spec);

// Target, before its spec is decoded: metadata.facet is given and not blank.
RuleCheck target_facet_rule(std::string_view prefix, const Metadata& metadata);
// Target: `spec.release`, when given, is a Helm release name.
RuleCheck target_release_rule(std::string_view prefix, const TargetSpec& spec);
// Target: every binding of `spec.secrets`, in list order.
RuleCheck target_binding_rules(std::string_view prefix, const TargetSpec& spec);

// The problem with a Helm release name, without prefix; passes for a name of
// at most 53 bytes of "a"-"z", "0"-"9" and "-", not starting or ending with "-".
RuleCheck helm_release_name_rule(std::string_view name);

}  // namespace pelox
