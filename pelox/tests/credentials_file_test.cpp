/*
 * Tests the credentials file in a directory: load_credentials reads a map of context names to
 * tokens, write_credentials writes one, and remove_token_from_file rewrites the file without one
 * token. Failures carry kind Invalid, the file path as subject and a detail text, while a missing
 * file and texts without tokens load as an empty map.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "config_test_support.hpp"
#include "session/config_file.hpp"
#include "session/credentials_file.hpp"
#include "session/yaml_strict_reader.hpp"
#include "yaml_texts.hpp"

using namespace pelox;
using namespace pelox::testing;

TEST(CredentialsFileLoad, TextsWithoutTokens) {
    TempDir dir;
    auto none = load_credentials(dir.path());
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->tokens.empty());
    // Empty text, blank lines, a comment, an empty map, a null tokens key and other keys alone all
    // load as no tokens.
    for (const char* text : {"", "\n\n  \n", "# nothing here\n", "tokens: {}\n", "tokens:\n", "other: 1\n"}) {
        write_file(dir.file("credentials"), text);
        auto loaded = load_credentials(dir.path());
        ASSERT_TRUE(loaded.ok()) << text << ": " << loaded.error().detail;
        EXPECT_TRUE(loaded->tokens.empty()) << text;
    }
}

TEST(CredentialsFileLoad, TokensAndRefusedTexts) {
    TempDir dir;
    // The key is matched with its case, so Tokens is skipped, and an empty token is kept as a
    // token.
    write_file(dir.file("credentials"), "Tokens: {x: y}\ntokens:\n  dev: nvpat_a\n  prod: ''\n");
    auto loaded = load_credentials(dir.path());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->tokens, (std::map<std::string, std::string>{{"dev", "nvpat_a"}, {"prod", ""}}));

    // Refused: a repeated tokens key, a list or a nested value where a map of strings belongs,
    // broken YAML, a repeated context name and a second document.
    for (const char* text : {"tokens: {a: 1}\ntokens: {b: 2}\n", "tokens: [a]\n", "tokens: {a: [1]}\n", "{{{ not yaml",
                             "tokens: {a: x, a: y}\n", "tokens: {}\n---\ntokens: {}\n"}) {
        write_file(dir.file("credentials"), text);
        auto bad = load_credentials(dir.path());
        ASSERT_FALSE(bad.ok()) << text;
        EXPECT_EQ(bad.error().kind, ConfigErrorKind::Invalid) << text;
        EXPECT_EQ(bad.error().subject, dir.file("credentials"));
    }
    write_file(dir.file("credentials"), "tokens: {a: 1}\ntokens: {b: 2}\n");
    EXPECT_NE(load_credentials(dir.path()).error().detail.find("duplicate field `tokens`"), std::string::npos);
}

// A token used again through an alias counts each time it is used: a file
// that produces more than the reader's bounds is refused with the bound
// named, and a removal leaves it as it is.
TEST(CredentialsFileLoad, FilesPastTheBoundsAreRefusedAndKept) {
    TempDir dir;
    const YamlCountBounds bounds = kYamlStrictCountBounds;
    std::string reused_token = "tokens:\n  a: &t |\n" + yaml_block_lines(bounds.max_text_bytes / 10, 4);
    for (int i = 0; i < 10; ++i) reused_token += fmt::format("  b{}: *t\n", i);
    const struct {
        const char* name;
        std::string text;
        std::string detail;
    } rows[] = {
        {"reused_token", reused_token,
         fmt::format("the documents hold more than {} bytes of text (an alias counts each time it is used)",
                     bounds.max_text_bytes)},
        {"nested_lists", billion_laughs() + "tokens:\n  a: nvpat_a\n",
         fmt::format("the documents hold more than {} values (an alias counts each time it is used)",
                     bounds.max_values)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(dir.file("credentials"), row.text);
        auto loaded = load_credentials(dir.path());
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind, ConfigErrorKind::Invalid);
        EXPECT_EQ(loaded.error().subject, dir.file("credentials"));
        EXPECT_EQ(loaded.error().detail, row.detail);
        // The removal reads the file first, so it fails on the same bound and the file stays byte
        // for byte as written.
        EXPECT_FALSE(remove_token_from_file(dir.path(), "a").ok());
        EXPECT_EQ(read_file(dir.file("credentials")), row.text);
    }
}

TEST(CredentialsFileWrite, PrivateFileReadsBack) {
    TempDir dir;
    CredentialsFile file;
    // Values that would read as a mapping, null or nothing must come back as the same strings.
    file.tokens = {{"b", "tok: en"}, {"a", "null"}, {"c", ""}};
    ASSERT_TRUE(write_credentials(dir.path(), file).ok());
    EXPECT_EQ(file_mode(dir.file("credentials")), 0600u);
    auto loaded = load_credentials(dir.path());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->tokens, file.tokens);
}

TEST(CredentialsFileRemove, AbsentLastAndOneOfTwo) {
    TempDir dir;
    const std::string path = dir.file("credentials");
    const std::string original = "extra: keep-me-untouched\ntokens:\n  dev: t1\n  prod: t2\n";
    write_file(path, original);

    // An absent name gives false and leaves the file untouched, extra key included. Removing a
    // present one rewrites the file from the tokens alone, so extra is dropped; removing the last
    // one deletes the file, after which a removal reports false.
    auto absent = remove_token_from_file(dir.path(), "staging");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(*absent);
    EXPECT_EQ(read_file(path), original);

    auto one = remove_token_from_file(dir.path(), "dev");
    ASSERT_TRUE(one.ok());
    EXPECT_TRUE(*one);
    EXPECT_EQ(read_file(path).find("extra"), std::string::npos);
    EXPECT_EQ(load_credentials(dir.path())->tokens, (std::map<std::string, std::string>{{"prod", "t2"}}));

    auto last = remove_token_from_file(dir.path(), "prod");
    ASSERT_TRUE(last.ok());
    EXPECT_TRUE(*last);
    EXPECT_FALSE(exists(path));

    auto none = remove_token_from_file(dir.path(), "prod");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
}

// A file that does not parse is an error, not a file without the token.
TEST(CredentialsFileRemove, BrokenFileIsAnError) {
    TempDir dir;
    write_file(dir.file("credentials"), "tokens: [");
    auto result = remove_token_from_file(dir.path(), "dev");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ConfigErrorKind::Invalid);
}
