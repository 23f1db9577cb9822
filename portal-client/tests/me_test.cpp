// The signed-in user record and its read from the portal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_portal.hpp"
#include "me.hpp"

namespace pelox {
namespace {

using testing::CannedAnswer;
using testing::FakePortal;

TEST(DecodeMe, OnlyUserNameIsRequired) {
    auto me = decode_me(R"({"userName": "ada"})");
    ASSERT_TRUE(me.ok());
    EXPECT_EQ(me->userName, "ada");
    EXPECT_EQ(me->email, "");
    EXPECT_TRUE(me->roles.empty());
}

TEST(DecodeMe, AllMembersAndUnknownOnesIgnored) {
    auto me = decode_me(R"( {"userName": "ada", "email": "a@x", "firstName": "Ada", "lastName": "L",
        "roles": [{"rolename": "admin", "extra": [1]}, {"rolename": "dev"}], "id": 5, "extra": {"a": 1, "a": 2}} )");
    ASSERT_TRUE(me.ok());
    EXPECT_EQ(me->firstName, "Ada");
    ASSERT_EQ(me->roles.size(), 2u);
    EXPECT_EQ(me->roles[1].rolename, "dev");
}

TEST(DecodeMe, RefusedAnswers) {
    const char* bodies[] = {
        R"({"email": "a@x"})",
        R"({"userName": "ada", "email": null})",
        R"({"userName": 5})",
        R"({"userName": "ada", "roles": [{"name": "x"}]})",
        R"({"userName": "ada", "roles": ["admin"]})",
        R"({"userName": "ada", "roles": {}})",
        R"({"userName": "ada", "userName": "bob"})",
        R"({"userName": "ada", "roles": [{"rolename": "a", "rolename": "b"}]})",
        R"({"userName": "ada"} x)",
        R"([{"userName": "ada"}])",
        "",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_me(body).ok());
    }
}

TEST(GetMe, ReadsTheUserAndReportsUndecodableAnswers) {
    FakePortal portal;
    portal.on("GET", "/user-api/user/me",
              {CannedAnswer::json({{"userName", "ada"}, {"roles", nlohmann::json::array()}}),
               CannedAnswer::json({{"userName", "ada"}, {"email", nullptr}}), CannedAnswer::empty(401)});
    auto client = build_portal_client(0, portal.url(), std::string("nvpat_t"));
    ASSERT_TRUE(client.ok());

    auto me = get_me(client.value());
    ASSERT_TRUE(me.ok());
    EXPECT_EQ(me->userName, "ada");

    auto refused = get_me(client.value());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ApiErrorKind::Other);
    EXPECT_THAT(refused.error().message, ::testing::StartsWith("unexpected answer from GET /user-api/user/me: "));
    EXPECT_FALSE(refused.error().status.has_value());

    auto denied = get_me(client.value());
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error().kind, ApiErrorKind::Unauthenticated);
    EXPECT_EQ(portal.requests().at(0).header("Authorization"), "Bearer nvpat_t");
}

}  // namespace
}  // namespace pelox
