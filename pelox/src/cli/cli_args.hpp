// The parsed command line: the global options and one record per verb, sub-verb
// and shared flag group. Filled once by the command-line parser and read-only
// afterwards. Texts are kept exactly as typed; the verbs interpret them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelox {

// ---- Typed choices checked by the parser itself ----

// The -o choice of `version`, `config get-contexts`, `config view`, `auth whoami`.
enum class DataFormat { Json, Yaml };

// The shell of `completion`.
enum class CompletionShell { Bash, Elvish, Fish, PowerShell, Zsh };

// ---- Global options ----

struct Globals {
    std::optional<std::string> context{};  // --context, else PELOX_CONTEXT (blank counts as unset)
    std::optional<std::string> server{};   // --server, else PELOX_SERVER (blank counts as unset)
    std::uint8_t verbose = 0;            // number of -v, saturating at 255
    bool server_from_flag = false;       // `server` came from --server itself, not PELOX_SERVER
    bool operator==(const Globals&) const = default;
};

// ---- Flag groups shared by several verbs ----

struct ActionFlags {
    std::optional<std::string> output{};  // -o, --output
    bool yes = false;                   // -y, --yes
    bool operator==(const ActionFlags&) const = default;
};

struct WaitFlags {
    bool wait = false;                   // --wait
    std::optional<std::string> timeout{};  // --timeout DURATION
    bool operator==(const WaitFlags&) const = default;
};

struct BuildFlags {
    std::vector<std::string> branch{};    // --branch (repeatable)
    std::vector<std::string> platform{};  // --platform (repeatable)
    bool allow_unpushed = false;        // --allow-unpushed
    bool operator==(const BuildFlags&) const = default;
};

struct OrderFlags {
    bool approve_order = false;            // --approve-order
    std::optional<std::string> max_price{};  // --max-price AMOUNT/PERIOD
    bool operator==(const OrderFlags&) const = default;
};

