// Conversion of parser matches into the typed records of cli_args.hpp.
#include <fmt/format.h>

#include "cli.hpp"
#include "cli_tree.hpp"

namespace pelox {

namespace {

// Reads the values of one command level by argument id.
class LevelReader {
public:
    // Holds a reference to one level of the matches, so the reader must not outlive the ArgMatches
    // it reads. Ids are the parser's argument ids, not the flag spellings.
    explicit LevelReader(const CommandMatches& level) : level_(level) {}

    // For a required argument. When the id is absent or has no value, it returns an empty string
    // and records the id, keeping only the first one missing. checked() later turns that record
    // into a usage error.
    std::string text(const std::string& id) {
        const ArgMatch* m = find(id);
        if (!m || m->values.empty()) {
            if (!missing_) missing_ = id;
            return {};
        }
        return m->values.front();
    }
    // Takes the first value only. An absent id is not recorded as missing, unlike text().
    std::optional<std::string> optional_text(const std::string& id) const {
        const ArgMatch* m = find(id);
        if (!m || m->values.empty()) return std::nullopt;
        return m->values.front();
    }
    // Returns every value in the order the parser stored them, and an empty list when the id never
    // matched.
    std::vector<std::string> list(const std::string& id) const {
        const ArgMatch* m = find(id);
        return m ? m->values : std::vector<std::string>{};
    }
    // A switch counts as set when it occurred at least once. An id that has a match with zero
    // occurrences still reads as false.
    bool flag(const std::string& id) const {
        const ArgMatch* m = find(id);
        return m && m->occurrences > 0;
    }
    std::optional<std::uint32_t> u32(const std::string& id) const {
        auto t = optional_text(id);
        if (!t) return std::nullopt;
        return static_cast<std::uint32_t>(std::stoull(*t));  // checked by the parser: plain decimal in range
    }
    // Any value other than the exact word true reads as false: for example, "false" gives false.
    // An absent id stays nullopt, so the caller can tell "not given" apart from false.
    std::optional<bool> boolean(const std::string& id) const {
        auto t = optional_text(id);
        if (!t) return std::nullopt;
        return *t == "true";
    }
    // Only "yaml" selects YAML, and every other value selects JSON. An absent id gives nullopt,
    // which leaves the choice of format to the command.
    std::optional<DataFormat> data_format(const std::string& id) const {
        auto t = optional_text(id);
        if (!t) return std::nullopt;
        return *t == "yaml" ? DataFormat::Yaml : DataFormat::Json;
    }
    const std::optional<std::string>& missing() const { return missing_; }

private:
    // Looks up the level's args map by id. A hit returns a pointer into that map, valid as long as
    // the level is.
    const ArgMatch* find(const std::string& id) const {
        auto it = level_.args.find(id);
        return it == level_.args.end() ? nullptr : &it->second;
    }

    const CommandMatches& level_;
    std::optional<std::string> missing_;
};

// The ids read here must equal the ids that the flag groups declare in cli_tree.cpp. For example,
// "yes" is declared by yes_arg as arg_switch("yes", "yes").
ActionFlags action_flags_from_matches(LevelReader& r) { return ActionFlags{r.optional_text("output"), r.flag("yes")}; }

WaitFlags wait_flags_from_matches(LevelReader& r) { return WaitFlags{r.flag("wait"), r.optional_text("timeout")}; }

BuildFlags build_flags_from_matches(LevelReader& r) {
    // Builds the record by aggregate initialization, so the three reads follow the field order of
    // BuildFlags. The id allow_unpushed is spelled --allow-unpushed on the command line.
    return BuildFlags{r.list("branch"), r.list("platform"), r.flag("allow_unpushed")};
}

SecretScopeFlags secret_scope_flags_from_matches(LevelReader& r) {
    return SecretScopeFlags{r.optional_text("environment"), r.optional_text("facet"), r.flag("account")};
}

// The length reads through u32(), so it is nullopt unless --length was given. from_stdin is a
// single optional value, and the other three sources are lists.
SecretSources secret_sources_from_matches(LevelReader& r) {
    return SecretSources{r.list("from_file"), r.list("from_env"), r.optional_text("from_stdin"), r.list("generate"),
                         r.u32("length")};
}

OrderFlags order_flags_from_matches(LevelReader& r) {
    return OrderFlags{r.flag("approve_order"), r.optional_text("max_price")};
}

SecretPolicyFlags secret_policy_flags_from_matches(LevelReader& r) {
    return SecretPolicyFlags{r.optional_text("reveal_policy"), r.optional_text("rotation")};
}

// Reads the ids of both CreateFacetFlags groups and of the order flags between them, which
// create_facet_flags_augment declares. The ids output and yes are read directly into this record.
CreateFacetFlags create_facet_flags_from_matches(LevelReader& r) {
    CreateFacetFlags f;
    f.platforms = r.list("platforms");
    f.helm_chart = r.optional_text("helm_chart");
    f.dry_run = r.optional_text("dry_run");
    f.order_flags = order_flags_from_matches(r);
    f.output = r.optional_text("output");
    f.yes = r.flag("yes");
    return f;
}

// Shared by the k8s, password and token forms. Only name is required, so it is the only id that
// can make checked() fail.
CreateSecretArgs create_secret_args(LevelReader& r) {
    CreateSecretArgs a;
    a.name = r.text("name");
    a.scope_flags = secret_scope_flags_from_matches(r);
    a.sources = secret_sources_from_matches(r);
    a.policy_flags = secret_policy_flags_from_matches(r);
    a.action_flags = action_flags_from_matches(r);
    return a;
}

// Walks matches.levels: level 0 is the root, 1 the verb, and 2 and 3 the nested sub-verbs. depth
// is the deepest level being converted, so an error shows that command's path. failure keeps the
// error of a failed step, which commands_from_arg_matches returns.
struct Converter {
    const ArgMatches& matches;
    std::size_t depth = 1;  // level of the verb
    std::optional<ParseExit> failure;

