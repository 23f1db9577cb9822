// The credentials file: the tokens of contexts that are not kept in the
// operating system's credential store, as a YAML mapping under `tokens`.
// Written with mode 0600 (see write_file_atomic) and deleted with its last token.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "session/atomic_write.hpp"
#include "session/config_error.hpp"

namespace pelox {

struct CredentialsFile {
    std::map<std::string, std::string> tokens;  // context name -> token, byte order
};

// Reads the YAML text of the file; the error is the reader's message.
Result<CredentialsFile, std::string> parse_credentials_yaml(std::string_view text);
Result<std::string, std::string> serialize_credentials_yaml(const CredentialsFile& file);

// An error of the reader without any text of the file (the file holds
// tokens): what went wrong and where, with quoted parts and entry names left
// out and token-shaped words redacted.
std::string credentials_error_text(std::string_view message);

// No file, or a blank one: no tokens. Errors: Read, Invalid.
ConfigResult<CredentialsFile> load_credentials(const std::filesystem::path& config_dir);
// Fails as load_credentials would, and holds nothing: a verb that writes
// elsewhere (config.yaml, the keyring) before it stores or forgets a token
// in the file checks first, so that a file that cannot be read stops it
// before it writes anything.
ConfigStatus check_credentials_readable(const std::filesystem::path& config_dir);
// Replaces the whole file. Errors: Invalid (writer), Write.
ConfigStatus write_credentials(const std::filesystem::path& config_dir, const CredentialsFile& file);
// Held around each read-modify-write of the credentials file.
ConfigResult<FileUpdateLock> lock_credentials(const std::filesystem::path& config_dir);
// Removes the context's token (under the lock); deletes the file when it was the last one.
// Returns whether a token was removed; without one the file is not touched.
ConfigResult<bool> remove_token_from_file(const std::filesystem::path& config_dir, const std::string& context);

}  // namespace pelox
