// Where the values of a Key Vault secret come from: files, environment
// variables, standard input, a hidden prompt at the terminal, or the portal
// (generated). Values never come from the command line itself. Every
// failure is a usage error (exit 2) without a hint; no message ever holds a
// value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"

namespace pelox {

// The keys of a key-value secret: given values (keys in byte order) and the
// keys the portal is to generate (in the order given, never a given key,
// never twice).
struct SecretValues {
    std::map<std::string, std::string> key_values;
    std::vector<std::string> generate_keys;
};

// --from-env, then --from-file, then --from-stdin, then --generate, for a
// key-value secret; the first failure ends the reading.
CliResult<SecretValues> secret_value_sources(const SecretSources& sources);

// The one value of a one-value secret, from exactly one source; none when
// the portal is to generate it (only allowed with `can_generate`). Without
// any source the value is asked for at the terminal. `label` names the value
// in messages and the prompt.
CliResult<std::optional<std::string>> single_secret_value(const SecretSources& sources, std::string_view label,
                                                          bool can_generate);

// "Value for {label} (not shown): " at the terminal, read without echo.
// Without a terminal on standard input nothing is asked: "no value for
// {label}: use --from-env, --from-file, --from-stdin or --generate". An
// empty line fails with "the value is empty".
CliResult<std::string> read_hidden_value(std::string_view label);

// "KEY=REST": the key trimmed of white space, the rest as given; "{flag}
// takes <KEY>=<…> for a k8s secret, not '{arg}'" without '=' or with an
// empty side.
CliResult<std::pair<std::string, std::string>> parse_key_assignment(std::string_view argument,
                                                                    std::string_view flag_name);

// The variable's value exactly as set.
CliResult<std::string> read_env_var_text(const std::string& name);

// The file's whole content, as stored (a final newline stays).
CliResult<std::string> read_value_file(const std::string& path);

// The text after one leading "value=", else the text unchanged.
std::string_view strip_value_prefix(std::string_view text);

// Inserts the pair; "key '{}' is given twice" when the key is already there.
CliStatus key_given_twice_error(std::map<std::string, std::string>& key_values, const std::string& key,
                                std::string value);

}  // namespace pelox
