// The `version` verb: the client's version, commit and platform.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "output/console.hpp"
#include "product.hpp"
#include "program/verbs.hpp"

namespace pelox {

namespace {

// The client's version record, members in declared order.
nlohmann::ordered_json version_record() {
    nlohmann::ordered_json info;
    info["version"] = kProgramVersion;
    info["gitCommit"] = kGitCommit;
    info["platform"] = kPlatform;
    nlohmann::ordered_json doc;
    doc["clientVersion"] = std::move(info);
    return doc;
}

}  // namespace

CliStatus run_version(const Cli&, const Version& args) {
    if (!args.output) {
        write_stdout(fmt::format("Client Version: {}\nGit Commit:     {}\nPlatform:       {}\n", kProgramVersion,
                                 kGitCommit, kPlatform));
        return {};
    }
    auto text = render_json_or_yaml(version_record(), *args.output == DataFormat::Yaml);
    if (!text) return Err{std::move(text).error()};
    write_stdout(*text);
    return {};
}

}  // namespace pelox
