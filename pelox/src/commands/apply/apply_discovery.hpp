// Finding the manifest inputs of `apply` and `diff`: the -f files and
// directories, "-" for standard input, else nortavel.yaml or the directory
// .nortavel/ in the working directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_error.hpp"
#include "manifest_reader.hpp"

namespace pelox {

// The whole file as UTF-8 text, or "cannot read {}: {}" (exit 2).
CliResult<std::string> apply_read_manifest_file(const std::filesystem::path& path);

// The entries whose file name has the extension "yaml" or "yml" (exactly;
// a name whose only '.' leads has none), sorted by path.
std::vector<std::filesystem::path> list_yaml_files(std::vector<std::filesystem::path> entries);

// The manifest files directly in the directory, sorted; "cannot read {}: {}"
// (exit 2) when it cannot be listed.
CliResult<std::vector<std::filesystem::path>> apply_collect_manifest_dir(const std::filesystem::path& dir);

// The inputs in reading order: the -f arguments as given, or the defaults
// of the working directory (the "no manifest" usage error when there are
// none).
CliResult<std::vector<ManifestSource>> apply_discover_sources(const std::vector<std::string>& files);

}  // namespace pelox
