// The test program that tests/support/tools_test.sh gives tools/run-tests to judge: each test
// does one thing that the runner's verdict must tell, and the fixture picks them by name
// (--gtest_filter).
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Fixture, Passes)
{
    SUCCEED();
}

TEST(Fixture, Fails)
{
    EXPECT_EQ(1 + 1, 3) << "the failure that the verdict must count";
}

TEST(Fixture, SkipsWithAReason)
{
    GTEST_SKIP() << skip_reason::NO_STRACE << "\nand a detail on the line after it";
}

TEST(Fixture, SkipsWithoutAReason)
{
    GTEST_SKIP() << "nothing says what lifts this";
}

TEST(Fixture, SkipsWithNoMessage)
{
    GTEST_SKIP();
}

// Ends the process before GoogleTest writes its report.
TEST(Fixture, Crashes)
{
    std::abort();
}

} // namespace
