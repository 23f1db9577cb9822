// One function per verb; `run` (dispatch.hpp) routes the parsed command line
// to them. Each body lives under commands/<noun>/.
#pragma once

#include <string_view>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"

namespace pelox {

CliStatus run_get(const Cli& cli, const GetArgs& args);
CliStatus run_describe(const Cli& cli, const DescribeArgs& args);
CliStatus run_build(const Cli& cli, const BuildArgs& args);
CliStatus run_release(const Cli& cli, const ReleaseArgs& args);
CliStatus run_deploy(const Cli& cli, const DeployArgs& args);
CliStatus run_create(const Cli& cli, const CreateCommands& command);
CliStatus run_rotate(const Cli& cli, const RotateArgs& args);
CliStatus run_delete(const Cli& cli, const DeleteArgs& args);
CliStatus run_bind(const Cli& cli, const BindArgs& args);
CliStatus run_unbind(const Cli& cli, const UnbindArgs& args);
CliStatus run_audit(const Cli& cli, const AuditArgs& args);
CliStatus run_apply(const Cli& cli, const ApplyArgs& args);
CliStatus run_diff(const Cli& cli, const DiffArgs& args);
CliStatus run_wait(const Cli& cli, const WaitArgs& args);
CliStatus run_api_resources(const Cli& cli);
CliStatus run_completion(const Cli& cli, const Completion& args);
CliStatus run_reference(const Cli& cli);
CliStatus run_version(const Cli& cli, const Version& args);
CliStatus run_config(const Cli& cli, const ConfigCommands& command);
CliStatus run_auth(const Cli& cli, const AuthCommands& command);

}  // namespace pelox
