/*
 * Declares the command-line grammar of the job verbs. Each function builds a CommandSpec whose
 * arguments are bound, through member pointers, to fields of an argument record, so parsing fills
 * that record. The top-level verbs (build, release, deploy, wait) take the facet or reference as a
 * positional. At VerbDepth::Head they return only the command head with its summary and examples.
 * The create subcommands take the facet as a required --facet value and add aliases. Build and
 * deploy share the build, wait and action flag groups with their create forms, so both spellings
 * fill records with the same nested flag members.
 */
#include "commands/job/job_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

namespace {

// The branch and platform flags append each occurrence to a vector, so repeated flags keep their
// command-line order and none is dropped, while allow-unpushed is a plain switch. This group is
// used by both build and create build.
ArgGroup<BuildFlags> build_flags() {
    return {"BuildFlags",
            {
                arg_append("branch", "BRANCH")
                    .with_help("Branch for every image, or <image>=<branch> for one (repeatable: one default, "
                               "any number of <image>=<branch>); defaults to the current git branch")
                    .to(&BuildFlags::branch),
                arg_append("platform", "OS/ARCH")
                    .with_help("Target platform (repeatable); defaults to the facet's default platforms")
                    .to(&BuildFlags::platform),
                arg_switch("allow-unpushed")
                    .with_help("Build even if the current branch has commits that are not pushed")
                    .to(&BuildFlags::allow_unpushed),
            }};
}

// Deploy and create deployment both use this text, so the two spellings describe --release the
// same way.
const char* const kReleaseHelp =
    "The release tag; latest; or current, the release the target runs (its last succeeded deployment), which rolls "
    "out the current secret versions";

}  // namespace

CommandSpec build_command(VerbDepth depth) {
    auto head =
        command("build", "Start a build of a facet (shortcut for `create build`)",
                "Examples: pelox build shop-api --branch main --wait -o name · one branch per image: pelox build "
                "shop-api --branch main --branch worker=feature-x");
    // At Head depth no arguments are declared, so only the name, summary and examples are built.
    if (depth == VerbDepth::Head) return head;
    // verb<BuildArgs> ties the spec to BuildArgs, and each add below binds arguments to fields of
    // that record.
    auto c = verb<BuildArgs>(std::move(head));
    c.add(
        {"BuildArgs", {arg_positional("FACET", true).with_help("The facet: name, slug or id").to(&BuildArgs::facet)}});
    // The member pointer routes the group's fields, which are declared against BuildFlags, into
    // the nested build_flags member of BuildArgs.
    c.add(&BuildArgs::build_flags, build_flags());
    c.add(&BuildArgs::wait_flags, wait_flags());
    c.add(&BuildArgs::action_flags, action_flags());
    // The finished spec is moved out of the verb builder, which is not used again.
    return std::move(c.spec);
}

