// The flags of `create facet` turned into the Facet object that a manifest
// would hold: entry parsers for --image, --app, --dockerfile, --adapter and
// --helm-chart, and the checks of each facet type. Nothing here reads the
// configuration or talks to the portal.
#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <variant>

#include "commands/facet/facets.hpp"
#include "commands/job/lifecycle.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

// Copies the trimmed view into a std::string, so the result no longer depends on the entry's
// storage.
std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

// Builds one ImageSpec per --image in the order given. The first malformed entry ends the build.
CliResult<FacetSpec> docker_spec(const CreateDockerFacetArgs& args) {
    std::vector<ImageSpec> images;
    for (const std::string& entry : args.images) {
        auto [name, source] = PELOX_TRY(parse_app_flag(entry, "--image"));
        // Takes the Dockerfile from the first --dockerfile entry whose name equals this image's
        // trimmed name, or none.
        std::optional<std::string> dockerfile = PELOX_TRY(parse_adapter_flag(args.dockerfiles, name, "--dockerfile"));
        images.push_back(ImageSpec{std::move(name), std::move(source), std::move(dockerfile), std::nullopt});
    }
    // A Dockerfile for an image that is not there is a slip, not something to ignore.
    for (const std::string& entry : args.dockerfiles) {
        // The name is the text before the first "=", or the whole entry when it has no "=". A
        // --dockerfile with no matching image is therefore always rejected.
        const std::string name = entry.substr(0, entry.find('='));
        const bool known =
            std::any_of(images.begin(), images.end(), [&](const ImageSpec& image) { return image.name == name; });
        if (!known) return Err{cli_error_usage(fmt::format("--dockerfile {}: there is no --image {}", entry, name))};
    }
    return parse_helm_chart_flag("Docker", args.facet_flags, std::move(images), std::nullopt);
}

CliResult<FacetSpec> sveltekit_spec(const CreateSvelteKitFacetArgs& args) {
    std::vector<AppSpec> apps;
    for (const std::string& entry : args.apps) {
        auto [name, source] = PELOX_TRY(parse_app_flag(entry, "--app"));
        std::optional<std::string> adapter = PELOX_TRY(parse_adapter_flag(args.adapters, name, "--adapter"));
        apps.push_back(AppSpec{std::move(name), std::move(source), std::move(adapter), std::nullopt, std::nullopt});
    }
    // Without --exposed every app keeps exposed unset. With --exposed, each app gets true or
    // false; for example, --app web=… --app api=… --exposed api gives web false and api true.
    if (args.exposed) {
        const std::string& wanted = *args.exposed;
        const bool known =
            std::any_of(apps.begin(), apps.end(), [&](const AppSpec& app) { return app.name == wanted; });
        if (!known) return Err{cli_error_usage(fmt::format("--exposed {}: there is no --app {}", wanted, wanted))};
        for (AppSpec& app : apps) app.exposed = app.name == wanted;
    }
    return parse_helm_chart_flag("SvelteKit", args.facet_flags, std::nullopt, std::move(apps));
}

// wait is an out-parameter because the spec result carries no timeout; facet_request_of passes
// request.wait.
CliResult<FacetSpec> wordpress_spec(const CreateWordPressFacetArgs& args, std::optional<std::chrono::seconds>& wait) {
    // --platform and --helm-chart belong to Docker and SvelteKit only, so they are refused here
    // before anything else is read.
    if (!args.facet_flags.platforms.empty() || args.facet_flags.helm_chart) {
        return Err{cli_error_usage("a WordPress facet has no --platform or --helm-chart of its own")};
    }
    // --timeout matters only to --wait, so it is not read without it.
    wait = PELOX_TRY(wait_flag_timeout(WaitFlags{args.wait, args.timeout}, "20m"));
    FacetSpec spec;
    spec.type = "WordPress";
    // The subdomain is stored trimmed, with the other WordPress fields left unset.
    spec.wordpress = WordPressSpec{trimmed(args.subdomain), std::nullopt, std::nullopt};
    return spec;
}

}  // namespace

