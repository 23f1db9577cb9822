#include "session/yaml_strict_reader.hpp"

#include <fmt/format.h>

#include "yaml_node_count.hpp"
#include "yaml_tree.hpp"

namespace pelox {

namespace {

std::string prefixed(std::string_view path, const std::string& message) {
    if (path.empty()) return message;
    return fmt::format("{}: {}", path, message);
}

std::string describe(const YamlNode& node) {
    if (node.is_null()) return "unit value";
    switch (node.kind) {
        case YamlNodeKind::Scalar: return fmt::format("string \"{}\"", node.text);
        case YamlNodeKind::Sequence: return "sequence";
        case YamlNodeKind::Mapping: return "map";
    }
    return "undefined value";
}

}  // namespace

std::string yaml_position(const YamlNode& node) {
    if (node.mark.line == 0) return {};
    return fmt::format(" at line {} column {}", node.mark.line, node.mark.column);
}

std::string yaml_type_error(const YamlNode& node, std::string_view path, std::string_view expected) {
    return prefixed(path,
                    fmt::format("invalid type: {}, expected {}{}", describe(node), expected, yaml_position(node)));
}

YamlResult<YamlStream> yaml_load_single_document(std::string_view text) {
    // The files read here are small and their lines short: a long line,
    // which the YAML library may hold whole, is refused sooner than in a
    // manifest, and so is a text that makes it hold much.
    constexpr std::size_t kLongestLine = std::size_t{64} << 10;
    constexpr std::size_t kLibraryBytes = std::size_t{32} << 20;
    // The records copy what they are built from, a node used through an
    // alias once for each use: the count refuses a text that would make
    // them copy much before anything is copied.
    YamlNodeCount count(kYamlStrictCountBounds);
    auto stream =
        parse_yaml_stream(text, YamlReadBounds{.library_bytes = kLibraryBytes, .line_bytes = kLongestLine}, &count);
    if (!stream.ok()) {
        const YamlError& error = stream.error();
        if (error.mark.line == 0) return Err{error.what};
        return Err{fmt::format("{} at line {} column {}", error.what, error.mark.line, error.mark.column)};
    }
    if (stream->documents.size() > 1)
        return Err{std::string("deserializing from YAML containing more than one document is not supported")};
    return std::move(stream).value();
}

const YamlNode* yaml_single_document(const YamlStream& stream) {
    return stream.documents.empty() ? nullptr : stream.documents.front();
}

YamlResult<YamlMembers> yaml_mapping_members(const YamlNode& node, std::string_view path, std::string_view record) {
    if (!node.is_mapping()) return Err{yaml_type_error(node, path, fmt::format("struct {}", record))};
    YamlMembers members;
    for (const auto& [key_node, value] : node.members) {
        // Keys that are not scalars cannot name a field; they are skipped like unknown keys.
        if (!key_node->is_scalar() || key_node->is_null()) continue;
        const std::string& key = key_node->text;
        if (yaml_find_member(members, key) != nullptr)
            return Err{prefixed(path, fmt::format("duplicate field `{}`{}", key, yaml_position(*key_node)))};
        members.emplace_back(key, value);
    }
    return members;
}

const YamlNode* yaml_find_member(const YamlMembers& members, std::string_view key) {
    for (const auto& [k, v] : members)
        if (k == key) return v;
    return nullptr;
}

std::string yaml_missing_field(const YamlNode& mapping, std::string_view path, std::string_view key) {
    return prefixed(path, fmt::format("missing field `{}`{}", key, yaml_position(mapping)));
}

YamlResult<std::string> yaml_required_text(const YamlNode& node, std::string_view path) {
    if (!node.is_scalar() || node.is_null()) return Err{yaml_type_error(node, path, "a string")};
    return node.text;
}

YamlResult<std::optional<std::string>> yaml_optional_text(const YamlNode& node, std::string_view path) {
    if (node.is_null()) return std::optional<std::string>{};
    if (!node.is_scalar()) return Err{yaml_type_error(node, path, "a string")};
    return std::optional<std::string>{node.text};
}

YamlResult<std::optional<bool>> yaml_bool(const YamlNode& node, std::string_view path, bool allow_null) {
    if (node.is_null() && allow_null) return std::optional<bool>{};
    // Quoted scalars carry the tag "!" and are strings, never booleans.
    if (node.is_scalar() && node.tag == "?") {
        const std::string& s = node.text;
        if (s == "true" || s == "True" || s == "TRUE") return std::optional<bool>{true};
        if (s == "false" || s == "False" || s == "FALSE") return std::optional<bool>{false};
    }
    return Err{yaml_type_error(node, path, "a boolean")};
}

}  // namespace pelox
