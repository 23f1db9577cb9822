// Flag groups that commands of several nouns share: the records and their
// declarations.
#pragma once

#include <optional>
#include <string>

#include "cli/cli_binding.hpp"

namespace pelox {

struct ActionFlags {
    std::optional<std::string> output{};  // -o, --output
    bool yes = false;                     // -y, --yes
    bool operator==(const ActionFlags&) const = default;
};

struct WaitFlags {
    bool wait = false;                     // --wait
    std::optional<std::string> timeout{};  // --timeout DURATION
    bool operator==(const WaitFlags&) const = default;
};

struct OrderFlags {
    bool approve_order = false;              // --approve-order
    std::optional<std::string> max_price{};  // --max-price AMOUNT/PERIOD
    bool operator==(const OrderFlags&) const = default;
};

ArgGroup<ActionFlags> action_flags();
ArgGroup<WaitFlags> wait_flags();
ArgGroup<OrderFlags> order_flags();

}  // namespace pelox
