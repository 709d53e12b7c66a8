/*
 * Checks module lookup and command line text through return values and last-error codes. Modules
 * are loaded by DLL name, asked for exports by string and then freed, with successful loads paired
 * with frees inside the same test. One case makes its own module by copying a system library next
 * to the executable.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/kernel/Kernel.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/CommonControls.h"
#include "platform/modules/Modules.h"

using namespace platform;

namespace {

TEST(Modules, CommonControlsReportVersionSix) {
    HMODULE module = LoadLibrary("comctl32.dll");
    ASSERT_NE(module, nullptr);
    // This load takes a second reference on the same handle, so two frees succeed below and the
    // third fails.
    EXPECT_EQ(LoadLibrary("COMCTL32.DLL"), module) << "one module, whatever the case";
    auto version = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(module, "DllGetVersion"));
    ASSERT_NE(version, nullptr);
    DLLVERSIONINFO info{};
    // The empty initializer left cbSize at zero, which the call must reject.
    EXPECT_EQ(version(&info), E_INVALIDARG) << "the size field must be set";
    info.cbSize = sizeof info;
    ASSERT_EQ(version(&info), S_OK);
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    INITCOMMONCONTROLSEX init{sizeof init, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&init));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module)) << "freed as often as it was loaded";
}

TEST(Modules, MissingModuleFailsWithAnError) {
    SetLastError(0);
    EXPECT_EQ(LoadLibrary("nothere.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(nullptr, "Initialize"), nullptr);
}

// A "NAME.dll" is the shared object NAME.so beside the executable.
TEST(Modules, DllNameFindsTheSharedObjectBesideTheProgram) {
    Dl_info info{};
    // The typed pointer picks the double overload of cos; dladdr then gives the path of the
    // library that holds it.
    double (*cosine)(double) = &std::cos;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(cosine), &info), 0);
    char exe[4096];
    ASSERT_GT(GetModuleFileName(nullptr, exe, sizeof exe), 0u);
    std::filesystem::path beside = std::filesystem::path(exe).parent_path() / "pdmodulecheck.so";
    // A failed assertion below returns before the copy is removed, so a leftover file must not
    // stop the next run.
    std::filesystem::copy_file(info.dli_fname, beside,
                               std::filesystem::copy_options::overwrite_existing);

    HMODULE module = LoadLibrary("pdmodulecheck.dll");
    ASSERT_NE(module, nullptr);
    auto found = reinterpret_cast<double (*)(double)>(GetProcAddress(module, "cos"));
    ASSERT_NE(found, nullptr);
    EXPECT_DOUBLE_EQ(found(0.0), 1.0);
    char path[4096];
    ASSERT_GT(GetModuleFileName(module, path, sizeof path), 0u);
    EXPECT_EQ(std::filesystem::path(path), beside);
    EXPECT_TRUE(FreeLibrary(module));
    std::filesystem::remove(beside);
}

TEST(Modules, ProgramPathAndCutPath) {
    char exe[4096];
    DWORD length = GetModuleFileName(nullptr, exe, sizeof exe);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(exe[0], '/');
    EXPECT_TRUE(std::filesystem::exists(exe));
    char small[5];
    // Five bytes hold four characters and the terminator; a cut path returns the full buffer size,
    // 5, not the length 4.
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), std::string(exe, 4));
}

TEST(CommandLine, ArgumentsWithBlanksOrEmptyAreQuoted) {
    const char* argv[] = {"/opt/Pulsa Deck/pulsadeck", "song.mp3", "", "a\tb"};
    SetCommandLine(4, argv);
    // The space, the empty string and the tab each bring quotes, while song.mp3 stays bare.
    EXPECT_STREQ(GetCommandLine(), "\"/opt/Pulsa Deck/pulsadeck\" song.mp3 \"\" \"a\tb\"");
}

}  // namespace
