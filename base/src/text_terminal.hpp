// Text from the portal shown on a terminal: control characters and the marks
// that reorder, break or hide text made visible, so that a name, message or
// trace line can never move the cursor, retitle the window, clear the screen,
// start a line of its own, hide characters or lines, or show its characters in
// another order than they have. Only what is meant for people (tables,
// describe pages, status, error and trace lines) uses it; JSON, YAML, JSONPath
// and name output stay exact.
#pragma once

#include <string>
#include <string_view>

namespace pelox {

// The text with every C0 control character (tab and line breaks included),
// DEL, C1 control character, bidirectional control (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), line or paragraph separator (U+2028,
// U+2029), invisible mark (U+200B-U+200D, U+2060-U+2064, U+FEFF) and tag
// character (U+E0000-U+E007F) written as a visible escape: "\t", "\n", "\r",
// "\e" for those, "\xHH" for the other controls, "\uHHHH" for the marks up to
// U+FFFF and "\UHHHHHHHH" for the tag characters (capital hex digits); a byte
// that is not part of well-formed UTF-8 is written as "\xHH" too. Everything
// else (variation selectors and the soft hyphen included) stays as it is.
std::string terminal_text(std::string_view text);

// Every line of a text of several lines made safe by terminal_text, started
// by `indent` and ended by "\n" (the last one too when the text does not end
// with one): the line ends that separate the lines stay line ends, a carriage
// return before one is escaped. An empty text stays empty.
std::string terminal_lines(std::string_view text, std::string_view indent = {});

}  // namespace pelox
