#include "word_tables.hpp"
#include "portal_time.hpp"

#include <gtest/gtest.h>

namespace pelox {
namespace {

using nlohmann::json;

TEST(WordTables, PortalToKindWords) {
    struct Case {
        WordMap map;
        const char* portal;
        const char* kind;
    };
    const Case cases[] = {
        {WordMap::SecretFormat, "KEY_VALUE", "KeyValue"},
        {WordMap::SecretFormat, "key_value", "key_value"},  // no row: unchanged
        {WordMap::SecretType, "WIREGUARD_KEYPAIR", "WireguardKeyPair"},
        {WordMap::SecretType, "SSH_KEYPAIR", "SshKeyPair"},
        {WordMap::SecretType, "OTHER", "OTHER"},
        {WordMap::RevealPolicy, "SHOW_ONCE", "ShowOnce"},
        {WordMap::SecretOrigin, "SYSTEM", "System"},
    };
    for (const auto& c : cases) EXPECT_EQ(portal_word_to_kind_word(c.map, c.portal), c.kind) << c.portal;
}

TEST(WordTables, PortalWordOfEitherWordIgnoringCase) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"ShowOnce", "SHOW_ONCE"},  {"SHOW_ONCE", "SHOW_ONCE"},  {"showonce", "SHOW_ONCE"},
        {"show_once", "SHOW_ONCE"}, {"Show-Once", std::nullopt}, {"revealallowed", "REVEAL_ALLOWED"},
        {"", std::nullopt},
    };
    for (const auto& [word, portal] : cases) {
        EXPECT_EQ(portal_word_of(WordMap::RevealPolicy, word), portal) << word;
    }
    EXPECT_EQ(portal_word_of(WordMap::SecretType, "k8ssecret"), "K8S_SECRET");
}

TEST(WordTables, FacetTypesAndJobPhases) {
    EXPECT_EQ(facet_type_kind_word("DOCKER"), "Docker");
    EXPECT_EQ(facet_type_kind_word("WP"), "WordPress");
    EXPECT_EQ(facet_type_kind_word("SVELTEKIT"), "SvelteKit");
    EXPECT_EQ(facet_type_kind_word("wp"), "wp");
    EXPECT_EQ(facet_type_kind_word(std::nullopt), "GENERIC");

    const std::pair<json, const char*> phases[] = {
        {json("INPROGRESS"), "Running"}, {json("SUCCESS"), "Succeeded"}, {json("FAILURE"), "Failed"},
        {json("ABORTED"), "Aborted"},    {json("success"), "Pending"},   {json(3), "Pending"},
    };
    for (const auto& [status, phase] : phases) EXPECT_EQ(job_phase_of_status(&status), phase);
    EXPECT_EQ(job_phase_of_status(nullptr), "Pending");

    for (const char* p : {"Succeeded", "Failed", "Aborted"}) EXPECT_TRUE(job_phase_is_terminal(p));
    for (const char* p : {"Pending", "Running", "succeeded", ""}) EXPECT_FALSE(job_phase_is_terminal(p));
}

TEST(WordTables, RotationPolicies) {
    EXPECT_EQ(rotation_policy_to_kind(""), "none");
    EXPECT_EQ(rotation_policy_to_kind("NONE"), "none");
    EXPECT_EQ(rotation_policy_to_kind("MANUAL"), "manual");
    EXPECT_EQ(rotation_policy_to_kind("manual"), "manuald");
    EXPECT_EQ(rotation_policy_to_kind("30"), "30d");

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {" 30D\t", "30"},
        {"+030d", "30"},
        {"30", "30"},
        {"Manual", "MANUAL"},
        {"NONE", "NONE"},
        {"0", std::nullopt},
        {"0d", std::nullopt},
        {"30dd", std::nullopt},
        {"-5", std::nullopt},
        {"4294967296", std::nullopt},
        {"4294967295d", "4294967295"},
        {"d", std::nullopt},
        {"+d", std::nullopt},
        {"", std::nullopt},
        {"3 0", std::nullopt},
    };
    for (const auto& [text, portal] : cases) EXPECT_EQ(parse_rotation_policy(text), portal) << text;
}

