/*
 * Tests how user text becomes a resource reference: the text is trimmed of Unicode white space and
 * then split into a bare name, a `<parent>/<name>` pair or a `<facet>@<version>` pair, with a
 * fixed message for each malformed form. A parsed reference can also give a numeric id. The file
 * also covers how the `--account`, `-e` and `--facet` options become a secret scope, and the short
 * text form of each scope.
 */
#include "resource_ref.hpp"
#include "secret_scope.hpp"
#include "unicode_trim.hpp"

#include <gtest/gtest.h>

namespace pelox {
namespace {

// Both ends lose only characters that Unicode counts as white space; the middle is never touched.
TEST(UnicodeTrim, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode("  a b \t\n"), "a b");
    EXPECT_EQ(trim_unicode("\xC2\xA0"
                           "x"
                           "\xE3\x80\x80"),
              "x");  // NBSP, ideographic space
    EXPECT_EQ(trim_unicode("\xE2\x80\xA8"
                           "x"
                           "\xE2\x80\x8A"),
              "x");  // U+2028, U+200A
    // U+200B is a format character, not white space, so it stays at the front.
    EXPECT_EQ(trim_unicode("\xE2\x80\x8B"
                           "x"),
              "\xE2\x80\x8B"
              "x");                             // U+200B is not white space
    // Bytes that are not valid UTF-8 are kept; only the ASCII spaces around them go.
    EXPECT_EQ(trim_unicode(" \xFF "), "\xFF");  // invalid bytes stay
    EXPECT_EQ(trim_unicode(" \xA0"), "\xA0");   // a lone continuation byte
    EXPECT_EQ(trim_unicode(" \t "), "");
}

TEST(ResourceRef, ParsesTheForms) {
    struct Case {
        const char* text;
        const char* name;
        std::optional<std::string> parent;
        std::optional<std::string> version;
    };
    // The first "@" splits, so "a@b@c" keeps "b@c" as the version and "a@b/c" keeps "b/c". A
    // leading NBSP is trimmed before parsing.
    const Case cases[] = {
        {"  shop-api \t", "shop-api", std::nullopt, std::nullopt},
        {"shop-api@latest", "shop-api", std::nullopt, "latest"},
        {"a@b@c", "a", std::nullopt, "b@c"},
        {"shop-api/prod", "prod", "shop-api", std::nullopt},
        {"a@b/c", "a", std::nullopt, "b/c"},
        {"\xC2\xA0"
         "1187",
         "1187", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto ref = parse_resource_ref(c.text);
        ASSERT_TRUE(ref.ok()) << c.text;
        EXPECT_EQ(*ref, (ResourceRef{c.name, c.parent, c.version})) << c.text;
    }
}

TEST(ResourceRef, RejectsWithExactMessages) {
    // Messages quote the trimmed text. "a/b@1" is refused for mixing both forms, while "a//b@1"
    // fails first as a malformed slash form.
    const std::pair<const char*, const char*> cases[] = {
        {"", "an empty name"},
        {"  \t", "an empty name"},
        {" shop-api@ ", "'shop-api@': expected <facet>@<version>"},
        {"@1.2.0", "'@1.2.0': expected <facet>@<version>"},
        {"@", "'@': expected <facet>@<version>"},
        {"/prod", "'/prod': expected <parent>/<name>"},
        {"shop-api/", "'shop-api/': expected <parent>/<name>"},
        {"a/b/c", "'a/b/c': expected <parent>/<name>"},
        {"/", "'/': expected <parent>/<name>"},
        {"a/b@1", "'a/b@1': use either <parent>/<name> or <facet>@<version>, not both"},
        {"a//b@1", "'a//b@1': expected <parent>/<name>"},
    };
    for (const auto& [text, message] : cases) {
        auto ref = parse_resource_ref(text);
        ASSERT_FALSE(ref.ok()) << text;
        EXPECT_EQ(ref.error(), message) << text;
    }
}

TEST(ResourceRef, NumericIds) {
    // Only a bare name of digits, with an optional leading "+", yields an id; leading zeros are
    // allowed. One past UINT64_MAX gives none, and a parent or version gives none even when the
    // name is digits.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"1187", 1187},
        {"+7", 7},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"-7", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"7a", std::nullopt},
        {"shop/7", std::nullopt},
        {"7@1", std::nullopt},
    };
    for (const auto& [text, id] : cases) {
        auto ref = parse_resource_ref(text);
        ASSERT_TRUE(ref.ok()) << text;
        EXPECT_EQ(resource_ref_numeric_id(*ref), id) << text;
    }
}

TEST(SecretScope, FromOptions) {
    using O = std::optional<std::string>;
    const char* both = "give one of --account, -e <environment> and --facet <facet>";
    struct Case {
        bool account;
        O env;
        O facet;
        std::optional<SecretScope> scope;
        bool fails;
    };
    const Case cases[] = {
        {true, {}, {}, SecretScope::account(), false},
        {false, "prod", {}, SecretScope::environment("prod"), false},
        {false, {}, "shop", SecretScope::facet("shop"), false},
        {false, {}, {}, std::nullopt, false},
        {true, "prod", {}, std::nullopt, true},
        {false, "prod", "shop", std::nullopt, true},
        {true, "prod", "shop", std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto scope = secret_scope_from_scope_flags(ScopeOptions{c.env, c.facet, c.account}, "req-1");
        if (c.fails) {
            ASSERT_FALSE(scope.ok());
            EXPECT_EQ(scope.error().message, both);
            EXPECT_EQ(scope.error().kind, ApiErrorKind::BadInput);
            EXPECT_EQ(scope.error().request_id, "req-1");
            // The error carries the caller's request id but no HTTP status, since no request was
            // made.
            EXPECT_FALSE(scope.error().status.has_value());
        } else {
            ASSERT_TRUE(scope.ok());
            EXPECT_EQ(*scope, c.scope);
        }
    }
    // These texts are the ones other messages use, such as "env:prod" and "facet:shop".
    EXPECT_EQ(secret_scope_text(SecretScope::account()), "account");
    EXPECT_EQ(secret_scope_text(SecretScope::environment("prod")), "env:prod");
    EXPECT_EQ(secret_scope_text(SecretScope::facet("shop")), "facet:shop");
}

}  // namespace
}  // namespace pelox