CommandSpec release_command(VerbDepth depth) {
    auto head = command(
        "release", "Release a succeeded build: its version becomes the release tag (shortcut for `create release`)",
        "Example: pelox release shop-api --build build/1187 -o jsonpath='{.spec.tag}'");
    if (depth == VerbDepth::Head) return head;
    // Release gets no wait group, so this verb has no wait flags.
    auto c = verb<ReleaseArgs>(std::move(head));
    // The facet positional is required but carries no help text here, unlike build.
    c.add({"ReleaseArgs",
           {
               arg_positional("FACET", true).to(&ReleaseArgs::facet),
               arg_value("build", "BUILD")
                   .with_required()
                   .with_help("The succeeded build to release: 1187, build/1187, <facet>@latest or "
                              "<facet>@last-success")
                   .to(&ReleaseArgs::build),
           }});
    c.add(&ReleaseArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec deploy_command(VerbDepth depth) {
    auto head = command("deploy", "Deploy a release to a target (shortcut for `create deployment`)",
                        "Example: pelox deploy shop-api --release 1.4.0-rc.3 --to staging --wait");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<DeployArgs>(std::move(head));
    // Both --release and --to are required, so the parser refuses a deploy that lacks either one
    // before run_deploy is reached.
    c.add({"DeployArgs",
           {
               arg_positional("FACET", true).to(&DeployArgs::facet),
               arg_value("release", "RELEASE").with_required().with_help(kReleaseHelp).to(&DeployArgs::release),
               arg_value("to", "TARGET")
                   .with_required()
                   .with_help("The target (the portal's facet environment)")
                   .to(&DeployArgs::target),
           }});
    c.add(&DeployArgs::wait_flags, wait_flags());
    c.add(&DeployArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec wait_command(VerbDepth depth) {
    auto head =
        command("wait", "Wait for a build or deployment to finish", "Example: pelox wait build/1187 --timeout 30m");
    if (depth == VerbDepth::Head) return head;
    auto c = verb<WaitArgs>(std::move(head));
    // Only the reference is required; the other values stay as empty optionals when absent, and
    // run_wait turns them into defaults.
    c.add({"WaitArgs",
           {
               arg_positional("REFERENCE", true).with_help("build/<id> or deployment/<id>").to(&WaitArgs::reference),
               arg_value("for", "CONDITION")
                   .with_help("The condition: phase=<Phase>, by default phase=Succeeded")
                   .to(&WaitArgs::condition),
               arg_value("timeout", "DURATION").to(&WaitArgs::timeout),
               arg_value("facet", "FACET")
                   .with_help("The facet of the build, to show it and the image of each branch (a build by id "
                              "carries neither)")
                   .to(&WaitArgs::facet),
               output_arg(std::nullopt).to(&WaitArgs::output),
           }});
    return std::move(c.spec);
}

CommandSpec create_build_command() {
    // This create form has no depth parameter and no examples text, so it always declares its full
    // argument list.
    auto c = verb<CreateBuildArgs>(command("build", "Start a build of a facet (same as `pelox build`)"));
    // The plural alias lets `create builds` reach the same spec.
    c.spec.aliases = {"builds"};
    // The facet is a required --facet value here, not a positional as in the top-level build verb.
    c.add({"CreateBuildArgs", {arg_value("facet", "FACET").with_required().to(&CreateBuildArgs::facet)}});
    c.add(&CreateBuildArgs::build_flags, build_flags());
    c.add(&CreateBuildArgs::wait_flags, wait_flags());
    c.add(&CreateBuildArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec create_release_command() {
    auto c = verb<CreateReleaseArgs>(command("release", "Release a succeeded build (same as `pelox release`)"));
    // Both the plural and the short alias "rel" are accepted after create.
    c.spec.aliases = {"releases", "rel"};
    c.add({"CreateReleaseArgs",
           {
               arg_value("facet", "FACET").with_required().to(&CreateReleaseArgs::facet),
               arg_value("build", "BUILD")
                   .with_required()
                   .with_help("The build to release")
                   .to(&CreateReleaseArgs::build),
           }});
    c.add(&CreateReleaseArgs::action_flags, action_flags());
    return std::move(c.spec);
}

CommandSpec create_deployment_command() {
    auto c = verb<CreateDeploymentArgs>(command("deployment", "Deploy a release to a target (same as `pelox deploy`)"));
    // The "deploy" alias lets `create deploy` resolve to this spec, alongside the plural forms.
    c.spec.aliases = {"deployments", "deploy", "deploys"};
    c.add(
        {"CreateDeploymentArgs",
         {
             arg_value("facet", "FACET").with_required().to(&CreateDeploymentArgs::facet),
             arg_value("release", "RELEASE").with_required().with_help(kReleaseHelp).to(&CreateDeploymentArgs::release),
             arg_value("to", "TARGET").with_required().with_help("The target").to(&CreateDeploymentArgs::target),
         }});
    c.add(&CreateDeploymentArgs::wait_flags, wait_flags());
    c.add(&CreateDeploymentArgs::action_flags, action_flags());
    return std::move(c.spec);
}

}  // namespace pelox
