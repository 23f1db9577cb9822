// The gates that every order of a plan passes before anything is sent: the
// context must not forbid orders, the quoted price must stay within
// --max-price when given, and the user must approve (--approve-order, or an
// answer at the terminal; --yes never approves an order).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.hpp"
#include "cli/cli_error.hpp"
#include "plan_model.hpp"
#include "session/session.hpp"

namespace pelox {

// The parsed --max-price.
struct MaxPrice {
    double amount = 0;                    // not negative
    std::optional<std::string> currency;  // upper-cased letters of the amount part
    std::string period;                   // "DAY", "MONTH" or "YEAR"
};

// "AMOUNT/PERIOD", such as "50/month", "50 EUR/Month" or "eur50/year"; any
// other text is the usage error "--max-price is AMOUNT/PERIOD, such as
// 50/month, not '{}'".
CliResult<MaxPrice> parse_max_price(const std::string& text);

// Each order as "{label} ({price_text})", joined with ", ".
std::string order_summary(const std::vector<const PlanOrder*>& orders);

// The price gate alone: every order checked against the limit in turn.
CliStatus check_order_prices(const std::string& max_price_text, const std::vector<const PlanOrder*>& orders);

// How the approval asks; the console's standard input and error by default.
struct OrderPrompt {
    std::function<bool()> is_terminal;
    // Writes the question, reads one line.
    std::function<CliResult<std::string>(const std::string& question)> ask;
};
OrderPrompt console_order_prompt();

// All three gates for the orders of one command (one question covers them
// all). Nothing is read or asked when there is no order.
CliStatus apply_approve_orders(const Session& session, const OrderFlags& flags,
                               const std::vector<const PlanOrder*>& orders);
CliStatus apply_approve_orders(const Session& session, const OrderFlags& flags,
                               const std::vector<const PlanOrder*>& orders, const OrderPrompt& prompt);

}  // namespace pelox
