// Fixed facts of this product and build, the same everywhere.
#pragma once

namespace pelox {

inline constexpr const char* kProgramName = "pelox";
inline constexpr const char* kProgramVersion = "0.1.0";
inline constexpr const char* kGitCommit = "unknown";
inline constexpr const char* kPlatform = "x86_64-unknown-linux-gnu";
inline constexpr const char* kUserAgent = "pelox/0.1.0 (linux; x86_64)";

inline constexpr const char* kApiDomain = "nortavel.dev";
inline constexpr const char* kDefaultServer = "https://portal.nortavel.dev";

// Token prefixes of the portal's token kinds (case-sensitive).
inline constexpr const char* kPersonalTokenPrefix = "nvpat_";
inline constexpr const char* kVaultTokenPrefix = "nvk_";
inline constexpr const char* kAgentTokenPrefix = "na_";

}  // namespace pelox
