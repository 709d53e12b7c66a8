#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"
#include "support/TempDir.h"

// The test runner's thread plays the user-interface thread, as start-up makes the
// thread that runs the message loop.
int main(int argc, char** argv) {
    mainThreadId = platform::GetCurrentThreadId();
    // No test, and no program a test runs, ever reaches the user's own analysis
    // cache: each test program has a fresh cache folder of its own.
    const TempDir cacheHome;
    setenv("XDG_CACHE_HOME", cacheHome.Path().c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
