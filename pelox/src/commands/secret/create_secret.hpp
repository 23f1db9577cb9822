// `create secret`: the create body of key-value, password and token secrets,
// the shared creation step (scope on the portal, confirmation, POST, report)
// that the docker-registry form ends in too, and the one showing of a value
// that the portal generated.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
#include "output/printers.hpp"
#include "secret_scope.hpp"

namespace pelox {

// `create secret k8s|password|token`; `type_word` is "K8S_SECRET",
// "PASSWORD" or "TOKEN". All arguments and values are read before the
// configuration.
CliStatus cmd_create_secret(const Cli& cli, const std::string& type_word, const CreateSecretArgs& args);

// Loads the session, asks in a protected context ("Create secret {} in {}"),
// makes the client, resolves the scope on the portal, adds "scope" and
// "environmentId"/"contractId" to the body, POSTs the body, reports "secret/{} created in
// {} ({})" on standard error and prints the answer (show_once_notice).
CliStatus secrets_create(const Globals& globals, const std::string& name, nlohmann::json body, const SecretScope& scope,
                         bool yes, const OutputFormat& format, bool generated);

// Prints the answer of a create or rotate request. When values were
// generated and the answer carries its one-time "value": the ShowOnce
// notice on standard error, then the revealed record (YAML in place of a
// table or name lines). Otherwise the answer as a Secret record in the format.
CliStatus show_once_notice(const nlohmann::json& answer, const OutputFormat& format, bool generated);

}  // namespace pelox
