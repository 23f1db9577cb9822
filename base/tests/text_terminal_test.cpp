// Portal text made safe for a terminal: every control character and every
// mark that reorders or hides text escaped, everything else kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_terminal.hpp"

namespace pelox {
namespace {

struct ShownCase {
    std::string text;
    std::string shown;
};

void expect_shown(const std::vector<ShownCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(terminal_text(c.text), c.shown) << c.shown;
}

TEST(TerminalText, ControlsBecomeVisibleEscapesAndTheRestStays) {
    expect_shown({
        {"web-1.2 äöü €", "web-1.2 äöü €"},
        {"", ""},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"\x1b]0;pwned\x07\x1b[2J", "\\e]0;pwned\\x07\\e[2J"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x01\x1f", "\\x01\\x1F"},
        {"del\x7f", "del\\x7F"},
        {"csi\u009b2J and \u0085", "csi\\x9B2J and \\x85"},
        {"\u0080\u009f", "\\x80\\x9F"},
        {"\u00a0nbsp is kept", "\u00a0nbsp is kept"},
        {"back\\slash", "back\\slash"},
        // Bytes that are not UTF-8 are escaped too, never passed on raw.
        {"bad\x9b\xff", "bad\\x9B\\xFF"},
    });
}

TEST(TerminalText, MarksThatReorderOrHideTextAreEscapedAtEachEndOfTheirRanges) {
    expect_shown({
        // "admin", RIGHT-TO-LEFT OVERRIDE, "txt.exe" would show as "adminexe.txt".
        {"admin\u202etxt.exe", "admin\\u202Etxt.exe"},
        {"\u200a|\u200b|\u200f|\u2010", "\u200a|\\u200B|\\u200F|\u2010"},
        {"\u2027|\u2028|\u2029|\u202a|\u202e|\u202f", "\u2027|\\u2028|\\u2029|\\u202A|\\u202E|\u202f"},
        {"\u205f|\u2060|\u2064|\u2065|\u2066|\u2069|\u206a", "\u205f|\\u2060|\\u2064|\u2065|\\u2066|\\u2069|\u206a"},
        {"\u061b|\u061c|\u061d", "\u061b|\\u061C|\u061d"},
        {"\ufefe|\ufeff|\uff00", "\ufefe|\\uFEFF|\uff00"},
        {"\u200c\u200d\u200e", "\\u200C\\u200D\\u200E"},
    });
}

TEST(TerminalText, TagCharactersAreEscapedWithEightDigitsAndOtherSupplementaryCharactersStay) {
    expect_shown({
        // A tag sequence can carry a hidden "ok" behind a flag.
        {"\U0001F3F4\U000E006F\U000E006B\U000E007F", "\U0001F3F4\\U000E006F\\U000E006B\\U000E007F"},
        {"\U000DFFFF|\U000E0000|\U000E0001|\U000E0080", "\U000DFFFF|\\U000E0000|\\U000E0001|\U000E0080"},
        // Eight digits, so "\U000E00011" is the tag followed by "1".
        {"\U000E00011", "\\U000E00011"},
        {"\U0001F600 \U0010FFFF", "\U0001F600 \U0010FFFF"},
    });
}

TEST(TerminalText, VariationSelectorsAndSoftHyphensStay) {
    expect_shown({
        {"\u2764\ufe0f \u263a\ufe0e", "\u2764\ufe0f \u263a\ufe0e"},
        {"\U0001F44D\U000E0100", "\U0001F44D\U000E0100"},
        {"Donau\u00adschiff", "Donau\u00adschiff"},
    });
}

TEST(TerminalLines, EachLineIsEscapedIndentedAndEndedWhileTheLineEndsStay) {
    struct LinesCase {
        std::string text;
        std::string indent;
        std::string shown;
    };
    const std::vector<LinesCase> cases = {
        {"", "  ", ""},
        {"a\nb\n", "", "a\nb\n"},
        {"a\n\nb", "  ", "  a\n  \n  b\n"},
        {"\n", "  ", "  \n"},
        // A carriage return before a line end, a tab, an escape sequence and
        // the marks inside a line are escaped; the line ends are kept.
        {"web\u202etxt\r\n\x1b[2J\tx\u2028y\U000E0041\n", "> ",
         "> web\\u202Etxt\\r\n> \\e[2J\\tx\\u2028y\\U000E0041\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal_lines(c.text, c.indent), c.shown) << c.shown;
}

}  // namespace
}  // namespace pelox
