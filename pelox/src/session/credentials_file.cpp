/*
 * Loads and saves the credentials file, a YAML mapping under tokens from context name to token
 * text. Loading reads the file if present and treats a missing file, blank text or an empty
 * document as no tokens. Parser messages are turned into error text that leaves out quoted file
 * contents. remove_token_from_file holds the update lock across its whole read, change and write
 * or delete.
 */
#include "session/credentials_file.hpp"

#include <nlohmann/json.hpp>

#include "cli/unicode_text.hpp"
#include "output/yaml_writer.hpp"
#include "session/atomic_write.hpp"
#include "session/config_file.hpp"
#include "session/yaml_strict_reader.hpp"
#include "trace_redaction.hpp"

namespace pelox {

namespace fs = std::filesystem;

// For the message tokens.prod: invalid type: string "abc", expected a string, the key is cut and
// the quoted value dropped, giving tokens: invalid type: string, expected a string, which
// redact_text_words then processes.
std::string credentials_error_text(std::string_view message) {
    std::string text(message);
    // "tokens.{context}: ..." names an entry by its key, which is file text.
    if (text.rfind("tokens.", 0) == 0) {
        if (auto colon = text.find(": "); colon != std::string::npos) text.replace(0, colon, "tokens");
    }
    // Quoted values ("string \"nvpat_...\"", "key \"...\"") are file text;
    // field names in backquotes stay, token-shaped ones redacted below.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '"') {
            out += c;
            continue;
        }
        const std::size_t close = text.find(c, i + 1);
        // An unmatched quote drops everything from that quote to the end of the message.
        if (close == std::string::npos) break;
        // Removing the space before a quoted part leaves a following comma or the end of the text
        // directly after the preceding word.
        if (!out.empty() && out.back() == ' ') out.pop_back();
        i = close;
    }
    return redact_text_words(out);
}

Result<CredentialsFile, std::string> parse_credentials_yaml(std::string_view text) {
    const YamlStream stream = PELOX_TRY(yaml_load_single_document(text));
    const YamlNode* document = yaml_single_document(stream);
    CredentialsFile file;
    if (!document || document->is_null()) return file;
    auto members = PELOX_TRY(yaml_mapping_members(*document, "", "CredentialsFile"));
    const YamlNode* tokens = yaml_find_member(members, "tokens");
    if (tokens == nullptr || tokens->is_null()) return file;
    if (!tokens->is_mapping()) return Err{yaml_type_error(*tokens, "tokens", "a map")};
    for (const auto& [key, value] : tokens->members) {
        std::string name = PELOX_TRY(yaml_required_text(*key, "tokens"));
        // A repeated key is an error rather than the later value winning. The message quotes the
        // key, which credentials_error_text later strips.
        if (file.tokens.count(name))
            return Err{"tokens: duplicate entry with key \"" + name + "\"" + yaml_position(*key)};
        file.tokens[name] = PELOX_TRY(yaml_required_text(*value, "tokens." + name));
    }
    return file;
}

Result<std::string, std::string> serialize_credentials_yaml(const CredentialsFile& file) {
    try {
        nlohmann::ordered_json tokens = nlohmann::ordered_json::object();
        for (const auto& [name, token] : file.tokens) tokens[name] = token;
        nlohmann::ordered_json root = nlohmann::ordered_json::object();
        root["tokens"] = std::move(tokens);
        return yaml_text(root);
    } catch (const std::exception& e) {
        return Err{std::string(e.what())};
    }
}

ConfigResult<CredentialsFile> load_credentials(const fs::path& config_dir) {
    fs::path path = credentials_path(config_dir);
    auto text = PELOX_TRY(read_file_if_exists(path));
    // A missing file and one holding only blank text both load as no tokens without reaching the
    // parser.
    if (!text || is_blank(*text)) return CredentialsFile{};
    auto file = parse_credentials_yaml(*text);
    if (!file.ok()) return Err{config_error_invalid(path.string(), credentials_error_text(file.error()))};
    return std::move(file).value();
}

ConfigStatus check_credentials_readable(const fs::path& config_dir) {
    (void)PELOX_TRY(load_credentials(config_dir));
    return {};
}

ConfigStatus write_credentials(const fs::path& config_dir, const CredentialsFile& file) {
    fs::path path = credentials_path(config_dir);
    auto text = serialize_credentials_yaml(file);
    if (!text.ok()) return Err{config_error_invalid(path.string(), std::move(text).error())};
    return write_file_atomic(path, *text);
}

ConfigResult<FileUpdateLock> lock_credentials(const fs::path& config_dir) {
    return lock_file_for_update(credentials_path(config_dir));
}

// Returns false without writing when the context has no token. When its token was the last one,
// the file is deleted rather than rewritten as an empty mapping. The lock is held until return and
// released when lock is destroyed.
ConfigResult<bool> remove_token_from_file(const fs::path& config_dir, const std::string& context) {
    const FileUpdateLock lock = PELOX_TRY(lock_credentials(config_dir));
    CredentialsFile file = PELOX_TRY(load_credentials(config_dir));
    if (file.tokens.erase(context) == 0) return false;
    if (!file.tokens.empty()) {
        PELOX_TRY_VOID(write_credentials(config_dir, file));
        return true;
    }
    PELOX_TRY_VOID(delete_file_if_exists(credentials_path(config_dir)));
    return true;
}

}  // namespace pelox
