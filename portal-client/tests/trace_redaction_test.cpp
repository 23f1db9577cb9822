// Redaction rules of the traces, back-off bounds and Retry-After parsing.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "portal_request.hpp"
#include "trace_redaction.hpp"

namespace pelox {
namespace {

using namespace std::chrono_literals;

TEST(RedactHeaderValue, CredentialsKeepOnlyTheirSchemeWord) {
    EXPECT_EQ(redact_header_value("Authorization", "Bearer nvpat_x"), "Bearer [REDACTED]");
    EXPECT_EQ(redact_header_value("PROXY-AUTHORIZATION", "Basic a b"), "Basic [REDACTED]");
    EXPECT_EQ(redact_header_value("set-cookie", "session=abc"), "[REDACTED]");
    EXPECT_EQ(redact_header_value("Cookie", "a=b; c=d"), "a=b; [REDACTED]");
    EXPECT_EQ(redact_header_value("X-Token", "nvpat_x"), "nvpat_x");
}

TEST(RedactTextWords, TokenLikeWordsGoAndSpacingStays) {
    EXPECT_EQ(redact_text_words("use nvpat_abc now"), "use [REDACTED] now");
    EXPECT_EQ(redact_text_words("  nvk_1  na_2 "), "  [REDACTED]  [REDACTED] ");
    EXPECT_EQ(redact_text_words("x\tnvpat_abc"), "x\t[REDACTED]");
    EXPECT_EQ(redact_text_words("NVPAT_abc nvpatx"), "NVPAT_abc nvpatx");
    EXPECT_EQ(redact_text_words(""), "");
}

TEST(RedactUrlUserinfo, EveryUrlLosesItsUserinfoOnly) {
    const std::pair<const char*, const char*> rows[] = {
        {"https://bot:tok3n-Qz8@git.example/web.git . Dockerfile",
         "https://[REDACTED]@git.example/web.git . Dockerfile"},
        {"a https://u@h/x \u2192 ssh://u:p@h:22?q=1@2 b",
         "a https://[REDACTED]@h/x \u2192 ssh://[REDACTED]@h:22?q=1@2 b"},
        {"https://a@b@host", "https://[REDACTED]@host"},
        {"https://host/path@x#y@z", "https://host/path@x#y@z"},
        {"https://@host git@github.com:o/r.git ://x@y", "https://@host git@github.com:o/r.git ://[REDACTED]@y"},
        {"no url at all", "no url at all"},
        {"", ""},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(redact_url_userinfo(text), expected) << text;
    EXPECT_EQ(redact_text_words("use nvpat_x at https://u:p@h/"), "use [REDACTED] at https://[REDACTED]@h/");
}

TEST(RedactTextWords, TokenWordsWhereverTheyStand) {
    const std::pair<const char*, const char*> cases[] = {
        {"token 'nvpat_testtoken' is expired", "token '[REDACTED]' is expired"},
        {"token \"nvk_abc-9\".", "token \"[REDACTED]\"."},
        {"key=nvpat_abc&x=1 y", "key=[REDACTED] y"},
        {"auth:na_zz9,next", "auth:[REDACTED]"},
        {"(nvpat_abc) x", "([REDACTED] x"},
        {"Authorization: Bearer%20nvpat_abc", "Authorization: Bearer%20[REDACTED]"},
        {"Bearer+nvpat%5Fabc%22", "Bearer+[REDACTED]"},
        {"line\nnvk_x y", "line\n[REDACTED] y"},
        // Inside a word the prefix is ordinary text.
        {"arena_id dna_seq xnvpat_abc", "arena_id dna_seq xnvpat_abc"},
        {"nvpat nvpatx na", "nvpat nvpatx na"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(redact_text_words(text), expected) << text;
}

TEST(RedactTextWords, ATokenWordRunsToTheNextSpaceWhateverItHolds) {
    const std::pair<const char*, const char*> cases[] = {
        {"nvk_abc.DEF+ghi/JKL= next", "[REDACTED] next"},
        {"na_q~r", "[REDACTED]"},
        {"x nvpat_a%2Bb!c@d#e$f*g|h;i<j>k?l d", "x [REDACTED] d"},
        {"x nvpat_a\u00e9\u202eb y", "x [REDACTED] y"},
        // Only the space splits words: tabs and line ends are part of them.
        {"x nvpat_a\tb\nc d", "x [REDACTED] d"},
        {"nvpat_abc's car", "[REDACTED] car"},
        {"a  nvk_x.y  b ", "a  [REDACTED]  b "},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(redact_text_words(text), expected) << text;
}

TEST(RedactTextWords, AQuotedTokenKeepsItsClosingQuote) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"k":"nvpat_a.b+c/d=","n":1})", R"({"k":"[REDACTED]","n":1})"},
        {R"({"nvk_a.b":{"c":"d"}})", R"({"[REDACTED]":{"c":"d"}})"},
        {R"("msg":"bad nvpat_x.y","n":1)", R"("msg":"bad [REDACTED]","n":1)"},
        // Escaped quotes and backslashes inside JSON text belong to the word.
        {R"({"k":"nvpat_a\"b\\c","n":1})", R"({"k":"[REDACTED]","n":1})"},
        {R"({"k":"nvpat_a\\","n":1})", R"({"k":"[REDACTED]","n":1})"},
        {"it's 'na_q~r' ok", "it's '[REDACTED]' ok"},
        {"'nvk_a\"b' ok", "'[REDACTED]' ok"},
        {"\"nvpat_a'b\" ok", "\"[REDACTED]\" ok"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(redact_text_words(text), expected) << text;
}

TEST(RedactSecretWords, TheTokenInUseGoesWhateverItsShape) {
    const std::optional<std::string> token = "Opaque-Token-1234";
    EXPECT_EQ(redact_secret_words("bad token Opaque-Token-1234; retry Opaque-Token-1234", token),
              "bad token [REDACTED]; retry [REDACTED]");
    EXPECT_EQ(redact_secret_words("x=nvpat_a y=short", std::string("short")), "x=[REDACTED] y=short");
    EXPECT_EQ(redact_secret_words("no token", std::nullopt), "no token");
    // A token word inside the token in use does not leave its head behind.
    EXPECT_EQ(redact_secret_words("x ab.na_cdefgh y", std::string("ab.na_cdefgh")), "x [REDACTED] y");
    EXPECT_EQ(redact_secret_words("Opaque-Token-1234Opaque-Token-1234", token), "[REDACTED][REDACTED]");
}

TEST(RedactJsonValue, SecretKeysAnywhereAndTokenWordsInStrings) {
    auto value = nlohmann::json::parse(R"({
        "accessToken": "a", "newPassword": 1, "secretId": {"x": 1}, "clientSecret": [1],
        "private_key": "k", "apiKey": true, "values": {"a": "b"}, "valueFrom": "env",
        "credentialRef": null, "name": "nvpat_z", "metadata": {"token": "t", "labels": ["na_q", "ok"]}
    })");
    redact_json_value(value);
    auto expected = nlohmann::json::parse(R"({
        "accessToken": "[REDACTED]", "newPassword": "[REDACTED]", "secretId": "[REDACTED]",
        "clientSecret": "[REDACTED]", "private_key": "[REDACTED]", "apiKey": "[REDACTED]",
        "values": "[REDACTED]", "valueFrom": "[REDACTED]", "credentialRef": null, "name": "[REDACTED]",
        "metadata": {"token": "[REDACTED]", "labels": ["[REDACTED]", "ok"]}
    })");
    EXPECT_EQ(value, expected);
}

TEST(RedactBodyForTrace, EveryKeyWordInEverySpellingHidesAValueOfAnyType) {
    // Each key holds exactly one key word, so dropping any word from the rule
    // shows here; the values are plain words that nothing else would hide.
    const std::pair<const char*, std::vector<const char*>> words[] = {
        {"token", {"token", "accessToken", "TOKEN", "refresh_token_hash"}},
        {"password", {"password", "newPassword", "PASSWORD", "db_password"}},
        {"secret", {"secret", "clientSecret", "SECRET", "secret_ref"}},
        {"privatekey", {"privatekey", "privateKey", "SshPrivateKey", "PRIVATEKEY"}},
        {"private_key", {"private_key", "ssh_private_key", "PRIVATE_KEY", "Private_Key_Pem"}},
        {"credential", {"credential", "credentials", "gitCredential", "CREDENTIAL_REF"}},
        {"apikey", {"apikey", "apiKey", "X_APIKEY", "stripeApiKey"}},
        {"value", {"value", "values", "defaultValue", "VALUE_FROM"}},
    };
    const nlohmann::json values[] = {"plain-text", 42, true, {{"inner", "plain-text"}}, {"a", "b"}};
    for (const auto& [word, keys] : words) {
        for (const char* key : keys) {
            for (const auto& value : values) {
                SCOPED_TRACE(std::string(word) + " as " + key + " = " + value.dump());
                const nlohmann::json body = {{"list", {{{key, value}, {"name", "kept"}}}}};
                EXPECT_EQ(redact_body_for_trace(body.dump()),
                          nlohmann::json({{"list", {{{key, kRedacted}, {"name", "kept"}}}}}).dump());
            }
        }
    }
}

TEST(RedactHeaderValue, EveryCredentialHeaderInAnySpelling) {
    for (const char* name : {"Authorization", "AUTHORIZATION", "cookie", "Set-Cookie", "SET-COOKIE",
                             "Proxy-Authorization", "proxy-authorization"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(redact_header_value(name, "Scheme plain-text"), "Scheme [REDACTED]");
        EXPECT_EQ(redact_header_value(name, "plain-text"), "[REDACTED]");
    }
}

TEST(RedactBodyForTrace, JsonIsCompactAndSortedOtherTextIsCut) {
    EXPECT_EQ(redact_body_for_trace(R"({"b": 1, "a": {"password": "p"}})"), R"({"a":{"password":"[REDACTED]"},"b":1})");
    std::string long_text(1000, 'x');
    long_text += " nvpat_abc ";
    for (int i = 0; i < 2000; ++i) long_text += "\xC3\xA9";  // two bytes each
    std::string traced = redact_body_for_trace(long_text);
    EXPECT_EQ(traced.substr(0, 1012), std::string(1000, 'x') + " [REDACTED] ");
    // 2048 characters of the redacted text were kept: 1000 + " [REDACTED] "
    // (12) + 1036 two-byte characters.
    EXPECT_EQ(traced.size(), 1000u + 12u + 1036u * 2u);
}

TEST(RedactBodyForTrace, TheCutNeverLeavesTheHeadOfASecret) {
    const std::string token = "Opaque-Token-1234";
    const std::string head(2040, 'x');
    const struct {
        std::string body;
        std::string traced;
    } cases[] = {
        // The cut at 2048 characters falls inside each secret.
        {head + " " + token + " tail", head + " [REDACT"},
        {head + " nvk_abc.DEF+ghi/JKL= tail", head + " [REDACT"},
        {std::string(2030, 'x') + " https://bot:pw1234@git.example/x", std::string(2030, 'x') + " https://[REDACTED"},
        // What the redaction shortens lets text from past the cut in.
        {"nvpat_" + std::string(3000, 'y') + " " + head, "[REDACTED] " + std::string(2037, 'x')},
    };
    for (const auto& c : cases) {
        const std::string traced = redact_body_for_trace(c.body, token);
        EXPECT_EQ(traced, c.traced) << traced.substr(2000);
    }
}

TEST(RetryBackoff, DelaysDoubleWithUpToHalfJitter) {
    EXPECT_EQ(retry_backoff_delay_at(500ms, 1, 0), 500ms);
    EXPECT_EQ(retry_backoff_delay_at(500ms, 1, 999), 500ms + 249750us);
    EXPECT_EQ(retry_backoff_delay_at(500ms, 2, 1500), 1000ms + 250ms);
    EXPECT_EQ(retry_backoff_delay_at(500ms, 2, 100), 1050ms);
    for (int i = 0; i < 50; ++i) {
        auto first = retry_backoff_delay(500ms, 1);
        EXPECT_GE(first, 500ms);
        EXPECT_LT(first, 750ms);
        auto second = retry_backoff_delay(500ms, 2);
        EXPECT_GE(second, 1000ms);
        EXPECT_LT(second, 1500ms);
    }
}

TEST(ParseRetryAfter, WholeSecondsUpToThirty) {
    const std::pair<std::vector<HttpHeader>, std::optional<std::chrono::seconds>> cases[] = {
        {{{"Retry-After", "2"}}, 2s},
        {{{"retry-after", " +7 "}}, 7s},
        {{{"Retry-After", "0"}}, 0s},
        {{{"Retry-After", "120"}}, 30s},
        {{{"Retry-After", "18446744073709551615"}}, 30s},
        {{{"Retry-After", "18446744073709551616"}}, std::nullopt},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
        {{{"Retry-After", "-1"}}, std::nullopt},
        {{{"Retry-After", "+"}}, std::nullopt},
        {{{"Retry-After", "  "}}, std::nullopt},
        {{{"Retry-After", "1.5"}}, std::nullopt},
        {{{"Retry-After", "\xC3\xA9"}}, std::nullopt},
        {{{"X-Other", "1"}}, std::nullopt},
        {{{"Retry-After", "x"}, {"Retry-After", "3"}}, std::nullopt},
    };
    for (const auto& [headers, expected] : cases) {
        SCOPED_TRACE(headers.front().value);
        EXPECT_EQ(parse_retry_after(headers), expected);
    }
}

TEST(IsVaultPath, AnyPathContainingTheVaultSegment) {
    EXPECT_TRUE(is_vault_path("/api/user-api/vault/secrets"));
    EXPECT_FALSE(is_vault_path("/user-api/vaults"));
    EXPECT_FALSE(is_vault_path("/vault"));
}

TEST(ReasonPhrase, KnownAndUnknownCodes) {
    EXPECT_STREQ(http_reason_phrase(200), "OK");
    EXPECT_STREQ(http_reason_phrase(429), "Too Many Requests");
    EXPECT_STREQ(http_reason_phrase(599), "<unknown status code>");
}

}  // namespace
}  // namespace pelox
