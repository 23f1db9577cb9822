// Portal text made safe for a terminal: every control character escaped,
// everything else kept.
#include <gtest/gtest.h>

#include "output/terminal_text.hpp"

namespace pelox {
namespace {

TEST(TerminalText, ControlsBecomeVisibleEscapesAndTheRestStays) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"web-1.2 äöü €", "web-1.2 äöü €"},
        {"", ""},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"\x1b]0;pwned\x07\x1b[2J", "\\e]0;pwned\\x07\\e[2J"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7F"},
        {"csi\u009b2J and \u0085", "csi\\x9B2J and \\x85"},
        {"\u00a0nbsp is kept", "\u00a0nbsp is kept"},
        {"back\\slash", "back\\slash"},
        // Bytes that are not UTF-8 are escaped too, never passed on raw.
        {"bad\x9b\xff", "bad\\x9B\\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal_text(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace pelox
