// Text from the portal shown on a terminal: control characters and the marks
// that reorder or hide text made visible, so that a name, message or trace
// line can never move the cursor, retitle the window, clear the screen, hide
// lines or show its characters in another order than they have. Only what is
// meant for people (tables, describe pages, status, error and trace lines)
// uses it; JSON, YAML, JSONPath and name output stay exact.
#pragma once

#include <string>
#include <string_view>

namespace pelox {

// The text with every C0 control character (tab and line breaks included),
// DEL, C1 control character, bidirectional mark (U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) and invisible mark (U+200B-U+200D, U+FEFF)
// written as a visible escape: "\t", "\n", "\r", "\e" for those, "\xHH" for
// the other controls and "\uHHHH" for the marks (capital hex digits); a byte
// that is not part of well-formed UTF-8 is written as "\xHH" too. Everything
// else stays as it is.
std::string terminal_text(std::string_view text);

}  // namespace pelox
