// Shared bits of the manifest tests: object heads, text builders and reader
// shortcuts.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "manifest_reader.hpp"

namespace pelox::testing {

inline const std::string kEnvHead = "apiVersion: iam.nortavel.dev/v1alpha1\nkind: Environment\nmetadata: {name: dev}\n";
inline const std::string kFacetHead = "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Facet\nmetadata: {name: web}\n";
inline const std::string kSecretHead = "apiVersion: vault.nortavel.dev/v1alpha1\nkind: Secret\nmetadata: {name: db}\n";
inline const std::string kTargetHead =
    "apiVersion: apps.nortavel.dev/v1alpha1\nkind: Target\nmetadata: {name: prod, facet: web}\n";

// Where the messages about the first document of "m.yaml" start.
inline const std::string P = "m.yaml, document 1";

// A Target whose secrets list holds `fields`.
inline std::string binding(const std::string& fields) {
    return kTargetHead + "spec: {cluster: c, secrets: [" + fields + "]}\n";
}

// The error of reading `text` as "m.yaml", or "" when it reads cleanly.
inline std::string read_error(const std::string& text) {
    auto parsed = read_manifest(ManifestSource{"m.yaml", text, std::filesystem::path()});
    return parsed.ok() ? std::string() : parsed.error();
}

// The objects of `text`; fails the test when the read fails.
inline ParsedManifest read_ok(const std::string& text) {
    auto parsed = read_manifest(ManifestSource{"m.yaml", text, std::filesystem::path()});
    if (!parsed.ok()) {
        ADD_FAILURE() << parsed.error();
        return {};
    }
    return std::move(parsed).value();
}

struct ErrorRow {
    const char* name;
    std::string text;
    std::string error;  // "" when the text must read cleanly
};

inline void PrintTo(const ErrorRow& row, std::ostream* os) { *os << row.name; }

}  // namespace pelox::testing
