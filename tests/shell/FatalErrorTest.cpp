/*
 * Checks how a fatal error ends the process or only a worker thread, and how error texts are
 * formatted and strings copied.
 */
#include <gtest/gtest.h>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

using namespace platform;

static constexpr const char* kModule = "FatalErrorTest";

TEST(FatalErrorDeathTest, OnTheInterfaceThreadWithoutMainWindowTheProcessEnds) {
    EXPECT_EXIT(FATAL("SomeCall", 5), testing::ExitedWithCode(255),
                "Fatal error at FatalErrorTest line [0-9]+ because SomeCall returned error 5");
    EXPECT_EXIT(ReportFatalError(1, "one"), testing::ExitedWithCode(1), "one");
}

TEST(FatalError, OnAWorkerOnlyThatThreadEndsWithTheCode) {
    // The lambda has no return statement, so it relies on the macro not coming back.
    auto body = [](void*) -> DWORD { FATAL_AT(259, "strrchr", 0); };
    testing::internal::CaptureStderr();
    HANDLE thread = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    // The thread keeps the full 32-bit code 0xFFFFFFFF; a process exit shows only its low eight
    // bits, 255.
    EXPECT_EQ(code, static_cast<DWORD>(-1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal error at FatalErrorTest line 259 because strrchr returned error 0\n");
}

TEST(ErrorText, FormatsAndKeepsTheText) {
    ErrorText error = ErrorText::Format("cannot open %s (%d)", "song.mp3", 3);
    EXPECT_EQ(error.Text(), "cannot open song.mp3 (3)");
    EXPECT_STREQ(error.what(), "cannot open song.mp3 (3)");
    std::string longName(5000, 'x');
    // Longer texts are cut to 2047 characters.
    EXPECT_EQ(ErrorText::Format("%s", longName.c_str()).Text().size(), 2047u);
}

TEST(DuplicateString, CopiesAtMostTheMaximum) {
    // A maximum of 0 means no limit, not an empty copy.
    EXPECT_EQ(DuplicateString("abcdef", 0), "abcdef");
    EXPECT_EQ(DuplicateString("abcdef", 3), "abc");
    EXPECT_EQ(DuplicateString("ab", 10), "ab");
}
