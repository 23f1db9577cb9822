/*
 * Declares `create facet` and its three kinds. Each kind's verb first binds its own record fields.
 * add_create_facet_flags then appends the shared flags through a pointer to that record's
 * facet_flags member, so every kind gets the same platform, chart, dry-run, order, output and yes
 * arguments in the same order. Two host constants feed both the examples and the help texts.
 * Unlike its sibling declarations, create_facet_command takes no depth and always builds the full
 * tree.
 */
#include "commands/facet/facet_cli.hpp"

#include "cli/cli_declare.hpp"

namespace pelox {

namespace {

// Git host used in the docker and sveltekit examples to build repository URLs.
constexpr const char* kGitHostExample = "github.com";

// Site host used both in the wordpress example and in the --subdomain help, so the two show the
// same form.
constexpr const char* kSiteHostExample = "blog.sites.nortavel.dev";

// Adds three groups in order: the facet's own flags, the shared order flags, and output with yes.
// Each group is added through the member pointer, so its bindings land in Rec's CreateFacetFlags
// rather than in Rec itself. The template lets the three record types share this code.
template <class Rec>
void add_create_facet_flags(CommandDef<Rec>& cmd, CreateFacetFlags Rec::*flags) {
    cmd.add(flags,
            {"CreateFacetFlags",
             {
                 arg_append("platform", "PLATFORM")
                     .with_help("A build platform, such as linux/amd64 (repeatable; the portal's default without "
                                "it)")
                     .to(&CreateFacetFlags::platforms),
                 arg_value("helm-chart", "REPO#PATH")
                     .with_help("REPOSITORY#PATH: the facet's own Helm chart; without it the platform chart "
                                "deploys it")
                     .to(&CreateFacetFlags::helm_chart),
                 arg_value("dry-run", "MODE")
                     .with_help("server: print the portal's quote and order nothing")
                     .to(&CreateFacetFlags::dry_run),
             }});
    // project re-targets the argument group from order_flags() at the nested order_flags member,
    // so the same declarations fill CreateFacetFlags::order_flags.
    cmd.add(flags, project(&CreateFacetFlags::order_flags, order_flags()));
    cmd.add(flags,
            {"CreateFacetFlags",
             {
                 output_arg("Print the created facet: name, yaml or json").to(&CreateFacetFlags::output),
                 yes_arg("Do not ask in a protected context. It never approves the order").to(&CreateFacetFlags::yes),
             }});
}

// --image is required and repeatable. --dockerfile pairs are keyed by image name, and an image
// without one uses the file named Dockerfile in its folder.
CommandSpec create_docker_facet_command() {
    auto c = verb<CreateDockerFacetArgs>(
        command("docker", "A Docker facet: images built from Dockerfiles in git",
                std::string("Example: pelox create facet docker shop-api --image shop-api=https://") + kGitHostExample +
                    "/acme/shop-api.git --approve-order"));
    c.add({"CreateDockerFacetArgs",
           {
               arg_positional("NAME", true)
                   .with_help("The facet's name: lowercase letters, digits and '-', unique per account among Docker "
                              "facets")
                   .to(&CreateDockerFacetArgs::name),
               arg_append("image", "NAME=REPO[#PATH]")
                   .with_required()
                   .with_help("NAME=REPOSITORY[#PATH]: an image built from that git repository and folder (repeatable)")
                   .to(&CreateDockerFacetArgs::images),
               arg_append("dockerfile", "NAME=FILE")
                   .with_help("NAME=FILE: an image's Dockerfile within its folder (repeatable; Dockerfile without it)")
                   .to(&CreateDockerFacetArgs::dockerfiles),
           }});
    add_create_facet_flags(c, &CreateDockerFacetArgs::facet_flags);
    return std::move(c.spec);
}

// --app is required and repeatable. --exposed defaults to the first --app, and --adapter pairs are
// keyed by app name.
CommandSpec create_sveltekit_facet_command() {
    auto c = verb<CreateSvelteKitFacetArgs>(
        command("sveltekit", "A SvelteKit facet: apps built from git, without a Dockerfile",
                std::string("Example: pelox create facet sveltekit shop-web --app web=https://") + kGitHostExample +
                    "/acme/shop-web.git#apps/web --approve-order"));
    c.add({"CreateSvelteKitFacetArgs",
           {
               arg_positional("NAME", true)
                   .with_help("The facet's name: lowercase letters, digits and '-', unique per account among SvelteKit "
                              "facets")
                   .to(&CreateSvelteKitFacetArgs::name),
               arg_append("app", "NAME=REPO[#PATH]")
                   .with_required()
                   .with_help("NAME=REPOSITORY[#PATH]: an app built from that git repository and folder (repeatable)")
                   .to(&CreateSvelteKitFacetArgs::apps),
               arg_value("exposed", "APP")
                   .with_help("The app that runs as the main container; the first --app without it")
                   .to(&CreateSvelteKitFacetArgs::exposed),
               arg_append("adapter", "NAME=ADAPTER")
                   .with_help("NAME=ADAPTER: an app's adapter, NODE (the default) or STATIC (repeatable)")
                   .to(&CreateSvelteKitFacetArgs::adapters),
           }});
    add_create_facet_flags(c, &CreateSvelteKitFacetArgs::facet_flags);
    return std::move(c.spec);
}

// Registered with the alias "wp". It is the only kind that declares --wait and --timeout,
// alongside its required --subdomain.
CommandSpec create_wordpress_facet_command() {
    auto c = verb<CreateWordPressFacetArgs>(
        command("wordpress", "A WordPress facet: a site the portal provisions, with its account and database",
                std::string("Example: pelox create facet wordpress blog --subdomain ") + kSiteHostExample +
                    " --approve-order --wait"));
    c.spec.aliases = {"wp"};
    c.add({"CreateWordPressFacetArgs",
           {
               arg_positional("NAME", true)
                   .with_help("The facet's name: lowercase letters, digits and '-', unique per account among WordPress "
                              "facets")
                   .to(&CreateWordPressFacetArgs::name),
               arg_value("subdomain", "SUBDOMAIN")
                   .with_required()
                   .with_help(std::string("The site's host under the platform's zone, such as ") + kSiteHostExample)
                   .to(&CreateWordPressFacetArgs::subdomain),
               arg_switch("wait")
                   .with_help("Wait until the site is provisioned: exit 0 when it runs, 7 when it failed, 6 on timeout")
                   .to(&CreateWordPressFacetArgs::wait),
               arg_value("timeout", "DURATION")
                   .with_help("How long --wait waits (20m by default); provisioning keeps running after")
                   .to(&CreateWordPressFacetArgs::timeout),
           }});
    add_create_facet_flags(c, &CreateWordPressFacetArgs::facet_flags);
    return std::move(c.spec);
}

}  // namespace

// Registered with the alias "facets". The kinds are pushed in the order docker, sveltekit,
// wordpress, each built in full.
CommandSpec create_facet_command() {
    auto c = parent_command("facet",
                            "Order a facet: docker or sveltekit. It is billable: the portal quotes it, and nothing is "
                            "ordered without an explicit yes (--approve-order without a terminal)");
    c.aliases = {"facets"};
    c.subcommands.push_back(create_docker_facet_command());
    c.subcommands.push_back(create_sveltekit_facet_command());
    c.subcommands.push_back(create_wordpress_facet_command());
    return c;
}

}  // namespace pelox