TEST(PortalTime, ParsesMillisecondsAndTexts) {
    const PortalInstant march{1709283900, 0};  // 2024-03-01T09:05:00Z
    const std::pair<json, std::optional<PortalInstant>> cases[] = {
        {json(0), PortalInstant{0, 0}},
        {json("0"), PortalInstant{0, 0}},
        {json(" \u00a00\t"), PortalInstant{0, 0}},
        {json(0.5), std::nullopt},
        {json("-500"), PortalInstant{0, -500'000'000}},
        {json(-1500), PortalInstant{-1, -500'000'000}},
        {json(1709283900123), PortalInstant{1709283900, 123'000'000}},
        {json(-377705023201000), PortalInstant{-377705023201, 0}},
        {json(-377705023201001), std::nullopt},
        {json(253402207200000), PortalInstant{253402207200, 0}},
        {json(253402207200001), std::nullopt},
        {json("253402207200001"), std::nullopt},
        {json(18446744073709551615u), std::nullopt},
        {json("99999999999999999999"), std::nullopt},
        {json("2024-03-01T09:05:00Z"), march},
        {json("2024-03-01 09:05:00"), march},
        {json("2024-03-01t09:05:00"), march},
        {json("2024-03-01T10:05:00+01:00"), march},
        {json("2024-03-01T08:35:00-0030"), march},
        {json("2024-03-01T11:05+02"), march},
        {json("2024-03-01T09:05z"), march},
        {json("2024-03-01T10:05:00+01:00[Europe/Paris]"), march},
        {json("2024-03-01T09:05:00Z[u-ca=iso8601][!x=y]"), march},
        {json("2024-03-01T09:05:00,25Z"), PortalInstant{1709283900, 250'000'000}},
        {json("2024-03-01T09:05:00.123456789Z"), PortalInstant{1709283900, 123'456'789}},
        {json("2024-03-01"), PortalInstant{1709251200, 0}},
        {json("1969-12-31T23:59:59.5Z"), PortalInstant{0, -500'000'000}},
        {json("2016-12-31T23:59:60Z"), PortalInstant{1483228799, 0}},
        {json("9999-12-30T22:00:00Z"), PortalInstant{253402207200, 0}},
        {json("9999-12-30T22:00:00.1Z"), std::nullopt},
        {json("9999-12-31T00:00:00Z"), std::nullopt},
        {json("-009999-01-02T01:59:59Z"), PortalInstant{-377705023201, 0}},
        {json("-009999-01-02T01:59:58Z"), std::nullopt},
        {json("+067560-03-01"), std::nullopt},  // 67560 must not wrap to 2024
        {json("+002024-03-01T09:05:00Z"), march},
        {json("-000000-01-01"), std::nullopt},
        {json("2024-02-30"), std::nullopt},
        {json("2024-03-01T24:00:00Z"), std::nullopt},
        {json("2024-03-01T09:05:00.Z"), std::nullopt},
        {json("2024-03-01T09:05:00.1234567891Z"), std::nullopt},
        {json("2024-03-01T09:05:00Z "), march},  // trimmed
        {json("2024-03-01T09:05:00ZZ"), std::nullopt},
        {json("2024-03-01T09:05:00+1:00"), std::nullopt},
        {json("2024-03-01T09:05:00[]"), std::nullopt},
        {json("2024-03-01T09"), std::nullopt},
        {json("2024-3-01"), std::nullopt},
        {json("2024-03-01X09:05:00"), std::nullopt},
        {json("yesterday"), std::nullopt},
        {json(""), std::nullopt},
        {json("+"), std::nullopt},
        {json(nullptr), std::nullopt},
        {json(true), std::nullopt},
        {json::array(), std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& [value, instant] : cases) {
        EXPECT_EQ(parse_portal_timestamp(value), instant) << value.dump();
    }
}

TEST(PortalTime, WritesWholeSecondsInUtc) {
    const std::pair<json, std::optional<std::string>> cases[] = {
        {json(499), "1970-01-01T00:00:00Z"},
        {json(500), "1970-01-01T00:00:01Z"},
        {json(-500), "1969-12-31T23:59:59Z"},
        {json(-499), "1970-01-01T00:00:00Z"},
        {json(-1500), "1969-12-31T23:59:58Z"},
        {json("2024-03-01T10:05:00.7+01:00"), "2024-03-01T09:05:01Z"},
        {json("2024-03-01"), "2024-03-01T00:00:00Z"},
        {json(253402207200000), "9999-12-30T22:00:00Z"},
        {json(-377705023201000), "-009999-01-02T01:59:59Z"},
        {json("0001-01-01T00:00:00Z"), "0001-01-01T00:00:00Z"},
        {json("garbage"), std::nullopt},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(portal_timestamp_to_text(value), text) << value.dump();
    }
    EXPECT_EQ(portal_timestamp_text(nullptr), std::nullopt);
    // What we write reads back as the same instant.
    const json written = *portal_timestamp_to_text(json(-377705023201000));
    EXPECT_EQ(parse_portal_timestamp(written), (PortalInstant{-377705023201, 0}));
}

}  // namespace
}  // namespace pelox