    // The path runs from level 0 up to depth inclusive, capped by the levels actually parsed. With
    // depth 3 and four levels it is root, create, secret and the secret form. With depth 2 but
    // only two levels it is root and create.
    ParseExit usage_error(const std::string& message) const {
        CommandPath path;
        for (std::size_t k = 0; k < std::min(depth + 1, matches.levels.size()); ++k)
            path.push_back(matches.levels[k].command);
        return ParseExit{ExitCode::Usage, "", render_parse_error(path, message)};
    }

    // The name of the chosen sub-command at the given level, if any.
    const CommandMatches* level(std::size_t k) const {
        // Returns null when the user stopped before level k, which select() reports as a missing
        // sub-command.
        return k < matches.levels.size() ? &matches.levels[k] : nullptr;
    }

    template <class T>
    std::optional<T> checked(LevelReader& r, T value) {
        if (r.missing()) {
            failure = usage_error(fmt::format("the following required argument was not provided: {}", *r.missing()));
            return std::nullopt;
        }
        return value;
    }

    // Picks the index of `name` among `names`, or records the failure.
    std::optional<std::size_t> select(std::size_t k, std::initializer_list<const char*> names) {
        // The returned index is the position of the chosen command's name in names, so each list
        // must keep the same order as the switch cases that read it. Example: in verb(), "deploy"
        // gives 4.
        const CommandMatches* l = level(k);
        if (!l) {
            failure = usage_error("a subcommand is required but one was not provided");
            return std::nullopt;
        }
        std::size_t index = 0;
        for (const char* n : names) {
            if (l->command->name == n) return index;
            ++index;
        }
        // A level whose command name is not in the list becomes a usage error naming that word,
        // rather than falling into a switch's default case.
        failure = usage_error(fmt::format("the subcommand '{}' wasn't recognized", l->command->name));
        return std::nullopt;
    }

