#include "yaml_strict_reader.hpp"

#include <fmt/format.h>

namespace pelox {

namespace {

std::string prefixed(std::string_view path, const std::string& message) {
    if (path.empty()) return message;
    return fmt::format("{}: {}", path, message);
}

std::string describe(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Null: return "unit value";
        case YAML::NodeType::Scalar: return fmt::format("string \"{}\"", node.Scalar());
        case YAML::NodeType::Sequence: return "sequence";
        case YAML::NodeType::Map: return "map";
        case YAML::NodeType::Undefined: break;
    }
    return "undefined value";
}

}  // namespace

std::string yaml_position(const YAML::Node& node) {
    YAML::Mark mark = node.Mark();
    if (mark.is_null()) return {};
    return fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
}

std::string yaml_type_error(const YAML::Node& node, std::string_view path, std::string_view expected) {
    return prefixed(path, fmt::format("invalid type: {}, expected {}{}", describe(node), expected, yaml_position(node)));
}

YamlResult<std::optional<YAML::Node>> yaml_load_single_document(std::string_view text) {
    try {
        std::vector<YAML::Node> documents = YAML::LoadAll(std::string(text));
        if (documents.size() > 1)
            return Err{std::string("deserializing from YAML containing more than one document is not supported")};
        if (documents.empty()) return std::optional<YAML::Node>{};
        return std::optional<YAML::Node>{documents.front()};
    } catch (const YAML::Exception& e) {
        if (e.mark.is_null()) return Err{e.msg};
        return Err{fmt::format("{} at line {} column {}", e.msg, e.mark.line + 1, e.mark.column + 1)};
    } catch (const std::exception& e) {
        return Err{std::string(e.what())};
    }
}

YamlResult<std::vector<std::pair<std::string, YAML::Node>>> yaml_mapping_members(const YAML::Node& node,
                                                                                std::string_view path,
                                                                                std::string_view record) {
    if (!node.IsMap()) return Err{yaml_type_error(node, path, fmt::format("struct {}", record))};
    std::vector<std::pair<std::string, YAML::Node>> members;
    for (auto it = node.begin(); it != node.end(); ++it) {
        // Keys that are not scalars cannot name a field; they are skipped like unknown keys.
        if (!it->first.IsScalar()) continue;
        std::string key = it->first.Scalar();
        if (yaml_find_member(members, key) != nullptr)
            return Err{prefixed(path, fmt::format("duplicate field `{}`{}", key, yaml_position(it->first)))};
        members.emplace_back(std::move(key), it->second);
    }
    return members;
}

const YAML::Node* yaml_find_member(const std::vector<std::pair<std::string, YAML::Node>>& members,
                                   std::string_view key) {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

std::string yaml_missing_field(const YAML::Node& mapping, std::string_view path, std::string_view key) {
    return prefixed(path, fmt::format("missing field `{}`{}", key, yaml_position(mapping)));
}

YamlResult<std::string> yaml_required_text(const YAML::Node& node, std::string_view path) {
    if (!node.IsScalar()) return Err{yaml_type_error(node, path, "a string")};
    return node.Scalar();
}

YamlResult<std::optional<std::string>> yaml_optional_text(const YAML::Node& node, std::string_view path) {
    if (node.IsNull()) return std::optional<std::string>{};
    if (!node.IsScalar()) return Err{yaml_type_error(node, path, "a string")};
    return std::optional<std::string>{node.Scalar()};
}

YamlResult<std::optional<bool>> yaml_bool(const YAML::Node& node, std::string_view path, bool allow_null) {
    if (node.IsNull() && allow_null) return std::optional<bool>{};
    // Quoted scalars carry the tag "!" and are strings, never booleans.
    if (node.IsScalar() && node.Tag() == "?") {
        const std::string& s = node.Scalar();
        if (s == "true" || s == "True" || s == "TRUE") return std::optional<bool>{true};
        if (s == "false" || s == "False" || s == "FALSE") return std::optional<bool>{false};
    }
    return Err{yaml_type_error(node, path, "a boolean")};
}

}  // namespace pelox
