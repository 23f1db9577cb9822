// The order gates: --max-price parsing, the price checks, the context's
// allow_orders, and approval by flag or at the terminal.
#include <gtest/gtest.h>

#include "commands/apply/apply_orders.hpp"

namespace pelox {
namespace {

TEST(ParseMaxPrice, Table) {
    struct Row {
        std::string text;
        bool ok;
        double amount;
        std::optional<std::string> currency;
        std::string period;
    };
    const std::vector<Row> rows{
        {"50/month", true, 50, std::nullopt, "MONTH"},
        {"50 EUR/Month", true, 50, "EUR", "MONTH"},
        {"eur50/year", true, 50, "EUR", "YEAR"},
        {"0/day", true, 0, std::nullopt, "DAY"},
        {" 12.5 / month ", true, 12.5, std::nullopt, "MONTH"},
        {"50/week", false, 0, {}, ""},
        {"-1/month", false, 0, {}, ""},
        {"50/", false, 0, {}, ""},
        {"50", false, 0, {}, ""},
        {"$50/month", false, 0, {}, ""},
        {"/month", false, 0, {}, ""},
        {"1e3/month", true, 13, "E", "MONTH"},  // every letter belongs to the currency
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = parse_max_price(row.text);
        ASSERT_EQ(parsed.ok(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(parsed.error().message, "--max-price is AMOUNT/PERIOD, such as 50/month, not '" + row.text + "'");
            EXPECT_EQ(parsed.error().exit_code, ExitCode::Usage);
            EXPECT_FALSE(parsed.error().hint);
            continue;
        }
        EXPECT_EQ(parsed.value().amount, row.amount);
        EXPECT_EQ(parsed.value().currency, row.currency);
        EXPECT_EQ(parsed.value().period, row.period);
    }
}

PlanOrder order(std::string label, std::optional<Price> price, std::string text = "12 EUR / month") {
    return PlanOrder{std::move(label), "q", "k", std::move(text), std::move(price)};
}

TEST(CheckOrderPrices, Table) {
    struct Row {
        std::string limit;
        std::optional<Price> price;
        int exit_code;  // 0: passes
        std::string message;
    };
    const std::vector<Row> rows{
        {"50eur/month", Price{"50", "EUR", "MONTH"}, 0, ""},
        {"50eur/month", Price{"50.01", "EUR", "MONTH"}, 8,
         "Docker facet shop is quoted at 50.01 EUR per month, above --max-price 50eur/month"},
        {"0/month", Price{"0", "USD", "month"}, 0, ""},
        {"0/month", Price{"0.01", "USD", "MONTH"}, 8,
         "Docker facet shop is quoted at 0.01 USD per month, above --max-price 0/month"},
        {"50/month", Price{"10", "EUR", "YEAR"}, 8, "Docker facet shop: the price is per year, not per MONTH"},
        {"50usd/month", Price{"10", "EUR", "MONTH"}, 2,
         "--max-price is in USD, but Docker facet shop is quoted in EUR"},
        {"50/month", Price{"ten", "EUR", "MONTH"}, 8, "Docker facet shop: the portal quoted an unreadable price 'ten'"},
        {"50/month", std::nullopt, 8,
         "Docker facet shop: the portal quoted no recurring price, so --max-price cannot be checked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        const PlanOrder o = order("Docker facet shop", row.price);
        const auto status = check_order_prices(row.limit, {&o});
        if (row.exit_code == 0) {
            EXPECT_TRUE(status.ok()) << status.error().message;
            continue;
        }
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(exit_status(status.error().exit_code), row.exit_code);
        EXPECT_EQ(status.error().message, row.message);
        EXPECT_FALSE(status.error().hint);
    }
}

class ApproveOrdersTest : public ::testing::Test {
protected:
    Session session_with(std::optional<bool> allow_orders) {
        Session session;
        Context context;
        context.name = "ci";
        context.allow_orders = allow_orders;
        session.config.contexts.push_back(context);
        session.context = "ci";
        return session;
    }
    // A terminal that answers `answer` (none: not a terminal) and records the question.
    OrderPrompt prompt(std::optional<std::string> answer) {
        return OrderPrompt{[answer] { return answer.has_value(); },
                           [this, answer](const std::string& question) -> CliResult<std::string> {
                               questions_.push_back(question);
                               return *answer;
                           }};
    }
    std::vector<std::string> questions_;
    PlanOrder a_ = order("Docker facet shop", Price{"12", "EUR", "MONTH"});
    PlanOrder b_ = order("WordPress facet blog", std::nullopt, "price not given");
};

TEST_F(ApproveOrdersTest, Gates) {
    const std::vector<const PlanOrder*> orders{&a_, &b_};
    struct Row {
        std::optional<bool> allow_orders;
        OrderFlags flags;
        std::optional<std::string> answer;
        int exit_code;
        std::string message;
    };
    const std::string summary = "Docker facet shop (12 EUR / month), WordPress facet blog (price not given)";
    const std::vector<Row> rows{
        {std::nullopt, {true, std::nullopt}, std::nullopt, 0, ""},
        {true, {false, std::nullopt}, "y", 0, ""},
        {std::nullopt, {false, std::nullopt}, "  yes ", 0, ""},
        {std::nullopt, {false, std::nullopt}, "Y", 0, ""},
        {std::nullopt, {false, std::nullopt}, "Yes", 1, "cancelled: nothing was ordered"},
        {std::nullopt, {false, std::nullopt}, "n", 1, "cancelled: nothing was ordered"},
        {std::nullopt, {false, std::nullopt}, "", 1, "cancelled: nothing was ordered"},
        {std::nullopt, {false, std::nullopt}, std::nullopt, 2, "this would order " + summary},
        {false,
         {true, std::string("not a price")},
         "y",
         2,
         "context 'ci' does not allow orders, so " + summary + " is not created"},
        {std::nullopt,
         {true, std::string("100/month")},
         std::nullopt,
         8,
         "WordPress facet blog: the portal quoted no recurring price, so --max-price cannot be checked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message + (row.answer ? " answer " + *row.answer : ""));
        questions_.clear();
        const auto status = apply_approve_orders(session_with(row.allow_orders), row.flags, orders, prompt(row.answer));
        if (row.exit_code == 0) {
            EXPECT_TRUE(status.ok()) << status.error().message;
        } else {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(exit_status(status.error().exit_code), row.exit_code);
            EXPECT_EQ(status.error().message, row.message);
        }
        const bool asked = !row.flags.approve_order && row.answer && row.allow_orders != false;
        EXPECT_EQ(questions_,
                  asked ? std::vector<std::string>{"Order " + summary + "? [y/N] "} : std::vector<std::string>{});
    }
    // The hints.
    auto refused = apply_approve_orders(session_with(false), {}, orders, prompt(std::nullopt));
    EXPECT_EQ(refused.error().hint,
              "order through another context, or allow it: pelox config set-context ci --allow-orders=true");
    auto no_terminal = apply_approve_orders(Session{}, {}, orders, prompt(std::nullopt));
    EXPECT_EQ(no_terminal.error().hint,
              "pass --approve-order to create it (and --max-price to cap the price); --yes does not order");
    // No orders: nothing is checked or asked.
    EXPECT_TRUE(apply_approve_orders(session_with(false), {false, std::string("bad")}, {}, prompt("n")).ok());
    EXPECT_TRUE(questions_.empty());
}

// Labels and prices come from the manifest and the portal: the question at
// the terminal shows them escaped, while the refusal keeps them as they are
// for the error line, which escapes them when it is written.
TEST_F(ApproveOrdersTest, TheQuestionShowsLabelsAndPricesEscaped) {
    const PlanOrder hostile =
        order("Docker facet web\u202etxt\x1b]0;x\x07", std::nullopt, "12\U000E0041 EUR\n\u061c/ month");
    const std::string summary = "Docker facet web\u202etxt\x1b]0;x\x07 (12\U000E0041 EUR\n\u061c/ month)";
    EXPECT_TRUE(apply_approve_orders(Session{}, {}, {&hostile}, prompt("y")).ok());
    EXPECT_EQ(questions_, std::vector<std::string>{"Order Docker facet web\\u202Etxt\\e]0;x\\x07 "
                                                   "(12\\U000E0041 EUR\\n\\u061C/ month)? [y/N] "});
    const auto refused = apply_approve_orders(Session{}, {}, {&hostile}, prompt(std::nullopt));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "this would order " + summary);
}

}  // namespace
}  // namespace pelox
