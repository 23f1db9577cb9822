// The `rotate` verb: a new version of a Key Vault secret.
#include "secrets_rotate.hpp"
#include "verbs.hpp"

namespace pelox {

CliStatus run_rotate(const Cli& cli, const RotateArgs& args) { return cmd_rotate_secret(cli, args); }

}  // namespace pelox
