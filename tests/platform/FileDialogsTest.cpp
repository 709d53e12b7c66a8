/*
 * Drives the common file dialog calls against a headless backend, where a chooser function stands
 * in for the user and each request is recorded. A test sets the answer with Choose, fills an
 * OPENFILENAME through Request, makes the call and then checks the result text, the offsets and
 * what the backend was asked. Leaving Choose out makes the dialog act as cancelled.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::RecordingClass;

namespace {

// Label and pattern alternate, each ended by a NUL, and an empty string ends the list. These two
// pairs must come back as two filters.
constexpr char kFilter[] =
    "All supported files\0*.mp3;*.wav;*.m3u;*.m3v\0Pulsadeck playlist\0*.m3v\0\0";

class FileDialogsTest : public testing::Test {
  protected:
    OPENFILENAME Request(char* buffer, DWORD size, DWORD flags) {
        OPENFILENAME request{};
        request.lStructSize = sizeof request;
        request.hwndOwner = owner;
        request.lpstrFilter = kFilter;
        request.lpstrFile = buffer;
        request.nMaxFile = size;
        request.lpstrTitle = "Open wav or mp3";
        request.Flags = flags;
        return request;
    }
    void Choose(std::vector<std::string> files) {
        // The chooser runs while the call is still in progress, so this is where the owner's
        // disabled state can be seen. It captures the fixture, and files by copy because the
        // parameter is gone by then.
        driver.Backend().SetFileChooser([this, files](const FileDialogRequest&) {
            ownerEnabledDuringDialog = IsWindowEnabled(owner) != FALSE;
            return std::optional<std::vector<std::string>>(files);
        });
    }

    HeadlessDriver driver;
    RecordingClass windows{"DialogOwner"};
    HWND owner = windows.CreateTopLevel("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Starts true so that a false value proves the chooser ran and found the owner disabled.
    bool ownerEnabledDuringDialog = true;
};

TEST_F(FileDialogsTest, SeveralFilesComeAsTheFolderThenEachName) {
    Choose({"/music/set one/a.mp3", "/music/set one/b c.wav"});
    char buffer[256] = "";
    OPENFILENAME request =
        Request(buffer, sizeof buffer, OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
    ASSERT_TRUE(GetOpenFileName(&request));
    EXPECT_FALSE(ownerEnabledDuringDialog) << "modal for its owner";
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_STREQ(buffer, "/music/set one");
    // The folder is 14 characters long, so the first name starts at 15, past the terminator. With
    // a single file the offset points inside the string instead.
    EXPECT_LT(std::strlen(buffer), request.nFileOffset) << "how the caller tells several files";
    EXPECT_STREQ(buffer + request.nFileOffset, "a.mp3");
    // "a.mp3" and its NUL take 6 bytes, "b c.wav" and its NUL take 8; the byte after both is the
    // extra NUL that ends the list.
    EXPECT_STREQ(buffer + request.nFileOffset + 6, "b c.wav");
    EXPECT_EQ(buffer[request.nFileOffset + 6 + 8], '\0');

    const FileDialogRequest& asked = driver.Backend().FileDialogs().back();
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.title, "Open wav or mp3");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].second, "*.mp3;*.wav;*.m3u;*.m3v");
    EXPECT_EQ(asked.filters[1].first, "Pulsadeck playlist");
}

TEST_F(FileDialogsTest, OneFileComesAsItsPathWithOffsets) {
    Choose({"/music/deck.old.mp3"});
    char buffer[64] = "";
    OPENFILENAME request = Request(buffer, sizeof buffer, OFN_EXPLORER | OFN_ALLOWMULTISELECT);
    ASSERT_TRUE(GetOpenFileName(&request));
    EXPECT_STREQ(buffer, "/music/deck.old.mp3");
    EXPECT_GE(std::strlen(buffer), request.nFileOffset);
    EXPECT_STREQ(buffer + request.nFileOffset, "deck.old.mp3");
    // In this path the name starts at 7 and the extension at 16: the last dot counts, not the one
    // after "deck".
    EXPECT_STREQ(buffer + request.nFileExtension, "mp3");
}

TEST_F(FileDialogsTest, SaveStartsFromTheGivenNameAndCancelWritesNothing) {
    char buffer[260] = "unnamed.m3v";
    OPENFILENAME request = Request(buffer, sizeof buffer, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
    EXPECT_FALSE(GetSaveFileName(&request)) << "no chooser: the user cancels";
    // Zero tells a cancel from a failure, since both return FALSE.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(buffer, "unnamed.m3v");
    EXPECT_EQ(driver.Backend().FileDialogs().back().initialFile, "unnamed.m3v");
    EXPECT_TRUE(driver.Backend().FileDialogs().back().save);

    Choose({"/tmp/set.m3v"});
    ASSERT_TRUE(GetSaveFileName(&request));
    EXPECT_STREQ(buffer, "/tmp/set.m3v");
}

TEST_F(FileDialogsTest, AnAnswerThatDoesNotFitIsAnErrorWithTheNeededSize) {
    Choose({"/a/very/long/path/to/a/song.mp3"});
    char buffer[8] = "";
    OPENFILENAME request = Request(buffer, sizeof buffer, OFN_EXPLORER);
    EXPECT_FALSE(GetOpenFileName(&request));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    // On this error the first two bytes of the buffer hold the needed size instead of text, so
    // they are copied out as a WORD.
    WORD needed = 0;
    std::memcpy(&needed, buffer, sizeof needed);
    EXPECT_EQ(needed, 32) << "31 characters and the terminator";

    // A wrong structure size must be refused with its own error, replacing the one left by the
    // previous call.
    request.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileName(&request));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

}  // namespace
