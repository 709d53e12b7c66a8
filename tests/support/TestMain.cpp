#include <gtest/gtest.h>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

// The test runner's thread plays the user-interface thread, as start-up makes the
// thread that runs the message loop.
int main(int argc, char** argv) {
    mainThreadId = platform::GetCurrentThreadId();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
