#include <gtest/gtest.h>

#include "process.hpp"

using namespace pelox::testing;

TEST(Smoke, BinaryRuns) {
    TempDir home;
    ProcessOptions opts;
    opts.env = base_env(home.path());
    auto r = run_pelox({"--help"}, opts);
    EXPECT_NE(r.exit_code, -1);
}
