#include "manifest_values_path.hpp"

#include <fmt/format.h>

#include "text_utf8.hpp"
#include "unicode_trim.hpp"

namespace pelox {
namespace {

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool is_env_variable_name(std::string_view name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (name.empty() || !letter(name.front())) return false;
    for (char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool is_absolute_without_parent_steps(std::string_view mount) {
    if (mount.empty() || mount.front() != '/') return false;
    std::size_t start = 0;
    while (start <= mount.size()) {
        std::size_t slash = mount.find('/', start);
        if (slash == std::string_view::npos) slash = mount.size();
        if (mount.substr(start, slash - start) == "..") return false;
        start = slash + 1;
    }
    return true;
}

}  // namespace

std::optional<ValuesPath> parse_values_path(std::string_view text) {
    if (text.empty() || text.size() > 256) return std::nullopt;
    ValuesPath path;
    if (text.size() >= 2 && text.substr(text.size() - 2) == "[]") {
        text.remove_suffix(2);
        path.append = true;
    }
    std::string key;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        const std::size_t length = utf8_decode_at(text, pos, cp);
        if (length == 0) return std::nullopt;
        if (cp == '.') {
            if (key.empty()) return std::nullopt;
            path.segments.push_back(std::move(key));
            key.clear();
        } else if (cp == '\\') {
            if (pos + 1 >= text.size() || text[pos + 1] != '.') return std::nullopt;
            key += '.';
            pos += 2;
            continue;
        } else if (is_unicode_white_space(cp) || cp == '[' || cp == ']' || is_control(cp)) {
            return std::nullopt;
        } else {
            key.append(text.substr(pos, length));
        }
        pos += length;
    }
    if (key.empty()) return std::nullopt;
    path.segments.push_back(std::move(key));
    return path;
}

Result<void, std::string> require_list_path(bool append, std::string_view word) {
    if (append) return {};
    return Err{fmt::format("{} is a list item, so the path ends with '[]'", word)};
}

Result<void, std::string> validate_value_ref(std::string_view path, bool append, const ValueRefSpec& reference,
                                             bool plaintext_in_helm) {
    if (const auto* word = std::get_if<std::string>(&reference)) {
        if (*word == "secretName") return {};
        if (*word == "envFrom" || *word == "volume" || *word == "pullSecret") {
            return require_list_path(append, *word);
        }
        return Err{
            fmt::format("{} is secretName, {{key: <key>}}, envFrom, {{env: {{VAR: <key>}}}}, volume, "
                        "{{mount: /path}} or pullSecret, not '{}'",
                        text_excerpt(path), text_excerpt(*word))};
    }
    if (std::holds_alternative<KeyRefSpec>(reference)) return {};
    if (const auto* env = std::get_if<EnvRefSpec>(&reference)) {
        PELOX_TRY_VOID(require_list_path(append, "env"));
        if (env->env.empty()) return Err{std::string("env is a map of variable → key")};
        for (const auto& [variable, key] : env->env) {
            if (!is_env_variable_name(variable)) {
                return Err{fmt::format("'{}' is not an environment variable name", text_excerpt(variable))};
            }
        }
        return {};
    }
    if (const auto* mount = std::get_if<MountRefSpec>(&reference)) {
        PELOX_TRY_VOID(require_list_path(append, "mount"));
        if (!is_absolute_without_parent_steps(mount->mount)) {
            return Err{fmt::format("mount must be an absolute path without '..': '{}'", text_excerpt(mount->mount))};
        }
        return {};
    }
    // A plain value: the key's value itself would land in the chart values.
    if (plaintext_in_helm) return {};
    return Err{std::string(
        "{value: …} puts the key's value into Helm values in plaintext, where every release revision keeps it; "
        "reference the Secret's name (secretName) or a key's name ({key: …}), or set plaintextInHelm: true on the "
        "binding")};
}

}  // namespace pelox
