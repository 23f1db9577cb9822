#include "program/dispatch.hpp"

#include "overloaded.hpp"
#include "program/verbs.hpp"

namespace pelox {

CliStatus run(const Cli& cli) {
    return std::visit(Overloaded{
                          [&](const GetArgs& a) { return run_get(cli, a); },
                          [&](const DescribeArgs& a) { return run_describe(cli, a); },
                          [&](const BuildArgs& a) { return run_build(cli, a); },
                          [&](const ReleaseArgs& a) { return run_release(cli, a); },
                          [&](const DeployArgs& a) { return run_deploy(cli, a); },
                          [&](const CreateCommands& c) { return run_create(cli, c); },
                          [&](const RotateArgs& a) { return run_rotate(cli, a); },
                          [&](const DeleteArgs& a) { return run_delete(cli, a); },
                          [&](const BindArgs& a) { return run_bind(cli, a); },
                          [&](const UnbindArgs& a) { return run_unbind(cli, a); },
                          [&](const AuditArgs& a) { return run_audit(cli, a); },
                          [&](const ApplyArgs& a) { return run_apply(cli, a); },
                          [&](const DiffArgs& a) { return run_diff(cli, a); },
                          [&](const WaitArgs& a) { return run_wait(cli, a); },
                          [&](const ApiResourcesArgs&) { return run_api_resources(cli); },
                          [&](const Completion& a) { return run_completion(cli, a); },
                          [&](const ReferenceArgs&) { return run_reference(cli); },
                          [&](const Version& a) { return run_version(cli, a); },
                          [&](const ConfigCommands& c) { return run_config(cli, c); },
                          [&](const AuthCommands& c) { return run_auth(cli, c); },
                      },
                      cli.command);
}

}  // namespace pelox