// Where a secret lives. The parser lets any combination through; the verbs
// apply the one-scope rule.
struct SecretScopeFlags {
    std::optional<std::string> environment{};  // -e, --environment
    std::optional<std::string> facet{};        // --facet
    bool account = false;                    // --account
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

struct CreateFacetFlags {
    std::vector<std::string> platforms{};     // --platform (repeatable)
    std::optional<std::string> helm_chart{};  // --helm-chart REPO#PATH
    std::optional<std::string> dry_run{};     // --dry-run MODE
    OrderFlags order_flags{};
    std::optional<std::string> output{};  // -o, --output
    bool yes = false;                   // -y, --yes
    bool operator==(const CreateFacetFlags&) const = default;
};

// ---- Object and action verbs ----

struct GetArgs {
    std::string resource{};
    std::vector<std::string> names{};
    std::optional<std::string> output{};
    std::optional<std::string> environment{};
    bool all_environments = false;
    std::optional<std::string> facet{};
    bool account = false;
    bool reveal = false;
    bool operator==(const GetArgs&) const = default;
};

struct DescribeArgs {
    std::string resource{};
    std::optional<std::string> name{};
    std::optional<std::string> facet{};
    std::optional<std::string> environment{};
    bool account = false;
    bool operator==(const DescribeArgs&) const = default;
};

struct BuildArgs {
    std::string facet{};
    BuildFlags build_flags{};
    WaitFlags wait_flags{};
    ActionFlags action_flags{};
    bool operator==(const BuildArgs&) const = default;
};

struct ReleaseArgs {
    std::string facet{};
    std::string build{};  // --build
    ActionFlags action_flags{};
    bool operator==(const ReleaseArgs&) const = default;
};

struct DeployArgs {
    std::string facet{};
    std::string release{};  // --release
    std::string target{};   // --to
    WaitFlags wait_flags{};
    ActionFlags action_flags{};
    bool operator==(const DeployArgs&) const = default;
};

struct WaitArgs {
    std::string reference{};
    std::optional<std::string> condition{};  // --for
    std::optional<std::string> timeout{};    // --timeout
    std::optional<std::string> facet{};      // --facet
    std::optional<std::string> output{};     // -o, --output
    bool operator==(const WaitArgs&) const = default;
};

// ---- Secret and manifest verbs ----

struct RotateArgs {
    std::string resource{};
    std::string name{};
    SecretScopeFlags scope_flags{};
    SecretSources sources{};
    std::vector<std::string> remove_key{};          // --remove-key (repeatable)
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
    std::string target{};                    // --to FACET/TARGET
    std::optional<std::string> k8s_name{};   // --name
    std::optional<std::string> env{};        // --env WIRING
    std::optional<std::string> mount{};      // --mount PATH
    std::vector<std::string> values{};       // --values PATH=REF (repeatable)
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

struct ApplyArgs {
    std::vector<std::string> files{};  // -f, --filename (repeatable)
    bool yes = false;
    OrderFlags order_flags{};
    bool operator==(const ApplyArgs&) const = default;
};

struct DiffArgs {
    std::vector<std::string> files{};  // -f, --filename (repeatable)
    bool operator==(const DiffArgs&) const = default;
};

// ---- create ----

struct CreateBuildArgs {
    std::string facet{};  // --facet
    BuildFlags build_flags{};
    WaitFlags wait_flags{};
    ActionFlags action_flags{};
    bool operator==(const CreateBuildArgs&) const = default;
};

struct CreateReleaseArgs {
    std::string facet{};  // --facet
    std::string build{};  // --build
    ActionFlags action_flags{};
    bool operator==(const CreateReleaseArgs&) const = default;
};

struct CreateDeploymentArgs {
    std::string facet{};    // --facet
    std::string release{};  // --release
    std::string target{};   // --to
    WaitFlags wait_flags{};
    ActionFlags action_flags{};
    bool operator==(const CreateDeploymentArgs&) const = default;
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
    std::string server{};                             // --server (the registry host)
    std::optional<std::string> username{};            // --username
    std::optional<std::string> password_from_env{};   // --password-from-env VAR
    bool password_from_stdin = false;               // --password-from-stdin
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
using CreateSecretCommands =
    std::variant<CreateK8sSecret, CreatePasswordSecret, CreateTokenSecret, CreateRegistryArgs>;

struct CreateDockerFacetArgs {
    std::string name{};
    std::vector<std::string> images{};       // --image NAME=REPO[#PATH] (at least one)
    std::vector<std::string> dockerfiles{};  // --dockerfile NAME=FILE
    CreateFacetFlags facet_flags{};
    bool operator==(const CreateDockerFacetArgs&) const = default;
};

struct CreateSvelteKitFacetArgs {
    std::string name{};
    std::vector<std::string> apps{};      // --app NAME=REPO[#PATH] (at least one)
    std::optional<std::string> exposed{};  // --exposed APP
    std::vector<std::string> adapters{};  // --adapter NAME=ADAPTER
    CreateFacetFlags facet_flags{};
    bool operator==(const CreateSvelteKitFacetArgs&) const = default;
};

struct CreateWordPressFacetArgs {
    std::string name{};
    std::string subdomain{};               // --subdomain
    bool wait = false;                   // --wait
    std::optional<std::string> timeout{};  // --timeout DURATION
    CreateFacetFlags facet_flags{};
    bool operator==(const CreateWordPressFacetArgs&) const = default;
};

// Sub-verbs of `create facet`, in declared order.
using CreateFacetCommands =
    std::variant<CreateDockerFacetArgs, CreateSvelteKitFacetArgs, CreateWordPressFacetArgs>;

// Any other word after `create`: the remaining words, unparsed.
struct CreateOther {
    std::vector<std::string> words{};
    bool operator==(const CreateOther&) const = default;
};

// Sub-verbs of `create`, in declared order.
using CreateCommands = std::variant<CreateBuildArgs, CreateReleaseArgs, CreateDeploymentArgs,
                                    CreateSecretCommands, CreateFacetCommands, CreateOther>;

// ---- Utility verbs ----

struct ApiResourcesArgs {
    bool operator==(const ApiResourcesArgs&) const = default;
};

struct Completion {
    CompletionShell shell = CompletionShell::Bash;
    bool operator==(const Completion&) const = default;
};

struct ReferenceArgs {
    bool operator==(const ReferenceArgs&) const = default;
};

struct Version {
    std::optional<DataFormat> output{};
    bool operator==(const Version&) const = default;
};

// ---- config ----

struct SetContext {
    std::string name{};
    std::optional<std::string> environment{};  // --environment (no short form)
    bool protected_ = false;                 // --protected
    bool unprotected = false;                // --unprotected (hidden); the later of the two wins
    std::optional<bool> allow_orders{};        // --allow-orders true|false
    bool use_it = false;                     // --use
    bool operator==(const SetContext&) const = default;
};

struct UseContext {
    std::string name{};
    bool operator==(const UseContext&) const = default;
};

struct GetContexts {
    std::optional<DataFormat> output{};
    bool operator==(const GetContexts&) const = default;
};

struct ConfigCurrentContext {
    bool operator==(const ConfigCurrentContext&) const = default;
};

struct View {
    std::optional<DataFormat> output{};
    bool operator==(const View&) const = default;
};

struct DeleteContext {
    std::string name{};
    bool operator==(const DeleteContext&) const = default;
};

// Sub-verbs of `config`, in declared order.
using ConfigCommands =
    std::variant<SetContext, UseContext, GetContexts, ConfigCurrentContext, View, DeleteContext>;

// ---- auth ----

struct Login {
    bool with_token = false;  // --with-token (required, so always true)
    bool operator==(const Login&) const = default;
};

struct AuthLogout {
    bool operator==(const AuthLogout&) const = default;
};

struct Whoami {
    std::optional<DataFormat> output{};
    bool operator==(const Whoami&) const = default;
};

struct AuthStatus {
    bool operator==(const AuthStatus&) const = default;
};

struct AuthToken {
    bool operator==(const AuthToken&) const = default;
};

// Sub-verbs of `auth`, in declared order.
using AuthCommands = std::variant<Login, AuthLogout, Whoami, AuthStatus, AuthToken>;

// ---- The whole command line ----

// One alternative per verb, in the order of the verb list.
using Commands = std::variant<GetArgs, DescribeArgs, BuildArgs, ReleaseArgs, DeployArgs, CreateCommands,
                              RotateArgs, DeleteArgs, BindArgs, UnbindArgs, AuditArgs, ApplyArgs, DiffArgs,
                              WaitArgs, ApiResourcesArgs, Completion, ReferenceArgs, Version, ConfigCommands,
                              AuthCommands>;

struct Cli {
    Globals globals{};
    Commands command{};
    bool operator==(const Cli&) const = default;
};

// The command-line word of a choice ("json", "powershell", ...).
const char* data_format_word(DataFormat format);
const char* completion_shell_word(CompletionShell shell);

// The choice of a word the parser has checked.
DataFormat data_format_from_word(const std::string& word);
CompletionShell completion_shell_from_word(const std::string& word);

}  // namespace pelox
