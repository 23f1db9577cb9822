// Reading one manifest input (a file, or standard input) into the objects
// that `apply` and `diff` plan, in apply order. Pure: no file or network
// access; the first error ends the read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "manifest_records.hpp"
#include "result.hpp"

namespace pelox {

// The most bytes of manifest text read from one input, and from one file that
// a manifest names (`fromFile`): the same as the YAML reader's text budget.
inline constexpr std::size_t kManifestTextBudget = std::size_t{32} << 20;

// One manifest input. The label names it in messages ("deploy/app.yaml",
// "<stdin>"); the base directory, against which relative `fromFile` paths are
// resolved, is carried on its own: empty for the working directory, none
// only for standard input.
struct ManifestSource {
    std::string label;
    std::string text;
    std::optional<std::filesystem::path> base_dir;
};

// A file as discovery names it: its path is the label, its parent directory
// the base directory (a bare file name gives the empty path).
ManifestSource manifest_source_from_file(const std::filesystem::path& path, std::string text);
// Standard input: the label "<stdin>" and no base directory.
ManifestSource manifest_source_from_stdin(std::string text);

// The applied kinds, in apply order (the index of `ManifestObject::spec`).
enum class ManifestKind { Environment = 0, Facet = 1, Secret = 2, Target = 3 };
const char* manifest_kind_name(ManifestKind kind);  // "Environment", ...

struct ManifestObject {
    std::string name;                        // metadata.name as written
    std::optional<std::string> facet;        // metadata.facet as written
    std::optional<std::string> environment;  // metadata.environment as written
    std::variant<EnvironmentSpec, FacetSpec, SecretSpec, TargetSpec> spec;
    std::optional<std::filesystem::path> base_dir;

    ManifestKind kind() const { return static_cast<ManifestKind>(spec.index()); }
};

struct ParsedManifest {
    std::vector<ManifestObject> objects;  // apply order; one kind keeps document order
    std::vector<std::string> warnings;    // document order
};

// All objects of the input, or the one error text.
Result<ParsedManifest, std::string> read_manifest(const ManifestSource& source);

// "env:{}" (the environment wins), "facet:{}" or "account".
std::string secret_scope_key(const std::optional<std::string>& environment, const std::optional<std::string>& facet);
std::string secret_scope_key(const Metadata& metadata);

// "Environment/{name}", "Facet/{name}", "Secret/{scope}/{name}",
// "Target/{facet or ?}/{name}": names the object in messages, plans and the
// duplicate test.
std::string manifest_object_key(const ManifestObject& object);

}  // namespace pelox
