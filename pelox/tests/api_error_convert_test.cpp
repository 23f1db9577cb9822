// Portal errors as command errors, the step runner and the client builder.
#include <gtest/gtest.h>

#include "portal/api_error_convert.hpp"
#include "portal/make_portal_client.hpp"
#include "portal/session_block_on.hpp"

namespace pelox {
namespace {

struct ConvertCase {
    ApiErrorKind kind;
    std::uint8_t exit_code;
    const char* hint;  // nullptr: none
};

TEST(CliErrorFromApiError, ExitCodeAndHintByKind) {
    const char* unavailable = "check the server with `pelox config view` and try again later";
    const ConvertCase cases[] = {
        {ApiErrorKind::NotFound, 3, nullptr},
        {ApiErrorKind::Forbidden, 5,
         "the token's scope or your role does not allow this; a read token needs api:write for changes"},
        {ApiErrorKind::Unauthenticated, 5,
         "log in again with `pelox auth login --with-token`; tokens come from IAM \u2192 Access tokens"},
        {ApiErrorKind::Conflict, 4, nullptr},
        {ApiErrorKind::Rejected, 8, nullptr},
        {ApiErrorKind::Unavailable, 9, unavailable},
        {ApiErrorKind::Transport, 9, unavailable},
        {ApiErrorKind::BadInput, 2, nullptr},
        {ApiErrorKind::Other, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        ApiError error = api_error_new(c.kind, "boom", "rid-1");
        for (const CliError& converted :
             {cli_error_from_api_error(error), cli_error_from_api_error(error, CallArea::Portal)}) {
            EXPECT_EQ(converted.message, "boom (request id rid-1)");
            EXPECT_EQ(exit_status(converted.exit_code), c.exit_code);
            if (c.hint == nullptr) {
                EXPECT_FALSE(converted.hint.has_value());
            } else {
                EXPECT_EQ(converted.hint, c.hint);
            }
        }
        CliError vault = cli_error_from_api_error(error, CallArea::KeyVault);
        EXPECT_EQ(exit_status(vault.exit_code), c.exit_code);
        if (c.kind == ApiErrorKind::Forbidden) {
            EXPECT_EQ(vault.hint,
                      "Key Vault calls need api:vault:read, api:vault:write or api:vault:reveal on the token "
                      "(IAM \u2192 Access tokens \u2192 Key Vault access), and your role must allow the change");
        } else {
            EXPECT_EQ(vault.hint, cli_error_from_api_error(error).hint);
        }
    }
}

TEST(SessionBlockOn, ConvertsThePortalsFailureAndPassesOtherResultsOn) {
    auto failed = session_block_on([]() -> ApiResult<int> {
        EXPECT_NE(Runtime::current(), nullptr);
        return Err{api_error_new(ApiErrorKind::Forbidden, "gone", "r")};
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "gone (request id r)");
    EXPECT_EQ(failed.error().exit_code, ExitCode::Denied);
    EXPECT_EQ(failed.error().hint, cli_error_from_api_error(api_error_new(ApiErrorKind::Forbidden, "", "")).hint);
    EXPECT_EQ(Runtime::current(), nullptr);

    auto vault = session_block_on(
        []() -> ApiResult<int> { return Err{api_error_new(ApiErrorKind::Forbidden, "no", "r")}; }, CallArea::KeyVault);
    ASSERT_FALSE(vault.ok());
    EXPECT_EQ(vault.error().hint,
              cli_error_from_api_error(api_error_new(ApiErrorKind::Forbidden, "", ""), CallArea::KeyVault).hint);

    auto plain = session_block_on([] { return 7; });
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value(), 7);
    auto value = session_block_on([]() -> ApiResult<int> { return 8; });
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), 8);
}

TEST(MakePortalClient, RefusedServerIsAUsageErrorWithRequestId) {
    auto client = make_portal_client(0, "http://10.0.0.5", std::nullopt);
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().exit_code, ExitCode::Usage);
    EXPECT_EQ(client.error().message.rfind("refusing plain http:// to http://10.0.0.5: use https:// (http is only "
                                           "allowed for localhost) (request id ",
                                           0),
              0u);
    EXPECT_FALSE(client.error().hint.has_value());

    auto ok = make_portal_client(2, " https://portal.example ", std::string("t"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->base_url().href(), "https://portal.example/api/");
    EXPECT_EQ(ok->verbosity(), 2);
}

}  // namespace
}  // namespace pelox