    // This list has twenty names, in the same order as kVerbs in cli_tree.cpp. Index 19, auth, is
    // taken by the default case.
    std::optional<Commands> verb() {
        auto index = select(1, {"get", "describe", "build", "release", "deploy", "create", "rotate", "delete", "bind",
                                "unbind", "audit", "apply", "diff", "wait", "api-resources", "completion",
                                "__reference", "version", "config", "auth"});
        if (!index) return std::nullopt;
        // The reader covers level 1 only. The verbs with sub-verbs (create, config and auth)
        // ignore it and read their own level instead.
        LevelReader r(matches.levels[1]);
        switch (*index) {
            case 0: {
                GetArgs a;
                a.resource = r.text("resource");
                a.names = r.list("names");
                a.output = r.optional_text("output");
                a.environment = r.optional_text("environment");
                a.all_environments = r.flag("all_environments");
                a.facet = r.optional_text("facet");
                a.account = r.flag("account");
                a.reveal = r.flag("reveal");
                return checked<Commands>(r, a);
            }
            case 1: {
                DescribeArgs a;
                a.resource = r.text("resource");
                a.name = r.optional_text("name");
                a.facet = r.optional_text("facet");
                a.environment = r.optional_text("environment");
                a.account = r.flag("account");
                return checked<Commands>(r, a);
            }
            case 2: {
                BuildArgs a;
                a.facet = r.text("facet");
                a.build_flags = build_flags_from_matches(r);
                a.wait_flags = wait_flags_from_matches(r);
                a.action_flags = action_flags_from_matches(r);
                return checked<Commands>(r, a);
            }
            case 3: {
                ReleaseArgs a;
                a.facet = r.text("facet");
                a.build = r.text("build");
                a.action_flags = action_flags_from_matches(r);
                return checked<Commands>(r, a);
            }
            case 4: {
                DeployArgs a;
                a.facet = r.text("facet");
                a.release = r.text("release");
                a.target = r.text("target");
                a.wait_flags = wait_flags_from_matches(r);
                a.action_flags = action_flags_from_matches(r);
                return checked<Commands>(r, a);
            }
            case 5: {
                // create() moves depth to 2 and may move it to 3, so a failure inside it reports
                // the deeper path.
                auto c = create();
                if (!c) return std::nullopt;
                return Commands{std::move(*c)};
            }
            case 6: {
                RotateArgs a;
                a.resource = r.text("resource");
                a.name = r.text("name");
                a.scope_flags = secret_scope_flags_from_matches(r);
                a.sources = secret_sources_from_matches(r);
                a.remove_key = r.list("remove_key");
                a.restore_version = r.u32("restore_version");
                a.if_changed = r.flag("if_changed");
                a.dry_run = r.flag("dry_run");
                a.redeploy = r.flag("redeploy");
                a.wait_flags = wait_flags_from_matches(r);
                a.action_flags = action_flags_from_matches(r);
                return checked<Commands>(r, a);
            }
            case 7: {
                DeleteArgs a;
                a.resource = r.text("resource");
                a.name = r.text("name");
                a.scope_flags = secret_scope_flags_from_matches(r);
                a.unbind = r.flag("unbind");
                a.yes = r.flag("yes");
                return checked<Commands>(r, a);
            }
            case 8: {
                BindArgs a;
                a.resource = r.text("resource");
                a.name = r.text("name");
                a.scope_flags = secret_scope_flags_from_matches(r);
                a.target = r.text("target");
                a.k8s_name = r.optional_text("k8s_name");
                a.env = r.optional_text("env");
                a.mount = r.optional_text("mount");
                a.values = r.list("values");
                a.plaintext_in_helm = r.flag("plaintext_in_helm");
                a.action_flags = action_flags_from_matches(r);
                return checked<Commands>(r, a);
            }
            case 9: {
                UnbindArgs a;
                a.resource = r.text("resource");
                a.name = r.text("name");
                a.scope_flags = secret_scope_flags_from_matches(r);
                a.target = r.text("target");
                a.k8s_name = r.optional_text("k8s_name");
                a.yes = r.flag("yes");
                return checked<Commands>(r, a);
            }
            case 10: {
                AuditArgs a;
                a.resource = r.text("resource");
                a.name = r.text("name");
                a.scope_flags = secret_scope_flags_from_matches(r);
                a.since = r.optional_text("since");
                a.output = r.optional_text("output");
                return checked<Commands>(r, a);
            }
            case 11: {
                ApplyArgs a;
                a.files = r.list("files");
                a.yes = r.flag("yes");
                a.order_flags = order_flags_from_matches(r);
                return checked<Commands>(r, a);
            }
            case 12:
                // The file list may be empty. No text() is read here, so checked() cannot fail for
                // diff.
                return checked<Commands>(r, DiffArgs{r.list("files")});
            case 13: {
                WaitArgs a;
                a.reference = r.text("reference");
                a.condition = r.optional_text("condition");
                a.timeout = r.optional_text("timeout");
                a.facet = r.optional_text("facet");
                a.output = r.optional_text("output");
                return checked<Commands>(r, a);
            }
            case 14:
                // api-resources and __reference declare no arguments, so nothing is read or
                // checked.
                return Commands{ApiResourcesArgs{}};
            case 15: {
                // The shell word is compared with completion_shell_word of each of the five
                // shells. The parser only accepts the five choices declared in cli_tree.cpp, and a
                // word matching none leaves a.shell at its default.
                Completion a;
                std::string shell = r.text("shell");
                const CompletionShell shells[] = {CompletionShell::Bash, CompletionShell::Elvish, CompletionShell::Fish,
                                                  CompletionShell::PowerShell, CompletionShell::Zsh};
                for (auto s : shells)
                    if (shell == completion_shell_word(s)) a.shell = s;
                return checked<Commands>(r, a);
            }
            case 16:
                return Commands{ReferenceArgs{}};
            case 17:
                return Commands{Version{r.data_format("output")}};
            case 18: {
                auto c = config();
                if (!c) return std::nullopt;
                return Commands{std::move(*c)};
            }
            default: {
                auto c = auth();
                if (!c) return std::nullopt;
                return Commands{std::move(*c)};
            }
        }
    }