CliResult<GitSpec> split_repository_path(std::string_view text, std::string_view flag) {
    GitSpec spec;
    // Because the split is at the last "#", a "#" inside the repository stays there. For example,
    // "org/repo#a#charts/app" gives git "org/repo#a" and path "charts/app", while "org/repo#"
    // gives no path.
    const std::size_t hash = text.rfind('#');
    std::string repository;
    if (hash == std::string_view::npos) {
        repository = trimmed(text);
    } else {
        repository = trimmed(text.substr(0, hash));
        std::string path = trimmed(text.substr(hash + 1));
        if (!path.empty()) spec.path = std::move(path);
    }
    // The message quotes the text as given, untrimmed.
    if (repository.empty()) return Err{cli_error_usage(fmt::format("{} '{}': the repository is missing", flag, text))};
    spec.git = std::move(repository);
    return spec;
}

CliResult<std::pair<std::string, GitSpec>> parse_app_flag(std::string_view entry, std::string_view flag) {
    const std::size_t eq = entry.find('=');
    // The name side is trimmed only to test for emptiness here and trimmed again for the result.
    // The source side goes to split_repository_path as given, which trims each part.
    if (eq == std::string_view::npos || trim_unicode(entry.substr(0, eq)).empty() ||
        trim_unicode(entry.substr(eq + 1)).empty()) {
        return Err{cli_error_usage(fmt::format("{} '{}': expected NAME=REPOSITORY[#PATH]", flag, entry))};
    }
    // A source such as "#charts" passes the blank check above but fails here as a missing
    // repository.
    GitSpec source = PELOX_TRY(split_repository_path(entry.substr(eq + 1), flag));
    return std::pair{trimmed(entry.substr(0, eq)), std::move(source)};
}

CliResult<std::optional<std::string>> parse_adapter_flag(const std::vector<std::string>& entries, std::string_view name,
                                                         std::string_view flag) {
    // Returns at the first match, so later duplicates are ignored, and a malformed entry after the
    // match is not reported by this call.
    for (const std::string& entry : entries) {
        const std::string_view text(entry);
        const std::size_t eq = text.find('=');
        const std::string_view key =
            eq == std::string_view::npos ? std::string_view() : trim_unicode(text.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : trim_unicode(text.substr(eq + 1));
        if (key.empty() || value.empty()) {
            return Err{cli_error_usage(fmt::format("{} '{}': expected NAME=VALUE", flag, entry))};
        }
        // Names compare exactly and case-sensitively; callers pass an already trimmed name.
        if (key == name) return std::optional<std::string>(std::string(value));
    }
    return std::optional<std::string>();
}

// A Docker spec passes images and no apps, and SvelteKit the reverse, so the other list stays
// absent in the FacetSpec.
CliResult<FacetSpec> parse_helm_chart_flag(const std::string& type, const CreateFacetFlags& flags,
                                           std::optional<std::vector<ImageSpec>> images,
                                           std::optional<std::vector<AppSpec>> apps) {
    FacetSpec spec;
    spec.type = type;
    // An empty --platform list leaves default_platforms absent rather than empty.
    if (!flags.platforms.empty()) spec.default_platforms = flags.platforms;
    spec.images = std::move(images);
    spec.apps = std::move(apps);
    if (flags.helm_chart) spec.helm_chart = PELOX_TRY(split_repository_path(*flags.helm_chart, "--helm-chart"));
    return spec;
}

CliResult<FacetRequest> facet_request_of(const CreateFacetCommands& command) {
    FacetRequest request;
    // For every type, the visitor fills the name and the shared flags before the type-specific
    // checks. Only the WordPress branch sets request.wait.
    const CliResult<FacetSpec> spec = std::visit(
        [&](const auto& args) -> CliResult<FacetSpec> {
            using Args = std::decay_t<decltype(args)>;
            request.object.name = args.name;
            request.flags = args.facet_flags;
            if constexpr (std::is_same_v<Args, CreateDockerFacetArgs>)
                return docker_spec(args);
            else if constexpr (std::is_same_v<Args, CreateSvelteKitFacetArgs>)
                return sveltekit_spec(args);
            else
                return wordpress_spec(args, request.wait);
        },
        command);
    // On a spec error the partly filled request is dropped and only the error is returned.
    if (!spec.ok()) return Err{spec.error()};
    request.object.spec = spec.value();
    // -o is parsed last, so a bad output format is reported only after all facet flags have
    // passed.
    if (request.flags.output) request.format = PELOX_TRY(parse_output_format(request.flags.output));
    return request;
}

}  // namespace pelox
