// The shared UTF-8 and white-space helpers.
#include <gtest/gtest.h>

#include "text_utf8.hpp"
#include "unicode_trim.hpp"

namespace pelox {
namespace {

struct DecodeCase {
    const char* name;
    std::string_view bytes;
    std::size_t length;  // 0: refused
    char32_t code_point;
};

TEST(TextUtf8, DecodesWellFormedSequencesAndRefusesTheRest) {
    const DecodeCase cases[] = {
        {"ascii", "A", 1, U'A'},
        {"two bytes", "\xC3\xA9", 2, U'\u00E9'},
        {"three bytes", "\xE2\x82\xAC", 3, U'\u20AC'},
        {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"highest scalar", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"overlong two", "\xC0\xAF", 0, 0},
        {"overlong three", "\xE0\x80\xAF", 0, 0},
        {"overlong four", "\xF0\x80\x80\xAF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"lone continuation", "\x80", 0, 0},
        {"truncated", "\xE2\x82", 0, 0},
        {"bad continuation", "\xE2\x28\xA1", 0, 0},
        {"invalid lead", "\xFF", 0, 0},
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(utf8_decode_at(c.bytes, 0, cp), c.length) << c.name;
        if (c.length != 0) {
            EXPECT_EQ(cp, c.code_point) << c.name;
        }
        EXPECT_EQ(utf8_valid(c.bytes), c.length != 0) << c.name;
    }
    char32_t cp = 0;
    EXPECT_EQ(utf8_decode_at("a", 1, cp), 0u);  // past the end
}

TEST(TextUtf8, AppendRoundTripsThroughDecode) {
    for (char32_t cp : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        std::string text;
        utf8_append(text, cp);
        char32_t back = 0;
        EXPECT_EQ(utf8_decode_at(text, 0, back), text.size());
        EXPECT_EQ(back, cp);
    }
}

TEST(TextUtf8, OffsetsAndLengths) {
    EXPECT_EQ(utf8_invalid_offset("ab\xC3\xA9"
                                  "c"),
              std::nullopt);
    EXPECT_EQ(utf8_invalid_offset("ab\xC3\xA9\xFF"), 4u);
    EXPECT_EQ(utf8_length("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
    EXPECT_EQ(utf16_length("a\xC3\xA9\xF0\x9F\x98\x80"), 4u);  // the emoji takes a surrogate pair
    EXPECT_EQ(utf16_length("a\xFF\x80"), 3u);                  // invalid bytes count one unit each
}

TEST(TextUtf8, ExcerptsCutLongTextsOnly) {
    const std::string limit(kExcerptLength, 'k');
    EXPECT_EQ(text_excerpt(""), "");
    EXPECT_EQ(text_excerpt("name"), "name");
    EXPECT_EQ(text_excerpt(limit), limit);
    EXPECT_EQ(text_excerpt(limit + "k"), limit + "…");
    // Characters are counted, and none is split.
    std::string accents;
    for (std::size_t i = 0; i < kExcerptLength; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(text_excerpt(accents), accents);
    EXPECT_EQ(text_excerpt(accents + "\xF0\x9F\x98\x80"), accents + "…");
    EXPECT_EQ(text_excerpt(std::string(10u << 20, 'x')).size(), kExcerptLength + std::string("…").size());
}

TEST(TextUtf8, TrimsAsciiWhiteSpaceOnly) {
    EXPECT_EQ(trim_ascii_white_space(" \t\n\r\f\vtoken \n"), "token");
    EXPECT_EQ(trim_ascii_white_space(" \t "), "");
    EXPECT_EQ(trim_ascii_white_space("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // NBSP is kept
}

}  // namespace
}  // namespace pelox