    // A create level with an external word and no level 2 means the word after create named no
    // declared sub-command. It is passed on whole as CreateOther, instead of being reported as
    // unrecognized.
    std::optional<CreateCommands> create() {
        depth = 2;
        const CommandMatches& parent = matches.levels[1];
        if (parent.external && matches.levels.size() == 2) return CreateCommands{CreateOther{*parent.external}};
        // This order is the order in which create_command pushes its sub-commands, and the switch
        // below relies on it.
        auto index = select(2, {"build", "release", "deployment", "secret", "facet"});
        if (!index) return std::nullopt;
        LevelReader r(matches.levels[2]);
        switch (*index) {
            case 0: {
                CreateBuildArgs a;
                a.facet = r.text("facet");
                a.build_flags = build_flags_from_matches(r);
                a.wait_flags = wait_flags_from_matches(r);
                a.action_flags = action_flags_from_matches(r);
                return checked<CreateCommands>(r, a);
            }
            case 1: {
                CreateReleaseArgs a;
                a.facet = r.text("facet");
                a.build = r.text("build");
                a.action_flags = action_flags_from_matches(r);
                return checked<CreateCommands>(r, a);
            }
            case 2: {
                CreateDeploymentArgs a;
                a.facet = r.text("facet");
                a.release = r.text("release");
                a.target = r.text("target");
                a.wait_flags = wait_flags_from_matches(r);
                a.action_flags = action_flags_from_matches(r);
                return checked<CreateCommands>(r, a);
            }
            case 3: {
                auto s = create_secret();
                if (!s) return std::nullopt;
                return CreateCommands{std::move(*s)};
            }
            default: {
                auto f = create_facet();
                if (!f) return std::nullopt;
                return CreateCommands{std::move(*f)};
            }
        }
    }

    // k8s, password and token share create_secret_args and differ only in the variant they
    // produce. docker-registry reads its own server, username and password ids.
    std::optional<CreateSecretCommands> create_secret() {
        depth = 3;
        auto index = select(3, {"k8s", "password", "token", "docker-registry"});
        if (!index) return std::nullopt;
        LevelReader r(matches.levels[3]);
        switch (*index) {
            case 0: return checked<CreateSecretCommands>(r, CreateK8sSecret{create_secret_args(r)});
            case 1: return checked<CreateSecretCommands>(r, CreatePasswordSecret{create_secret_args(r)});
            case 2: return checked<CreateSecretCommands>(r, CreateTokenSecret{create_secret_args(r)});
            default: {
                CreateRegistryArgs a;
                a.name = r.text("name");
                a.scope_flags = secret_scope_flags_from_matches(r);
                a.server = r.text("server");
                a.username = r.optional_text("username");
                a.password_from_env = r.optional_text("password_from_env");
                a.password_from_stdin = r.flag("password_from_stdin");
                a.policy_flags = secret_policy_flags_from_matches(r);
                a.action_flags = action_flags_from_matches(r);
                return checked<CreateSecretCommands>(r, a);
            }
        }
    }

    // Same order as create_facet_command pushes them. WordPress reads its own wait and timeout
    // rather than WaitFlags.
    std::optional<CreateFacetCommands> create_facet() {
        depth = 3;
        auto index = select(3, {"docker", "sveltekit", "wordpress"});
        if (!index) return std::nullopt;
        LevelReader r(matches.levels[3]);
        switch (*index) {
            case 0: {
                CreateDockerFacetArgs a;
                a.name = r.text("name");
                a.images = r.list("images");
                a.dockerfiles = r.list("dockerfiles");
                a.facet_flags = create_facet_flags_from_matches(r);
                return checked<CreateFacetCommands>(r, a);
            }
            case 1: {
                CreateSvelteKitFacetArgs a;
                a.name = r.text("name");
                a.apps = r.list("apps");
                a.exposed = r.optional_text("exposed");
                a.adapters = r.list("adapters");
                a.facet_flags = create_facet_flags_from_matches(r);
                return checked<CreateFacetCommands>(r, a);
            }
            default: {
                CreateWordPressFacetArgs a;
                a.name = r.text("name");
                a.subdomain = r.text("subdomain");
                a.wait = r.flag("wait");
                a.timeout = r.optional_text("timeout");
                a.facet_flags = create_facet_flags_from_matches(r);
                return checked<CreateFacetCommands>(r, a);
            }
        }
    }

