#include "manifest_reader.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "api_version.hpp"
#include "manifest_rules.hpp"
#include "text_utf8.hpp"
#include "unicode_trim.hpp"
#include "yaml_to_json.hpp"

namespace pelox {

using nlohmann::json;

namespace {

// "{prefix}: {section}{.path}: {message}"; a list position right under the
// section is glued to it ("spec[0]").
std::string decode_error_text(std::string_view prefix, std::string_view section, const DecodeError& error) {
    std::string suffix;
    if (!error.path.empty()) {
        suffix = error.path.front().is_index ? "" : ".";
        suffix += decode_path_text(error.path);
    }
    return fmt::format("{}: {}{}: {}", prefix, section, suffix, error.message);
}

template <class T>
Result<T, std::string> in_section(Decoded<T> decoded, std::string_view prefix, std::string_view section) {
    if (!decoded.ok()) return Err{decode_error_text(prefix, section, decoded.error())};
    return std::move(decoded).value();
}

struct KindEntry {
    ManifestKind kind;
    const char* group;
};

std::optional<KindEntry> applied_kind(const std::string& kind) {
    if (kind == "Environment") return KindEntry{ManifestKind::Environment, "iam"};
    if (kind == "Facet") return KindEntry{ManifestKind::Facet, "apps"};
    if (kind == "Secret") return KindEntry{ManifestKind::Secret, "vault"};
    if (kind == "Target") return KindEntry{ManifestKind::Target, "apps"};
    return std::nullopt;
}

// The message for a kind that is not applied.
std::string refused_kind_text(std::string_view prefix, const std::string& kind) {
    const std::string verb = kind == "Build"        ? "build"
                             : kind == "Release"    ? "release"
                             : kind == "Deployment" ? "deploy"
                                                    : "";
    if (!verb.empty()) {
        return fmt::format("{}: a {} is a record of an action and is not applied; use `pelox {}`", prefix, kind, verb);
    }
    if (kind == "Contract") {
        return fmt::format(
            "{}: contracts are billable and created in the portal; apply manages Environment, Facet and Target",
            prefix);
    }
    return fmt::format("{}: unknown kind `{}`: apply manages Environment, Facet, Secret and Target", prefix,
                       text_excerpt(kind));
}

using SpecVariant = decltype(ManifestObject::spec);

Result<SpecVariant, std::string> read_spec(ManifestKind kind, const json& spec, const Metadata& metadata,
                                           std::string_view prefix) {
    switch (kind) {
        case ManifestKind::Environment:
            return SpecVariant(PELOX_TRY(in_section(decode_environment_spec(spec), prefix, "spec")));
        case ManifestKind::Facet: {
            FacetSpec facet = PELOX_TRY(in_section(decode_facet_spec(spec), prefix, "spec"));
            PELOX_TRY_VOID(facet_rules(prefix, facet));
            PELOX_TRY_VOID(facet_version_rule(prefix, facet));
            return SpecVariant(std::move(facet));
        }
        case ManifestKind::Secret: {
            PELOX_TRY_VOID(secret_scope_rule(prefix, metadata));
            SecretSpec secret = PELOX_TRY(in_section(decode_secret_spec(spec), prefix, "spec"));
            PELOX_TRY_VOID(secret_rules(prefix, secret));
            return SpecVariant(std::move(secret));
        }
        case ManifestKind::Target: {
            PELOX_TRY_VOID(target_facet_rule(prefix, metadata));
            TargetSpec target = PELOX_TRY(in_section(decode_target_spec(spec), prefix, "spec"));
            PELOX_TRY_VOID(target_release_rule(prefix, target));
            PELOX_TRY_VOID(target_binding_rules(prefix, target));
            return SpecVariant(std::move(target));
        }
    }
    return Err{std::string(prefix) + ": unknown kind"};
}

// One document: nothing for a null document, else the object or the error.
Result<std::optional<ManifestObject>, std::string> read_document(const json& document, std::string_view prefix,
                                                                 const ManifestSource& source,
                                                                 std::vector<std::string>& warnings) {
    if (document.is_null()) return std::optional<ManifestObject>();
    if (!document.is_object()) {
        return Err{fmt::format("{}: expected an object with apiVersion, kind, metadata and spec", prefix)};
    }
    const auto api_version = document.find("apiVersion");
    if (api_version == document.end() || !api_version->is_string()) {
        return Err{fmt::format("{}: apiVersion is required", prefix)};
    }
    const auto kind_member = document.find("kind");
    if (kind_member == document.end() || !kind_member->is_string()) {
        return Err{fmt::format("{}: kind is required", prefix)};
    }
    for (auto it = document.begin(); it != document.end(); ++it) {
        const std::string& key = it.key();
        if (key != "apiVersion" && key != "kind" && key != "metadata" && key != "spec" && key != "status") {
            return Err{fmt::format("{}: unknown field `{}`, expected apiVersion, kind, metadata or spec", prefix,
                                   text_excerpt(key))};
        }
    }
    const std::string& kind_text = kind_member->get_ref<const std::string&>();
    const auto entry = applied_kind(kind_text);
    if (!entry) return Err{refused_kind_text(prefix, kind_text)};
    const std::string expected = api_version_of_group(entry->group);
    if (api_version->get_ref<const std::string&>() != expected) {
        return Err{fmt::format("{}: apiVersion of a {} must be {}, not {}", prefix, kind_text, expected,
                               text_excerpt(api_version->get_ref<const std::string&>()))};
    }

    const auto metadata_member = document.find("metadata");
    const json metadata_value = metadata_member == document.end() ? json(nullptr) : *metadata_member;
    Metadata metadata = PELOX_TRY(in_section(decode_metadata(metadata_value), prefix, "metadata"));
    if (trim_unicode(metadata.name).empty()) return Err{fmt::format("{}: metadata.name must not be empty", prefix)};
    if (metadata.labels || metadata.annotations) {
        warnings.push_back(fmt::format("{}/{}: labels and annotations are ignored until the portal can store them",
                                       kind_text, metadata.name));
    }
    if (metadata.environment && entry->kind != ManifestKind::Secret) {
        return Err{fmt::format(
            "{}: metadata.environment is for secrets; contracts list their environments in the portal", prefix)};
    }

    const auto spec_member = document.find("spec");
    const json spec_value = spec_member == document.end() ? json::object() : *spec_member;
    SpecVariant spec = PELOX_TRY(read_spec(entry->kind, spec_value, metadata, prefix));
    return std::optional<ManifestObject>(ManifestObject{std::move(metadata.name), std::move(metadata.facet),
                                                        std::move(metadata.environment), std::move(spec),
                                                        source.base_dir});
}

}  // namespace

ManifestSource manifest_source_from_file(const std::filesystem::path& path, std::string text) {
    std::optional<std::filesystem::path> base_dir;
    if (path.has_relative_path()) base_dir = path.parent_path();
    return ManifestSource{path.string(), std::move(text), std::move(base_dir)};
}

ManifestSource manifest_source_from_stdin(std::string text) {
    return ManifestSource{"<stdin>", std::move(text), std::nullopt};
}

const char* manifest_kind_name(ManifestKind kind) {
    switch (kind) {
        case ManifestKind::Environment: return "Environment";
        case ManifestKind::Facet: return "Facet";
        case ManifestKind::Secret: return "Secret";
        case ManifestKind::Target: return "Target";
    }
    return "?";
}

std::string secret_scope_key(const std::optional<std::string>& environment, const std::optional<std::string>& facet) {
    if (environment) return fmt::format("env:{}", *environment);
    if (facet) return fmt::format("facet:{}", *facet);
    return "account";
}

std::string secret_scope_key(const Metadata& metadata) {
    return secret_scope_key(metadata.environment, metadata.facet);
}

std::string manifest_object_key(const ManifestObject& object) {
    switch (object.kind()) {
        case ManifestKind::Environment: return fmt::format("Environment/{}", object.name);
        case ManifestKind::Facet: return fmt::format("Facet/{}", object.name);
        case ManifestKind::Secret:
            return fmt::format("Secret/{}/{}", secret_scope_key(object.environment, object.facet), object.name);
        case ManifestKind::Target:
            return fmt::format("Target/{}/{}", object.facet ? *object.facet : std::string("?"), object.name);
    }
    return object.name;
}

Result<ParsedManifest, std::string> read_manifest(const ManifestSource& source) {
    std::vector<json> documents = PELOX_TRY(yaml_documents_to_json(source.text, source.label));
    ParsedManifest parsed;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::string prefix = fmt::format("{}, document {}", source.label, i + 1);
        auto object = PELOX_TRY(read_document(documents[i], prefix, source, parsed.warnings));
        if (object) parsed.objects.push_back(std::move(*object));
    }
    if (parsed.objects.empty()) return Err{fmt::format("{}: no objects", source.label)};
    std::set<std::string> keys;
    for (const ManifestObject& object : parsed.objects) {
        std::string key = manifest_object_key(object);
        if (keys.count(key)) return Err{fmt::format("{}: {} appears twice", source.label, text_excerpt(key))};
        keys.insert(std::move(key));
    }
    std::stable_sort(parsed.objects.begin(), parsed.objects.end(),
                     [](const ManifestObject& a, const ManifestObject& b) { return a.spec.index() < b.spec.index(); });
    return parsed;
}

}  // namespace pelox
