// Field tables of the manifest records, and the decoding of the values that
// take several forms (tried in order; the failures of the forms tried are
// dropped) and of secret value sources.
#include "manifest_records.hpp"

#include "unicode_trim.hpp"

namespace pelox {

using nlohmann::json;

namespace {

template <class R, std::size_t N>
DecodeStatus decode_with(const json& value, DecodeCursor& cursor, R& out, const char* label,
                         const FieldDef<R> (&fields)[N], RecordOptions options = {}) {
    return decode_record(value, cursor, out, RecordDef<R>{label, std::span<const FieldDef<R>>(fields, N)}, options);
}

// The value of `generate`: a boolean, or a mapping with an optional length
// (other keys ignored, no list form).
struct GenerateOptions {
    std::optional<std::uint32_t> length;
};
struct GenerateFields : std::variant<bool, GenerateOptions> {
    using std::variant<bool, GenerateOptions>::variant;
};

// The mapping of one secret value source, before the one-source rule.
struct SourceTable {
    std::optional<GenerateFields> generate;
    std::optional<std::string> from_env;
    std::optional<std::string> from_file;
};

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, GenerateOptions& out) {
    static const FieldDef<GenerateOptions> fields[] = {field<&GenerateOptions::length>("length")};
    return decode_with(value, cursor, out, "struct Options", fields,
                       RecordOptions{.ignore_unknown_keys = true, .allow_list_form = false});
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, GenerateFields& out) {
    if (value.is_boolean()) {
        out = value.get<bool>();
        return {};
    }
    GenerateOptions options;
    if (try_form(value, options)) {
        out = options;
        return {};
    }
    return Err{cursor.fail(untagged_enum_message("GenerateFields"))};
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, SourceTable& out) {
    static const FieldDef<SourceTable> fields[] = {
        field<&SourceTable::generate>("generate"),
        field<&SourceTable::from_env>("fromEnv"),
        field<&SourceTable::from_file>("fromFile"),
    };
    return decode_with(value, cursor, out, "struct SourceFields", fields,
                       RecordOptions{.ignore_unknown_keys = false, .allow_list_form = false});
}

}  // namespace

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, SourceFields& out) {
    static const char* const kNotAMapping = "values do not belong in a manifest; use fromEnv, fromFile or generate";
    static const char* const kNotOne = "give exactly one of generate, fromEnv and fromFile";
    if (!value.is_object()) return Err{cursor.fail(kNotAMapping)};
    // Failures inside the mapping are reported at the source value itself.
    SourceTable table;
    DecodeCursor inner;
    auto status = decode_value(value, inner, table);
    if (!status.ok()) return Err{cursor.fail(std::move(status).error().message)};

    const bool has_env = table.from_env.has_value();
    const bool has_file = table.from_file.has_value();
    if (table.generate) {
        if (has_env || has_file) return Err{cursor.fail(kNotOne)};
        if (const bool* flag = std::get_if<bool>(&*table.generate)) {
            if (!*flag) return Err{cursor.fail(kNotOne)};
            out = GenerateSource{};
        } else {
            out = GenerateSource{std::get<GenerateOptions>(*table.generate).length};
        }
        return {};
    }
    if (has_env == has_file) return Err{cursor.fail(kNotOne)};
    const std::string& text = has_env ? *table.from_env : *table.from_file;
    if (trim_unicode(text).empty()) return Err{cursor.fail(kNotOne)};
    if (has_env) {
        out = FromEnvSource{text};
    } else {
        out = FromFileSource{text};
    }
    return {};
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, Metadata& out) {
    static const FieldDef<Metadata> fields[] = {
        field<&Metadata::name>("name"),
        field<&Metadata::facet>("facet"),
        field<&Metadata::environment>("environment"),
        field<&Metadata::labels>("labels"),
        field<&Metadata::annotations>("annotations"),
        field<&Metadata::uid>("uid"),
        field<&Metadata::id>("id"),
        field<&Metadata::creation_timestamp>("creationTimestamp"),
        field<&Metadata::environments>("environments"),
        field<&Metadata::scope>("scope"),
    };
    return decode_with(value, cursor, out, "struct Metadata", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, EnvironmentSpec& out) {
    static const FieldDef<EnvironmentSpec> fields[] = {field<&EnvironmentSpec::vlan>("vlan")};
    return decode_with(value, cursor, out, "struct EnvironmentSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, GitSpec& out) {
    static const FieldDef<GitSpec> fields[] = {
        field<&GitSpec::git>("git"),
        field<&GitSpec::path>("path"),
        field<&GitSpec::preset>("preset"),
    };
    return decode_with(value, cursor, out, "struct GitSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, ArtifactExport& out) {
    static const FieldDef<ArtifactExport> fields[] = {
        field<&ArtifactExport::name>("name"),
        field<&ArtifactExport::stage>("stage"),
        field<&ArtifactExport::path>("path"),
        field<&ArtifactExport::kind>("kind"),
    };
    return decode_with(value, cursor, out, "struct ArtifactExport", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, ImageSpec& out) {
    static const FieldDef<ImageSpec> fields[] = {
        field<&ImageSpec::name>("name"),
        field<&ImageSpec::source>("source"),
        field<&ImageSpec::dockerfile>("dockerfile"),
        field<&ImageSpec::artifact_exports>("artifactExports"),
    };
    return decode_with(value, cursor, out, "struct ImageSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, AppSpec& out) {
    static const FieldDef<AppSpec> fields[] = {
        field<&AppSpec::name>("name"),
        field<&AppSpec::source>("source"),
        field<&AppSpec::adapter>("adapter"),
        field<&AppSpec::exposed>("exposed"),
        field<&AppSpec::spa_fallback>("spaFallback"),
    };
    return decode_with(value, cursor, out, "struct AppSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, WordPressSpec& out) {
    static const FieldDef<WordPressSpec> fields[] = {
        field<&WordPressSpec::subdomain>("subdomain"),
        field<&WordPressSpec::username>("username"),
        field<&WordPressSpec::database>("database"),
    };
    return decode_with(value, cursor, out, "struct WordPressSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, FacetSpec& out) {
    static const FieldDef<FacetSpec> fields[] = {
        field<&FacetSpec::type>("type"),
        field<&FacetSpec::version>("version"),
        field<&FacetSpec::default_platforms>("defaultPlatforms"),
        field<&FacetSpec::images>("images"),
        field<&FacetSpec::helm_chart>("helmChart"),
        field<&FacetSpec::apps>("apps"),
        field<&FacetSpec::wordpress>("wordpress"),
    };
    return decode_with(value, cursor, out, "struct FacetSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, RegistrySpec& out) {
    static const FieldDef<RegistrySpec> fields[] = {
        field<&RegistrySpec::server>("server"),
        field<&RegistrySpec::username>("username"),
        field<&RegistrySpec::password>("password"),
    };
    return decode_with(value, cursor, out, "struct RegistrySpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, SecretSpec& out) {
    static const FieldDef<SecretSpec> fields[] = {
        field<&SecretSpec::type>("type"),         field<&SecretSpec::format>("format"),
        field<&SecretSpec::data>("data"),         field<&SecretSpec::value>("value"),
        field<&SecretSpec::registry>("registry"), field<&SecretSpec::reveal_policy>("revealPolicy"),
        field<&SecretSpec::rotation>("rotation"),
    };
    return decode_with(value, cursor, out, "struct SecretSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, ScopedSecretRef& out) {
    static const FieldDef<ScopedSecretRef> fields[] = {
        field<&ScopedSecretRef::name>("name"),
        field<&ScopedSecretRef::environment>("environment"),
        field<&ScopedSecretRef::facet>("facet"),
        field<&ScopedSecretRef::account>("account"),
    };
    return decode_with(value, cursor, out, "struct ScopedSecretRef", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, KeyRefSpec& out) {
    static const FieldDef<KeyRefSpec> fields[] = {field<&KeyRefSpec::key>("key")};
    return decode_with(value, cursor, out, "struct KeyRefSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, EnvRefSpec& out) {
    static const FieldDef<EnvRefSpec> fields[] = {field<&EnvRefSpec::env>("env")};
    return decode_with(value, cursor, out, "struct EnvRefSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, MountRefSpec& out) {
    static const FieldDef<MountRefSpec> fields[] = {field<&MountRefSpec::mount>("mount")};
    return decode_with(value, cursor, out, "struct MountRefSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, PlainRefSpec& out) {
    static const FieldDef<PlainRefSpec> fields[] = {field<&PlainRefSpec::value>("value")};
    return decode_with(value, cursor, out, "struct PlainRefSpec", fields);
}

namespace {

// Tries the form `T` on the value; on success stores it in `out`.
template <class T, class Variant>
bool take_form(const json& value, Variant& out) {
    T form{};
    if (!try_form(value, form)) return false;
    out = std::move(form);
    return true;
}

}  // namespace

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, SecretRefSpec& out) {
    if (take_form<std::string>(value, out) || take_form<ScopedSecretRef>(value, out)) return {};
    return Err{cursor.fail(untagged_enum_message("SecretRefSpec"))};
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, EnvSpec& out) {
    if (take_form<std::string>(value, out) || take_form<TextMap>(value, out)) return {};
    return Err{cursor.fail(untagged_enum_message("EnvSpec"))};
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, ValueRefSpec& out) {
    if (take_form<std::string>(value, out) || take_form<KeyRefSpec>(value, out) || take_form<EnvRefSpec>(value, out) ||
        take_form<MountRefSpec>(value, out) || take_form<PlainRefSpec>(value, out)) {
        return {};
    }
    return Err{cursor.fail(untagged_enum_message("ValueRefSpec"))};
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, BindingSpec& out) {
    static const FieldDef<BindingSpec> fields[] = {
        field<&BindingSpec::secret>("secret"), field<&BindingSpec::name>("name"),
        field<&BindingSpec::env>("env"),       field<&BindingSpec::mount>("mount"),
        field<&BindingSpec::values>("values"), field<&BindingSpec::plaintext_in_helm>("plaintextInHelm"),
    };
    return decode_with(value, cursor, out, "struct BindingSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, ValuesSpec& out) {
    static const FieldDef<ValuesSpec> fields[] = {
        field<&ValuesSpec::git>("git"),
        field<&ValuesSpec::files>("files"),
    };
    return decode_with(value, cursor, out, "struct ValuesSpec", fields);
}

DecodeStatus decode_custom(const json& value, DecodeCursor& cursor, TargetSpec& out) {
    static const FieldDef<TargetSpec> fields[] = {
        field<&TargetSpec::cluster>("cluster"), field<&TargetSpec::namespace_>("namespace"),
        field<&TargetSpec::release>("release"), field<&TargetSpec::values>("values"),
        field<&TargetSpec::secrets>("secrets"),
    };
    return decode_with(value, cursor, out, "struct TargetSpec", fields);
}

namespace {

template <class R>
Decoded<R> decode_section(const json& value) {
    R record{};
    DecodeCursor cursor;
    PELOX_TRY_VOID(decode_value(value, cursor, record));
    return record;
}

}  // namespace

Decoded<Metadata> decode_metadata(const json& value) { return decode_section<Metadata>(value); }
Decoded<EnvironmentSpec> decode_environment_spec(const json& value) { return decode_section<EnvironmentSpec>(value); }
Decoded<FacetSpec> decode_facet_spec(const json& value) { return decode_section<FacetSpec>(value); }
Decoded<SecretSpec> decode_secret_spec(const json& value) { return decode_section<SecretSpec>(value); }
Decoded<TargetSpec> decode_target_spec(const json& value) { return decode_section<TargetSpec>(value); }

}  // namespace pelox
