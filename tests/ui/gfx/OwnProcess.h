// Checks that need a process of their own (a one-time load, GTK without a
// display, a leak check of a whole start and shutdown).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>
#include <string>

// Runs check in a fresh copy of the test program; the child's exit code 0
// means every expectation held, and the child prints what did not.
#define EXPECT_IN_OWN_PROCESS(...)                                                                           \
    do {                                                                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(_exit((__VA_ARGS__)() ? 0 : 1), ::testing::ExitedWithCode(0), "");                       \
    } while (0)

namespace qs_test {

// Prints what failed; answers the condition.
inline bool Check(bool condition, const std::string& what)
{
    if (!condition)
        std::cerr << "failed: " << what << std::endl;
    return condition;
}

} // namespace qs_test
