#include "commands/apply/apply_discovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "local_file.hpp"
#include "manifest_reader.hpp"
#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "text_utf8.hpp"

namespace pelox {

namespace {

namespace fs = std::filesystem;

CliError cannot_read(const fs::path& path, const std::string& reason) {
    return cli_error_usage(fmt::format("cannot read {}: {}", path.string(), reason));
}

bool has_manifest_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view extension(name.data() + dot + 1, name.size() - dot - 1);
    return extension == "yaml" || extension == "yml";
}

CliResult<std::string> manifest_text(const fs::path& path, Result<std::string, LocalReadFailure> read) {
    if (!read.ok()) return Err{cannot_read(path, local_read_reason(read.error()))};
    std::string text = std::move(read).value();
    if (utf8_invalid_offset(text).has_value()) return Err{cannot_read(path, "stream did not contain valid UTF-8")};
    return text;
}

// A file found in a manifest directory is read only when it is a regular
// file: a FIFO would wait for a writer that may never come, so it (and any
// other non-regular file) is skipped with a warning. The open itself never
// waits either, so a file swapped for a FIFO after the listing is skipped
// too. A subdirectory is still an unreadable manifest.
CliResult<std::optional<std::string>> read_listed_manifest_file(const fs::path& path) {
    auto read = read_local_file(path, kManifestTextBudget, true);
    if (!read.ok() && read.error().not_regular) {
        if (read.error().directory) return Err{cannot_read(path, std::strerror(EISDIR))};
        write_stderr_line(fmt::format("warning: skipping {}: it is not a regular file", path.string()));
        return std::optional<std::string>{};
    }
    std::string text = PELOX_TRY(manifest_text(path, std::move(read)));
    return std::optional<std::string>{std::move(text)};
}

CliStatus read_directory(const fs::path& dir, std::vector<ManifestSource>& sources) {
    const auto files = PELOX_TRY(apply_collect_manifest_dir(dir));
    for (const fs::path& file : files) {
        std::optional<std::string> text = PELOX_TRY(read_listed_manifest_file(file));
        if (text) sources.push_back(manifest_source_from_file(file, std::move(*text)));
    }
    return {};
}

}  // namespace

CliResult<std::string> apply_read_manifest_file(const fs::path& path) {
    // Any kind of file: `-f <(...)` gives a pipe.
    return manifest_text(path, read_local_file(path, kManifestTextBudget, false));
}

std::vector<fs::path> list_yaml_files(std::vector<fs::path> entries) {
    std::erase_if(entries, [](const fs::path& entry) { return !has_manifest_extension(entry.filename().string()); });
    std::sort(entries.begin(), entries.end());
    return entries;
}

CliResult<std::vector<fs::path>> apply_collect_manifest_dir(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return Err{cannot_read(dir, ec.message())};
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back(it->path());
        if (ec) break;
    }
    return list_yaml_files(std::move(entries));
}

CliResult<std::vector<ManifestSource>> apply_discover_sources(const std::vector<std::string>& files) {
    std::vector<ManifestSource> sources;
    if (!files.empty()) {
        for (const std::string& file : files) {
            if (file == "-") {
                std::string text = PELOX_TRY(read_stdin_to_end(kManifestTextBudget));
                sources.push_back(manifest_source_from_stdin(std::move(text)));
                continue;
            }
            std::error_code ec;
            if (fs::is_directory(file, ec)) {
                PELOX_TRY_VOID(read_directory(file, sources));
                continue;
            }
            std::string text = PELOX_TRY(apply_read_manifest_file(file));
            sources.push_back(manifest_source_from_file(file, std::move(text)));
        }
        return sources;
    }

    std::error_code ec;
    if (fs::is_regular_file("nortavel.yaml", ec) ||
        (fs::exists("nortavel.yaml", ec) && !fs::is_directory("nortavel.yaml", ec))) {
        std::string text = PELOX_TRY(apply_read_manifest_file("nortavel.yaml"));
        sources.push_back(manifest_source_from_file("nortavel.yaml", std::move(text)));
        return sources;
    }
    if (fs::is_directory(".nortavel", ec)) PELOX_TRY_VOID(read_directory(".nortavel", sources));
    if (sources.empty()) {
        return Err{cli_error_usage("no manifest: pass -f <file>, or run where nortavel.yaml or .nortavel/ is")};
    }
    return sources;
}

}  // namespace pelox
