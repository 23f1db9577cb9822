#include <gtest/gtest.h>

#include "process.hpp"

using namespace pelox::testing;

TEST(Smoke, BinaryRuns) {
    TempDir home;
    ProcessOptions opts;
    opts.env = base_env(home.path());
    auto r = run_pelox({"--help"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Usage: pelox "), std::string::npos) << r.out;
}
