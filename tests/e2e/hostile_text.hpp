// A name that would take over a terminal shown raw, how it is shown escaped,
// and the check that output meant for people holds nothing raw that reorders,
// breaks or hides text.
#pragma once

#include <algorithm>
#include <array>
#include <string>

namespace pelox::testing {

inline constexpr std::array<const char*, 9> kRawMarks = {"\u009b", "\u061c", "\u200b",     "\u2028",    "\u2029",
                                                         "\u202e", "\u2060", "\U000E0041", "\U000E007F"};

// Would hide a tag, break the line, retitle the terminal and clear the
// screen, then show "exe.txt" for "txt.exe".
inline const std::string kHostile =
    "web\u061c\u2060\U000E0041\u2028\x1b]0;pwned\x07\x1b[2J\tx\x7f\u009b\u202etxt.exe\u200b";
inline const std::string kShown =
    "web\\u061C\\u2060\\U000E0041\\u2028\\e]0;pwned\\x07\\e[2J\\tx\\x7F\\x9B\\u202Etxt.exe\\u200B";
// kHostile as a double-quoted YAML scalar.
inline const std::string kHostileYaml =
    "\"web\\u061C\\u2060\\U000E0041\\u2028\\e]0;pwned\\a\\e[2J\\tx\\x7F\\x9B\\u202Etxt.exe\\u200B\"";

// A control byte other than the line end, or a mark that reorders, breaks or
// hides text.
inline bool has_control_byte(const std::string& text) {
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\n') || byte == 0x7F;
    });
    return control || std::any_of(kRawMarks.begin(), kRawMarks.end(),
                                  [&](const char* mark) { return text.find(mark) != std::string::npos; });
}

}  // namespace pelox::testing