    // The names follow the push order of config_command. protected and unprotected are both read
    // as plain flags, and the parser's overrides decide which one survives.
    std::optional<ConfigCommands> config() {
        depth = 2;
        auto index = select(2, {"set-context", "use-context", "get-contexts", "current-context", "view",
                                "delete-context"});
        if (!index) return std::nullopt;
        LevelReader r(matches.levels[2]);
        switch (*index) {
            case 0: {
                SetContext a;
                a.name = r.text("name");
                a.environment = r.optional_text("environment");
                a.protected_ = r.flag("protected");
                a.unprotected = r.flag("unprotected");
                // allow_orders is tri-state: absent gives nullopt, "true" gives true, and any
                // other value gives false.
                a.allow_orders = r.boolean("allow_orders");
                a.use_it = r.flag("use_it");
                return checked<ConfigCommands>(r, a);
            }
            case 1: return checked<ConfigCommands>(r, UseContext{r.text("name")});
            // get-contexts, current-context and view read no required id, so they skip checked().
            case 2: return ConfigCommands{GetContexts{r.data_format("output")}};
            case 3: return ConfigCommands{ConfigCurrentContext{}};
            case 4: return ConfigCommands{View{r.data_format("output")}};
            default: return checked<ConfigCommands>(r, DeleteContext{r.text("name")});
        }
    }

    // No auth sub-command reads a required text, so none goes through checked(). login's
    // --with-token is required by the parser itself.
    std::optional<AuthCommands> auth() {
        depth = 2;
        auto index = select(2, {"login", "logout", "whoami", "status", "token"});
        if (!index) return std::nullopt;
        LevelReader r(matches.levels[2]);
        switch (*index) {
            case 0: return AuthCommands{Login{r.flag("with_token")}};
            case 1: return AuthCommands{AuthLogout{}};
            case 2: return AuthCommands{Whoami{r.data_format("output")}};
            case 3: return AuthCommands{AuthStatus{}};
            default: return AuthCommands{AuthToken{}};
        }
    }
};

}  // namespace

// Converts the parsed levels into the Commands variant. When verb() fails, the error it recorded
// is returned; the generic sub-command message is used only when no failure was recorded.
Result<Commands, ParseExit> commands_from_arg_matches(const ArgMatches& matches) {
    Converter converter{matches, 1, std::nullopt};
    auto commands = converter.verb();
    if (!commands) {
        if (converter.failure) return Err{std::move(*converter.failure)};
        return Err{converter.usage_error("a subcommand is required but one was not provided")};
    }
    return std::move(*commands);
}

// Globals take the last value, unlike LevelReader, which takes the first: --context a --context b
// selects b.
Globals globals_from_matches(const ArgMatches& matches) {
    Globals g;
    auto text = [&](const char* id) -> std::optional<std::string> {
        auto it = matches.globals.find(id);
        if (it == matches.globals.end() || it->second.values.empty()) return std::nullopt;
        return it->second.values.back();
    };
    g.context = text("context");
    g.server = text("server");
    if (auto it = matches.globals.find("server"); it != matches.globals.end())
        g.server_from_flag = g.server.has_value() && !it->second.from_env;
    if (auto it = matches.globals.find("verbose"); it != matches.globals.end())
        g.verbose = static_cast<std::uint8_t>(std::min<std::uint32_t>(it->second.occurrences, 255));
    return g;
}

// The tree is built for these words, so only the verbs they name are declared in full. Parsing
// errors return before conversion, and the globals are read only once the commands have converted.
Result<Cli, ParseExit> parse_cli(const std::vector<std::string>& args, const EnvLookup& env) {
    const CommandSpec root = cli_command_for(args);
    auto matches = parse_arg_matches(root, args, env);
    if (!matches) return Err{std::move(matches).error()};
    auto commands = commands_from_arg_matches(*matches);
    if (!commands) return Err{std::move(commands).error()};
    return Cli{globals_from_matches(*matches), std::move(*commands)};
}

}  // namespace pelox
