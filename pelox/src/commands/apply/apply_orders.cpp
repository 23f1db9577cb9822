#include "commands/apply/apply_orders.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "output/console.hpp"
#include "output/terminal_text.hpp"
#include "text_ascii.hpp"
#include "unicode_trim.hpp"

namespace pelox {

namespace {

bool is_ascii_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
}

bool is_ascii_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

// A plain decimal number: optional sign, digits with at most one decimal
// point, at least one digit. Nothing else (no exponent, inf or nan).
std::optional<double> read_decimal(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    bool digits = false;
    bool point = false;
    for (std::size_t i = pos; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    const std::string owned(text);
    char* end = nullptr;
    const double value = std::strtod(owned.c_str(), &end);
    if (end != owned.c_str() + owned.size()) return std::nullopt;
    return value;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) { return upper_ascii(a) == upper_ascii(b); }

}  // namespace

CliResult<MaxPrice> parse_max_price(const std::string& text) {
    const auto invalid = [&] {
        return Err{cli_error_usage(fmt::format("--max-price is AMOUNT/PERIOD, such as 50/month, not '{}'", text))};
    };
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return invalid();
    const std::string_view amount_part(text.data(), slash);
    const std::string_view period_part(text.data() + slash + 1, text.size() - slash - 1);

    std::string letters;
    std::string rest;
    for (char ch : amount_part) {
        if (is_ascii_letter(ch)) {
            letters += ch;
        } else {
            rest += ch;
        }
    }
    const auto amount = read_decimal(trim_ascii(rest));
    if (!amount || *amount < 0) return invalid();
    const std::string period = upper_ascii(trim_ascii(period_part));
    if (period != "DAY" && period != "MONTH" && period != "YEAR") return invalid();
    MaxPrice out;
    out.amount = *amount == 0 ? 0.0 : *amount;  // "-0" is 0
    if (!letters.empty()) out.currency = upper_ascii(letters);
    out.period = period;
    return out;
}

std::string order_summary(const std::vector<const PlanOrder*>& orders) {
    std::string out;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{} ({})", orders[i]->label, orders[i]->price_text);
    }
    return out;
}

CliStatus check_order_prices(const std::string& max_price_text, const std::vector<const PlanOrder*>& orders) {
    const MaxPrice limit = PELOX_TRY(parse_max_price(max_price_text));
    for (const PlanOrder* order : orders) {
        if (!order->price) {
            return Err{
                cli_error_new(ExitCode::Rejected,
                              fmt::format("{}: the portal quoted no recurring price, so --max-price cannot be checked",
                                          order->label))};
        }
        const Price& price = *order->price;
        if (!equal_ignoring_ascii_case(price.period, limit.period)) {
            return Err{
                cli_error_new(ExitCode::Rejected, fmt::format("{}: the price is per {}, not per {}", order->label,
                                                              ascii_lower(price.period), limit.period))};
        }
        if (limit.currency && !equal_ignoring_ascii_case(*limit.currency, price.currency)) {
            return Err{cli_error_usage(fmt::format("--max-price is in {}, but {} is quoted in {}", *limit.currency,
                                                   order->label, price.currency))};
        }
        const auto amount = read_decimal(trim_ascii(price.amount));
        if (!amount) {
            return Err{cli_error_new(ExitCode::Rejected, fmt::format("{}: the portal quoted an unreadable price '{}'",
                                                                     order->label, price.amount))};
        }
        if (*amount > limit.amount) {
            return Err{
                cli_error_new(ExitCode::Rejected,
                              fmt::format("{} is quoted at {} {} per {}, above --max-price {}", order->label,
                                          price.amount, price.currency, ascii_lower(price.period), max_price_text))};
        }
    }
    return {};
}

OrderPrompt console_order_prompt() {
    return OrderPrompt{
        [] { return stdin_is_terminal(); },
        [](const std::string& question) -> CliResult<std::string> {
            write_stderr(question);
            std::fflush(stderr);
            return read_stdin_line();
        },
    };
}

CliStatus apply_approve_orders(const Session& session, const OrderFlags& flags,
                               const std::vector<const PlanOrder*>& orders) {
    return apply_approve_orders(session, flags, orders, console_order_prompt());
}

CliStatus apply_approve_orders(const Session& session, const OrderFlags& flags,
                               const std::vector<const PlanOrder*>& orders, const OrderPrompt& prompt) {
    if (orders.empty()) return {};
    const std::string summary = order_summary(orders);

    if (const Context* context = selected_context(session); context && context->allow_orders == false) {
        return Err{cli_error_with_hint(
            cli_error_usage(
                fmt::format("context '{}' does not allow orders, so {} is not created", context->name, summary)),
            fmt::format("order through another context, or allow it: pelox config set-context {} --allow-orders=true",
                        context->name))};
    }
    if (flags.max_price) PELOX_TRY_VOID(check_order_prices(*flags.max_price, orders));

    if (flags.approve_order) return {};
    if (prompt.is_terminal()) {
        auto line = prompt.ask(fmt::format("Order {}? [y/N] ", terminal_text(summary)));
        if (!line.ok()) return Err{cli_error_usage(std::move(line).error().message)};
        const std::string_view answer = trim_unicode(line.value());
        if (answer == "y" || answer == "Y" || answer == "yes") return {};
        return Err{cli_error_new(ExitCode::Unexpected, "cancelled: nothing was ordered")};
    }
    return Err{cli_error_with_hint(
        cli_error_usage(fmt::format("this would order {}", summary)),
        "pass --approve-order to create it (and --max-price to cap the price); --yes does not order")};
}

}  // namespace pelox
