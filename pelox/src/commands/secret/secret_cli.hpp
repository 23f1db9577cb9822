// The Key Vault secret commands (`create secret`, `rotate`, `delete`, `bind`, `unbind`, `audit`).
// Their argument records, the declarations that fill them, and the run
// functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/cli_model.hpp"
#include "cli/shared_flags.hpp"

namespace pelox {

struct Cli;

// Where a secret lives. The parser lets any combination through; the verbs
// apply the one-scope rule.
struct SecretScopeFlags {
    std::optional<std::string> environment{};  // -e, --environment
    std::optional<std::string> facet{};        // --facet
    bool account = false;                      // --account
    bool operator==(const SecretScopeFlags&) const = default;
};

// Where new key values come from.
struct SecretSources {
    std::vector<std::string> from_file{};     // --from-file KEY=PATH (repeatable)
    std::vector<std::string> from_env{};      // --from-env KEY=VAR (repeatable)
    std::optional<std::string> from_stdin{};  // --from-stdin [KEY]; bare flag gives "value"
    std::vector<std::string> generate{};      // --generate [KEY] (repeatable); bare flag gives "value"
    std::optional<std::uint32_t> length{};    // --length N
    bool operator==(const SecretSources&) const = default;
};

struct SecretPolicyFlags {
    std::optional<std::string> reveal_policy{};  // --reveal-policy
    std::optional<std::string> rotation{};       // --rotation
    bool operator==(const SecretPolicyFlags&) const = default;
};

// Arguments of `create secret k8s`, `password` and `token`.
struct CreateSecretArgs {
    std::string name{};
    SecretScopeFlags scope_flags{};
    SecretSources sources{};
    SecretPolicyFlags policy_flags{};
    ActionFlags action_flags{};
    bool operator==(const CreateSecretArgs&) const = default;
};

// Arguments of `create secret docker-registry`. `server` is the registry host,
// never the portal server (that one stays in Globals).
struct CreateRegistryArgs {
    std::string name{};
    SecretScopeFlags scope_flags{};
    std::string server{};                            // --server (the registry host)
    std::optional<std::string> username{};           // --username
    std::optional<std::string> password_from_env{};  // --password-from-env VAR
    bool password_from_stdin = false;                // --password-from-stdin
    SecretPolicyFlags policy_flags{};
    ActionFlags action_flags{};
    bool operator==(const CreateRegistryArgs&) const = default;
};

// The three one-record secret forms, told apart by type.
struct CreateK8sSecret {
    CreateSecretArgs args{};
    bool operator==(const CreateK8sSecret&) const = default;
};

struct CreatePasswordSecret {
    CreateSecretArgs args{};
    bool operator==(const CreatePasswordSecret&) const = default;
};

struct CreateTokenSecret {
    CreateSecretArgs args{};
    bool operator==(const CreateTokenSecret&) const = default;
};

// Sub-verbs of `create secret`, in declared order.
using CreateSecretCommands = std::variant<CreateK8sSecret, CreatePasswordSecret, CreateTokenSecret, CreateRegistryArgs>;

struct RotateArgs {
    std::string resource{};
    std::string name{};
    SecretScopeFlags scope_flags{};
    SecretSources sources{};
    std::vector<std::string> remove_key{};           // --remove-key (repeatable)
    std::optional<std::uint32_t> restore_version{};  // --restore-version N
    bool if_changed = false;
    bool dry_run = false;
    bool redeploy = false;
    WaitFlags wait_flags{};
    ActionFlags action_flags{};
    bool operator==(const RotateArgs&) const = default;
};

struct DeleteArgs {
    std::string resource{};
    std::string name{};
    SecretScopeFlags scope_flags{};
    bool unbind = false;
    bool yes = false;
    bool operator==(const DeleteArgs&) const = default;
};

struct BindArgs {
    std::string resource{};
    std::string name{};
    SecretScopeFlags scope_flags{};
    std::string target{};                   // --to FACET/TARGET
    std::optional<std::string> k8s_name{};  // --name
    std::optional<std::string> env{};       // --env WIRING
    std::optional<std::string> mount{};     // --mount PATH
    std::vector<std::string> values{};      // --values PATH=REF (repeatable)
    bool plaintext_in_helm = false;
    ActionFlags action_flags{};
    bool operator==(const BindArgs&) const = default;
};

struct UnbindArgs {
    std::string resource{};
    std::string name{};
    SecretScopeFlags scope_flags{};
    std::string target{};                   // --from FACET/TARGET
    std::optional<std::string> k8s_name{};  // --name
    bool yes = false;
    bool operator==(const UnbindArgs&) const = default;
};

struct AuditArgs {
    std::string resource{};
    std::string name{};
    SecretScopeFlags scope_flags{};
    std::optional<std::string> since{};   // --since DURATION
    std::optional<std::string> output{};  // -o, --output
    bool operator==(const AuditArgs&) const = default;
};

// The declarations: each argument bound to its record member.
CommandSpec create_secret_command();
CommandSpec rotate_command(VerbDepth depth);
CommandSpec delete_command(VerbDepth depth);
CommandSpec bind_command(VerbDepth depth);
CommandSpec unbind_command(VerbDepth depth);
CommandSpec audit_command(VerbDepth depth);

CliStatus run_rotate(const Cli& cli, const RotateArgs& args);
CliStatus run_delete(const Cli& cli, const DeleteArgs& args);
CliStatus run_bind(const Cli& cli, const BindArgs& args);
CliStatus run_unbind(const Cli& cli, const UnbindArgs& args);
CliStatus run_audit(const Cli& cli, const AuditArgs& args);

}  // namespace pelox
