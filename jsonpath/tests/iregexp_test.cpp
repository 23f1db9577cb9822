// I-Regexp translation and matching beyond what the compliance suite covers.
#include <string>

#include <gtest/gtest.h>

#include "iregexp.hpp"

namespace {

using pelox::jsonpath::IRegexp;

TEST(IRegexp, MatchIsAnchoredSearchIsNot) {
    const struct {
        std::string pattern;
        std::string subject;
        bool match;
        bool search;
    } cases[] = {
        {"ab", "xaby", false, true},
        {"ab", "ab", true, true},
        {"a|b", "b", true, true},
        {"(ab)+", "ababab", true, true},
        {"a{2,3}", "aaaa", false, true},
        {"a{2,3}", "aaa", true, true},
        {"a{2}", "a", false, false},
        {"a{2,}", "aaaaaa", true, true},
        {"[a-c]+", "abcab", true, true},
        {"[^a-c]", "d", true, true},
        {"[^a-c]", "b", false, false},
        {"[-a]+", "-a-", true, true},
        {"[a-]+", "-a-", true, true},
        {"\\p{L}+", "Ünïcödé", true, true},
        {"\\P{L}", "1", true, true},
        {"\\p{Nd}", "٣", true, true},  // Arabic-Indic digit three
        {"[\\p{Lu}\\-]+", "AB-C", true, true},
        {".", "\xe2\x80\xa8", true, true},  // U+2028 is no line terminator here
        {".", "\n", false, false},
        {".", "\r", false, false},
        {"a.c",
         "a\xf0\x9d\x84\x9e"
         "c",
         true, true},  // a supplementary character is one character
        {"\\n", "\n", true, true},
        {"\\t\\r", "\t\r", true, true},
        {"\\.", "x", false, false},
        {"[.]", ".", true, true},
        {"a\\^b", "a^b", true, true},
        {"[a^]+", "^a", true, true},
        {"[$]", "$", true, true},
        {"a$", "a\n", false, false},  // '$' is the very end, not "before a final newline"
        {"^a", "ba", false, false},
        {"", "", true, true},
        {"", "abc", false, true},
        {"()", "", true, true},
        {"a#b c", "a#b c", true, true},
        {"\xe2\x98\xba", "\xe2\x98\xba", true, true},
    };
    for (const auto& c : cases) {
        const auto whole = IRegexp::compile(c.pattern, true);
        const auto part = IRegexp::compile(c.pattern, false);
        ASSERT_NE(whole, nullptr) << c.pattern;
        ASSERT_NE(part, nullptr) << c.pattern;
        EXPECT_EQ(whole->matches(c.subject), c.match) << c.pattern << " / " << c.subject;
        EXPECT_EQ(part->matches(c.subject), c.search) << c.pattern << " / " << c.subject;
    }
}

TEST(IRegexp, RefusesWhatIsNotIRegexp) {
    for (const std::string pattern : {
             "(",       ")",       "a)",    "[",       "[]",
             "[^]",     "]",       "{",     "}",       "a{",
             "a{,2}",   "a{3,2}",  "a**",   "a*?",     "a+?",
             "*",       "?",       "\\d",   "\\w",     "\\s",
             "\\b",     "\\1",     "\\x41", "\\u0041", "\\p{IsBasicLatin}",
             "\\p{Xx}", "\\p{Lx}", "\\p{L", "[b-a]",   "[a-\\p{L}]",
             "[a--]",   "[[]",     "(?:a)", "(?=a)",   "a|*",
             "\\",      "\xff",
         }) {
        EXPECT_EQ(pelox::jsonpath::iregexp_to_pcre2(pattern), std::nullopt) << pattern;
        EXPECT_EQ(IRegexp::compile(pattern, true), nullptr) << pattern;
    }
}

TEST(IRegexp, RepeatCountsBeyondTheEnginesLimitNeverMatch) {
    EXPECT_EQ(IRegexp::compile("a{99999999999999999999}", true), nullptr);
}

TEST(IRegexp, DeepGroupNestingIsRefusedNotCrashed) {
    const std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
    EXPECT_EQ(IRegexp::compile(deep, true), nullptr);
    const std::string fine = std::string(50, '(') + "a" + std::string(50, ')');
    ASSERT_NE(IRegexp::compile(fine, true), nullptr);
}

TEST(IRegexp, InvalidSubjectsDoNotMatch) {
    const auto re = IRegexp::compile(".*", true);
    ASSERT_NE(re, nullptr);
    EXPECT_FALSE(re->matches("\xff"));
}

}  // namespace
