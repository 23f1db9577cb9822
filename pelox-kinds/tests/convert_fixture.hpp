// Table-driven fixtures for the converters: a portal record in, the kind
// object out, both as compact JSON texts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "json_access.hpp"

namespace pelox::testing {

struct ConvertCase {
    const char* label;
    const char* record;
    const char* expected;
};

inline void expect_conversions(std::span<const ConvertCase> cases,
                               const std::function<nlohmann::json(const nlohmann::json&)>& convert) {
    for (const ConvertCase& c : cases) {
        const nlohmann::json actual = convert(nlohmann::json::parse(c.record));
        const nlohmann::json expected = nlohmann::json::parse(c.expected);
        EXPECT_TRUE(json_value_eq(actual, expected))
            << c.label << "\n  actual:   " << actual.dump() << "\n  expected: " << expected.dump();
    }
}

}  // namespace pelox::testing
