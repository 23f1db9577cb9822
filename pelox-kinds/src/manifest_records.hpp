// The typed records of a manifest object's `metadata` and `spec` sections.
//
// Fields are in the declared order of each record's YAML keys; optional
// fields are absent when the key is missing or null. Decoding reports the
// first failure with its path inside the section.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "generate_source.hpp"
#include "manifest_decoder.hpp"

namespace pelox {

using TextMap = std::map<std::string, std::string>;

struct Metadata {
    std::string name;
    std::optional<std::string> facet;
    std::optional<std::string> environment;
    std::optional<TextMap> labels;
    std::optional<TextMap> annotations;
    // Read-only members of printed kind objects: accepted and held unchanged.
    std::optional<nlohmann::json> uid;
    std::optional<nlohmann::json> id;
    std::optional<nlohmann::json> creation_timestamp;
    std::optional<nlohmann::json> environments;
    std::optional<nlohmann::json> scope;
};

struct EnvironmentSpec {
    std::optional<std::string> vlan;
};

// The source of an image or app, and a facet's Helm chart.
struct GitSpec {
    std::optional<std::string> git;
    std::optional<std::string> path;
    std::optional<std::string> preset;
};

struct ArtifactExport {
    std::string name;
    std::string stage;
    std::string path;
    std::optional<std::string> kind;
};

struct ImageSpec {
    std::string name;
    std::optional<GitSpec> source;
    std::optional<std::string> dockerfile;
    std::optional<std::vector<ArtifactExport>> artifact_exports;
};

struct AppSpec {
    std::string name;
    std::optional<GitSpec> source;
    std::optional<std::string> adapter;
    std::optional<bool> exposed;
    std::optional<bool> spa_fallback;
};

struct WordPressSpec {
    std::string subdomain;
    std::optional<std::string> username;
    std::optional<std::string> database;
};

struct FacetSpec {
    std::string type;
    std::optional<std::string> version;
    std::optional<std::vector<std::string>> default_platforms;
    std::optional<std::vector<ImageSpec>> images;
    std::optional<GitSpec> helm_chart;
    std::optional<std::vector<AppSpec>> apps;
    std::optional<WordPressSpec> wordpress;
};

// Where one secret value comes from; exactly one source.
struct FromEnvSource {
    std::string variable;  // as written, untrimmed
    bool operator==(const FromEnvSource&) const = default;
};
struct FromFileSource {
    std::string path;  // as written; relative to the manifest's base directory
    bool operator==(const FromFileSource&) const = default;
};
using SourceFields = std::variant<GenerateSource, FromEnvSource, FromFileSource>;

struct RegistrySpec {
    std::string server;
    std::optional<std::string> username;
    SourceFields password;
};

struct SecretSpec {
    std::string type;
    std::optional<std::string> format;
    std::optional<std::map<std::string, SourceFields>> data;
    std::optional<SourceFields> value;
    std::optional<RegistrySpec> registry;
    std::optional<std::string> reveal_policy;
    std::optional<std::string> rotation;
};

struct ScopedSecretRef {
    std::string name;
    std::optional<std::string> environment;
    std::optional<std::string> facet;
    std::optional<bool> account;
};
// The secret's name, or its name with a scope.
using SecretRefSpec = std::variant<std::string, ScopedSecretRef>;

// "all"/"none", or a map of environment variable to secret key. (A class of
// its own so that the decoder finds its overload.)
struct EnvSpec : std::variant<std::string, TextMap> {
    using std::variant<std::string, TextMap>::variant;
};

struct KeyRefSpec {
    std::string key;
};
struct EnvRefSpec {
    TextMap env;
};
struct MountRefSpec {
    std::string mount;
};
struct PlainRefSpec {
    std::string value;
};
// What a chart values path receives: a word (secretName, envFrom, volume,
// pullSecret), or one of the four single-key mappings.
using ValueRefSpec = std::variant<std::string, KeyRefSpec, EnvRefSpec, MountRefSpec, PlainRefSpec>;

struct BindingSpec {
    SecretRefSpec secret;
    std::optional<std::string> name;
    std::optional<EnvSpec> env;
    std::optional<std::string> mount;
    std::optional<std::map<std::string, ValueRefSpec>> values;
    std::optional<bool> plaintext_in_helm;
};

struct ValuesSpec {
    std::optional<std::string> git;
    std::optional<std::vector<std::string>> files;
};

struct TargetSpec {
    std::string cluster;
    std::optional<std::string> namespace_;
    std::optional<std::string> release;
    std::optional<ValuesSpec> values;
    std::optional<std::vector<BindingSpec>> secrets;
};

// Entry points: the section's value in, the record or the first failure out.
Decoded<Metadata> decode_metadata(const nlohmann::json& value);
Decoded<EnvironmentSpec> decode_environment_spec(const nlohmann::json& value);
Decoded<FacetSpec> decode_facet_spec(const nlohmann::json& value);
Decoded<SecretSpec> decode_secret_spec(const nlohmann::json& value);
Decoded<TargetSpec> decode_target_spec(const nlohmann::json& value);

// Decoders of the nested types, found by the generic decoder.
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, Metadata&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, EnvironmentSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, GitSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, ArtifactExport&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, ImageSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, AppSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, WordPressSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, FacetSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, SourceFields&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, RegistrySpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, SecretSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, ScopedSecretRef&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, SecretRefSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, EnvSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, KeyRefSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, EnvRefSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, MountRefSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, PlainRefSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, ValueRefSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, BindingSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, ValuesSpec&);
DecodeStatus decode_custom(const nlohmann::json&, DecodeCursor&, TargetSpec&);

}  // namespace pelox
