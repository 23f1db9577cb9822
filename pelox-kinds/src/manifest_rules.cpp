#include "manifest_rules.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "manifest_values_path.hpp"
#include "semver_triple.hpp"
#include "text_utf8.hpp"
#include "unicode_trim.hpp"
#include "word_tables.hpp"

namespace pelox {
namespace {

constexpr std::size_t kHelmReleaseNameLimit = 53;
constexpr std::size_t kSecretKeyLimit = 253;

RuleCheck fail(std::string message) { return Err{std::move(message)}; }

bool is_secret_key(std::string_view key) {
    if (key.empty() || key.size() > kSecretKeyLimit) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

RuleCheck secret_type_rules(const SecretSpec& spec) {
    const bool data = spec.data.has_value();
    const bool value = spec.value.has_value();
    const bool registry = spec.registry.has_value();
    if (spec.type == "K8sSecret") {
        if (!data || value || registry) return fail("a K8sSecret has spec.data (key → source), not value or registry");
        if (spec.format && *spec.format != "KeyValue") {
            return fail(
                fmt::format("spec.format {}: apply manages KeyValue secrets; Helm values secrets stay in the portal",
                            text_excerpt(*spec.format)));
        }
        if (spec.data->empty()) return fail("spec.data needs at least one key");
        for (const auto& [key, source] : *spec.data) {
            if (!is_secret_key(key)) {
                return fail(fmt::format("spec.data key '{}' may contain only letters, digits, '-', '_' and '.'",
                                        text_excerpt(key)));
            }
        }
        return {};
    }
    if (spec.type == "Password" || spec.type == "Token") {
        if (!value || data || registry) {
            return fail(fmt::format("a {} has spec.value (one source), not data or registry", spec.type));
        }
        return {};
    }
    if (spec.type == "DockerRegistry") {
        if (!registry || data || value) return fail("a DockerRegistry has spec.registry, not data or value");
        if (std::holds_alternative<GenerateSource>(spec.registry->password)) {
            return fail("spec.registry.password comes from fromEnv or fromFile; the portal cannot generate it");
        }
        return {};
    }
    return fail(fmt::format("spec.type {}: apply manages K8sSecret, Password, Token and DockerRegistry secrets",
                            text_excerpt(spec.type)));
}

RuleCheck secret_policy_rules(const SecretSpec& spec) {
    if (spec.format && spec.type != "K8sSecret") return fail("only a K8sSecret has spec.format");
    if (spec.reveal_policy && !portal_word_of(WordMap::RevealPolicy, *spec.reveal_policy)) {
        return fail(fmt::format("spec.revealPolicy must be RevealAllowed or ShowOnce, not '{}'",
                                text_excerpt(*spec.reveal_policy)));
    }
    if (spec.rotation && !parse_rotation_policy(*spec.rotation)) {
        return fail(fmt::format("spec.rotation must be none, manual or <n>d such as 90d, not '{}'",
                                text_excerpt(*spec.rotation)));
    }
    return {};
}

// The name of the Kubernetes Secret a binding writes.
const std::string& kubernetes_secret_name(const BindingSpec& binding) {
    if (binding.name) return *binding.name;
    if (const auto* name = std::get_if<std::string>(&binding.secret)) return *name;
    return std::get<ScopedSecretRef>(binding.secret).name;
}

RuleCheck binding_rules(std::string_view prefix, const std::string& label, const BindingSpec& binding) {
    if (const auto* scoped = std::get_if<ScopedSecretRef>(&binding.secret)) {
        const int scopes = int(scoped->environment.has_value()) + int(scoped->facet.has_value()) +
                           int(scoped->account.value_or(false));
        if (scopes > 1)
            return fail(fmt::format("{}: {}.secret names one scope: environment, facet or account", prefix, label));
    }
    if (binding.env) {
        if (const auto* word = std::get_if<std::string>(&*binding.env); word && *word != "all" && *word != "none") {
            return fail(fmt::format("{}: {}.env is all, none or a map of variable → key, not '{}'", prefix, label,
                                    text_excerpt(*word)));
        }
    }
    if (binding.values) {
        const bool plaintext = binding.plaintext_in_helm.value_or(false);
        for (const auto& [path_text, reference] : *binding.values) {
            auto path = parse_values_path(path_text);
            if (!path) {
                return fail(fmt::format(
                    "{}: {}.values: '{}' is not a chart values path (dot-separated keys, '\\.' for a dot inside a key, "
                    "'[]' at the end to append to a list)",
                    prefix, label, text_excerpt(path_text)));
            }
            if (path->segments.front() == kReservedValuesKey) {
                return fail(fmt::format("{}: {}.values: '{}' is reserved for the platform charts", prefix, label,
                                        text_excerpt(path_text)));
            }
            auto check = validate_value_ref(path_text, path->append, reference, plaintext);
            if (!check.ok()) {
                return fail(fmt::format("{}: {}.values.{}: {}", prefix, label, text_excerpt(path_text), check.error()));
            }
        }
    }
    return {};
}

}  // namespace

RuleCheck facet_rules(std::string_view prefix, const FacetSpec& spec) {
    const bool images = spec.images.has_value();
    const bool apps = spec.apps.has_value();
    const bool wordpress = spec.wordpress.has_value();
    if (spec.type == "Docker") {
        if (apps || wordpress) return fail(fmt::format("{}: a Docker facet has images, not apps or wordpress", prefix));
        return {};
    }
    if (spec.type == "SvelteKit") {
        if (images || wordpress) {
            return fail(fmt::format("{}: a SvelteKit facet has apps, not images or wordpress", prefix));
        }
        if (!apps) return {};
        const auto exposed = std::count_if(spec.apps->begin(), spec.apps->end(),
                                           [](const AppSpec& app) { return app.exposed.value_or(false); });
        if (exposed > 1) return fail(fmt::format("{}: spec.apps: only one app can be exposed", prefix));
        std::set<std::string> names;
        for (const AppSpec& app : *spec.apps) {
            if (!names.insert(app.name).second) {
                return fail(fmt::format("{}: spec.apps: '{}' is listed twice", prefix, text_excerpt(app.name)));
            }
        }
        return {};
    }
    if (spec.type == "WordPress") {
        if (images || apps) {
            return fail(fmt::format("{}: a WordPress facet has a wordpress site, not images or apps", prefix));
        }
        if (spec.default_platforms || spec.helm_chart) {
            return fail(fmt::format("{}: a WordPress facet has no platforms or Helm chart of its own", prefix));
        }
        if (!wordpress || trim_unicode(spec.wordpress->subdomain).empty()) {
            return fail(fmt::format("{}: spec.wordpress.subdomain is required", prefix));
        }
        return {};
    }
    return fail(
        fmt::format("{}: a facet's type is Docker, SvelteKit or WordPress, not {}", prefix, text_excerpt(spec.type)));
}

RuleCheck facet_version_rule(std::string_view prefix, const FacetSpec& spec) {
    if (spec.version && !parse_semver_triple(*spec.version)) {
        return fail(
            fmt::format("{}: spec.version must be major.minor.patch, not '{}'", prefix, text_excerpt(*spec.version)));
    }
    return {};
}

RuleCheck secret_scope_rule(std::string_view prefix, const Metadata& metadata) {
    if (metadata.environment && metadata.facet) {
        return fail(fmt::format(
            "{}: a secret lives in one scope: metadata.environment or metadata.facet, or neither for the account",
            prefix));
    }
    return {};
}

RuleCheck secret_rules(std::string_view prefix, const SecretSpec& spec) {
    auto check = secret_type_rules(spec);
    if (check.ok()) check = secret_policy_rules(spec);
    if (!check.ok()) return fail(fmt::format("{}: {}", prefix, check.error()));
    return {};
}

RuleCheck target_facet_rule(std::string_view prefix, const Metadata& metadata) {
    if (!metadata.facet || trim_unicode(*metadata.facet).empty()) {
        return fail(fmt::format("{}: a Target needs metadata.facet", prefix));
    }
    return {};
}

RuleCheck helm_release_name_rule(std::string_view name) {
    if (name.size() > kHelmReleaseNameLimit) {
        return fail(fmt::format("'{}' is longer than {} characters, the limit for a Helm release name",
                                text_excerpt(name), kHelmReleaseNameLimit));
    }
    const bool well_formed =
        !name.empty() && name.front() != '-' && name.back() != '-' && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        });
    if (!well_formed) {
        return fail(fmt::format(
            "'{}' is not a Helm release name: use lowercase letters, digits and '-', starting and ending with a letter "
            "or digit",
            text_excerpt(name)));
    }
    return {};
}

RuleCheck target_release_rule(std::string_view prefix, const TargetSpec& spec) {
    if (!spec.release) return {};
    auto check = helm_release_name_rule(*spec.release);
    if (!check.ok()) return fail(fmt::format("{}: spec.release: {}", prefix, check.error()));
    return {};
}

RuleCheck target_binding_rules(std::string_view prefix, const TargetSpec& spec) {
    if (!spec.secrets) return {};
    std::set<std::string> secret_names;
    for (std::size_t i = 0; i < spec.secrets->size(); ++i) {
        const BindingSpec& binding = (*spec.secrets)[i];
        const std::string label = fmt::format("spec.secrets[{}]", i);
        PELOX_TRY_VOID(binding_rules(prefix, label, binding));
        const std::string& name = kubernetes_secret_name(binding);
        if (!secret_names.insert(name).second) {
            return fail(fmt::format("{}: {}: two bindings use the Kubernetes Secret name '{}'", prefix, label,
                                    text_excerpt(name)));
        }
    }
    return {};
}

}  // namespace pelox
