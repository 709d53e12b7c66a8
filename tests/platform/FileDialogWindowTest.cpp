/*
 * Runs the open and save dialogs against a real folder and plays the user from a queue of steps.
 * GetOpenFileName and GetSaveFileName do not return until the dialog closes, so a test queues its
 * steps and sets the flags first; the driver's callback then runs one step each time the dialog
 * waits. A later step can therefore check what the one before caused and give the next input.
 * After the call returns, the test checks its result and, where a file was chosen, the buffer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/CommCtrl.h"
#include "platform/windows/FileDialogWindow.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"

using namespace platform;
using testing_support::kControl;

namespace {

namespace fs = std::filesystem;

// Pairs of a name and its patterns, each ended by a NUL. The list ends at an empty string, which
// the literal's own final NUL supplies.
constexpr char kFilter[] = "MP3 songs\0*.mp3\0Wave songs\0*.wav;*.wave\0All files\0*\0";

// A folder with songs and subfolders; the dialog is driven by steps, one each
// time it waits for the user, and cancelled when the steps run out.
class FileDialogWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("pd-filedialog-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "Crates");
        fs::create_directories(root / "beats");
        for (const char* name : {"b.mp3", "A.mp3", "c.wav", "notes.txt", "Crates/deep.mp3"}) {
            std::ofstream(root / name) << "x";
        }
        // Returning false cancels the dialog, which keeps a test with too few steps from hanging.
        // The step leaves the queue before it runs, so an empty queue after the call shows that
        // the last one was reached.
        driver.Backend().SetFileDialogUser([this](HWND dialog) {
            this->dialog = dialog;
            if (steps.empty()) return false;
            auto step = std::move(steps.front());
            steps.pop_front();
            step();
            return true;
        });
        // An empty buffer offers no file name; a test that wants one writes it before the call.
        std::memset(buffer, 0, sizeof buffer);
        request = OPENFILENAME{};
        request.lStructSize = sizeof request;
        request.lpstrFilter = kFilter;
        request.lpstrFile = buffer;
        request.nMaxFile = sizeof buffer;
        request.lpstrInitialDir = folder.c_str();
        request.lpstrTitle = "Add songs";
    }
    void TearDown() override { fs::remove_all(root); }

    HWND Item(int id) const { return GetDlgItem(dialog, id); }
    HWND List() const { return Item(kFileDialogListId); }

    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        const int count = static_cast<int>(SendMessage(List(), LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[256] = {};
            LVITEM item{};
            item.pszText = text;
            item.cchTextMax = sizeof text;
            SendMessage(List(), LVM_GETITEMTEXT, i, reinterpret_cast<LPARAM>(&item));
            rows.push_back(text);
        }
        return rows;
    }
    // Gives a point inside a row, 20 pixels from its left edge, for the mouse. LVM_GETITEMRECT
    // takes the wanted part of the row in r.left and then overwrites it with the rectangle.
    POINT RowPoint(const std::string& name) const {
        std::vector<std::string> rows = Rows();
        auto it = std::find(rows.begin(), rows.end(), name);
        EXPECT_NE(it, rows.end()) << name;
        RECT r{};
        r.left = LVIR_BOUNDS;
        SendMessage(List(), LVM_GETITEMRECT, it - rows.begin(), reinterpret_cast<LPARAM>(&r));
        return POINT{r.left + 20, (r.top + r.bottom) / 2};
    }
    void Click(const std::string& name, unsigned modifiers = 0) {
        POINT p = RowPoint(name);
        driver.Click(List(), p.x, p.y, display::MouseButton::Left, modifiers);
    }
    void DoubleClick(const std::string& name) {
        POINT p = RowPoint(name);
        driver.DoubleClick(List(), p.x, p.y);
    }
    void ClickControl(int id) {
        RECT r = testing_support::HeadlessDriver::ClientRect(Item(id));
        driver.Click(Item(id), r.right / 2, r.bottom / 2);
    }
    // Empties the name field first, so text put there by an earlier selection does not mix with
    // the typed name.
    void Type(const std::string& text) {
        SetFocus(Item(kFileDialogNameId));
        SetWindowText(Item(kFileDialogNameId), "");
        driver.TypeText(text);
    }
    std::string Folder() const {
        return testing_support::HeadlessDriver::Text(Item(kFileDialogFolderId));
    }
    // Has to be called from a step, while the dialog window still exists.
    void Screenshot(const std::string& name) {
        const char* where = std::getenv("PD_SCREENSHOTS");
        fs::path path = where ? fs::path(where) : fs::temp_directory_path() / "pulsadeck-screens";
        fs::create_directories(path);
        driver.RunUntilIdle();
        EXPECT_TRUE(driver.SaveScreenshot(dialog, (path / (name + ".png")).string()));
    }

    testing_support::HeadlessDriver driver;
    fs::path root;
    // Same path as root, but built before SetUp runs. The request keeps a pointer into this
    // string, so it must not change while a dialog is open.
    std::string folder =
        (fs::temp_directory_path() / ("pd-filedialog-" + std::to_string(::getpid()))).string();
    std::deque<std::function<void()>> steps;
    HWND dialog = nullptr;
    char buffer[512];
    OPENFILENAME request;
};

TEST_F(FileDialogWindowTest, NavigatesFoldersAndFiltersByTypeThenADoubleClickChooses) {
    steps.push_back([&] {
        EXPECT_EQ(Folder(), folder);
        // beats comes before Crates because case is ignored; by byte value the capital C would
        // sort first. The first filter type hides c.wav and notes.txt.
        EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "beats", "Crates", "A.mp3", "b.mp3"}));
        DoubleClick("Crates");
    });
    steps.push_back([&] {
        EXPECT_EQ(Folder(), (root / "Crates").string());
        EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "deep.mp3"}));
        DoubleClick("..");
    });
    steps.push_back([&] {
        EXPECT_EQ(Folder(), folder);
        RECT tab{};
        // Tab 1 is the Wave songs type. Its place is asked from the control instead of being
        // assumed.
        SendMessage(Item(kFileDialogTypesId), TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
        driver.Click(Item(kFileDialogTypesId), (tab.left + tab.right) / 2,
                     (tab.top + tab.bottom) / 2);
    });
    steps.push_back([&] {
        EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "beats", "Crates", "c.wav"}));
        Type("Crates");
        driver.PressKey(VK_RETURN);
    });
    steps.push_back([&] {
        EXPECT_EQ(Folder(), (root / "Crates").string()) << "a typed folder opens";
        // The dialog is showing Crates now, so the full path has to lead out of it.
        Type(folder + "/c.wav");
        driver.PressKey(VK_RETURN);
    });
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    ASSERT_TRUE(GetOpenFileName(&request));
    const std::string chosen = folder + "/c.wav";
    EXPECT_EQ(std::string(buffer), chosen);
    // Offset of the file name within the buffer: the folder plus one slash.
    EXPECT_EQ(request.nFileOffset, folder.size() + 1);
    EXPECT_TRUE(steps.empty());
}

TEST_F(FileDialogWindowTest, EnterOnAListedFolderOpensItAndOnAFileChoosesIt) {
    steps.push_back([&] {
        Click("Crates");
        driver.PressKey(VK_RETURN);
    });
    steps.push_back([&] {
        EXPECT_EQ(Folder(), (root / "Crates").string());
        Click("deep.mp3");
        driver.PressKey(VK_RETURN);
    });
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    ASSERT_TRUE(GetOpenFileName(&request));
    EXPECT_EQ(std::string(buffer), (root / "Crates" / "deep.mp3").string());
    // "/Crates/" adds 8 characters before the file name.
    EXPECT_EQ(request.nFileOffset, folder.size() + 8);
}

TEST_F(FileDialogWindowTest, SeveralFilesGiveTheFolderThenEachName) {
    steps.push_back([&] {
        Click("A.mp3");
        Click("b.mp3", kControl);
    });
    // A separate step, so the dialog has handled both clicks before the name field is read.
    steps.push_back([&] {
        EXPECT_EQ(testing_support::HeadlessDriver::Text(Item(kFileDialogNameId)),
                  "\"A.mp3\" \"b.mp3\"");
        Screenshot("filedialog_open_multiple");
        ClickControl(IDOK);
    });
    request.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
    ASSERT_TRUE(GetOpenFileName(&request));
    // The folder and the names are separate strings with an empty one at the end. The comparison
    // below gives a length because std::string(buffer) would stop after the folder.
    const std::string expected = folder + '\0' + "A.mp3" + '\0' + "b.mp3" + '\0' + '\0';
    EXPECT_EQ(std::string(buffer, expected.size()), expected);
    EXPECT_EQ(request.nFileOffset, folder.size() + 1);
}

// Ctrl+A in the list takes every file shown; folders (".." among them) are
// not part of a choice of several, so they do not stay selected.
TEST_F(FileDialogWindowTest, SelectingAllSelectsTheFilesOnly) {
    // Filled inside a step but compared after the dialog has closed, so it lives out here.
    std::vector<std::string> selected;
    steps.push_back([&] {
        SetFocus(List());
        driver.PressKey('A', kControl);
    });
    steps.push_back([&] {
        const std::vector<std::string> rows = Rows();
        // -1 starts the search before row 0; each later call continues after the row just found,
        // until a negative result ends it.
        for (LRESULT row =
                 SendMessage(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
             row >= 0;
             row = SendMessage(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED)) {
            selected.push_back(rows[static_cast<std::size_t>(row)]);
        }
        ClickControl(IDOK);
    });
    request.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
    ASSERT_TRUE(GetOpenFileName(&request));
    // The MP3 songs, as the first type shows them.
    EXPECT_EQ(selected, (std::vector<std::string>{"A.mp3", "b.mp3"}));
    const std::string expected = folder + '\0' + "A.mp3" + '\0' + "b.mp3" + '\0' + '\0';
    EXPECT_EQ(std::string(buffer, expected.size()), expected);
}

TEST_F(FileDialogWindowTest, AOneFileSelectionGivesTheFullPath) {
    steps.push_back([&] { Click("b.mp3"); });
    steps.push_back([&] { ClickControl(IDOK); });
    request.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT;
    ASSERT_TRUE(GetOpenFileName(&request));
    EXPECT_EQ(std::string(buffer), folder + "/b.mp3");
    EXPECT_EQ(request.nFileOffset, folder.size() + 1);
    // "/b.mp3" is 6 characters, so the path's own NUL is at folder.size() + 6 and this is the
    // second one.
    EXPECT_EQ(buffer[folder.size() + 7], '\0');
}

TEST_F(FileDialogWindowTest, AMissingFileIsRefusedWithAWarningAndTheDialogStays) {
    steps.push_back([&] {
        Type("missing.mp3");
        driver.PressKey(VK_RETURN);
    });
    steps.push_back([&] {
        // A failed ASSERT leaves just this lambda, not the test: the dialog would go on to the
        // next step.
        ASSERT_EQ(driver.MessageBoxes().size(), 1u);
        EXPECT_NE(driver.MessageBoxes()[0].text.find("missing.mp3"), std::string::npos);
        EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays open";
        Type("nowhere/x.mp3");
        driver.PressKey(VK_RETURN);
    });
    steps.push_back([&] {
        EXPECT_EQ(driver.MessageBoxes().size(), 2u) << "a missing folder";
        driver.PressKey(VK_ESCAPE);
    });
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    EXPECT_FALSE(GetOpenFileName(&request));
    // A zero error tells a cancelled dialog from a failed one, as both return FALSE.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_TRUE(steps.empty());
}

TEST_F(FileDialogWindowTest, SavingOverAFileAsksAndNoKeepsTheDialog) {
    std::vector<int> answers = {IDNO, IDYES};
    driver.AnswerMessageBoxes([&](const MessageBoxRequest& box) {
        // The mask drops the icon and default button bits and leaves the kind of box.
        EXPECT_EQ(box.flags & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
        int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    steps.push_back([&] {
        Screenshot("filedialog_save");
        Type("b");
        driver.PressKey(VK_RETURN);
    });
    // The typed b is still in the field after the No, so OK asks about the same file again and the
    // Yes lets it through. lpstrDefExt is what turns b into b.mp3.
    steps.push_back([&] {
        EXPECT_EQ(answers.size(), 1u) << "asked once, answered No";
        ClickControl(IDOK);
    });
    request.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    request.lpstrDefExt = "mp3";
    ASSERT_TRUE(GetSaveFileName(&request));
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(std::string(buffer), folder + "/b.mp3");
    ASSERT_EQ(driver.MessageBoxes().size(), 2u);
    EXPECT_NE(driver.MessageBoxes()[0].text.find("b.mp3 already exists"), std::string::npos);
}

// The offered name is selected: a path typed straight away replaces it.
TEST_F(FileDialogWindowTest, TypingReplacesTheOfferedName) {
    std::strcpy(buffer, "unnamed.m3v");
    steps.push_back([&] {
        // Uses the driver directly instead of Type(), which would set the focus and clear the
        // field and so hide whether the offered name was selected.
        driver.TypeText(folder + "/list.m3v");
        driver.PressKey(VK_RETURN);
    });
    request.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    request.lpstrDefExt = "m3v";
    ASSERT_TRUE(GetSaveFileName(&request));
    EXPECT_EQ(std::string(buffer), folder + "/list.m3v");
}

TEST_F(FileDialogWindowTest, CancelAndATooSmallBuffer) {
    steps.push_back([&] { ClickControl(IDCANCEL); });
    request.Flags = OFN_EXPLORER;
    EXPECT_FALSE(GetOpenFileName(&request));
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    steps.push_back([&] { DoubleClick("A.mp3"); });
    // The dialog is told of 8 bytes, fewer than the chosen path needs, so the double click ends in
    // an error instead of a result.
    request.nMaxFile = 8;
    EXPECT_FALSE(GetOpenFileName(&request));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
}

TEST_F(FileDialogWindowTest, TypesThatDoNotFitAsTabsAreAListAndAClickFilters) {
    // Starting from a std::string makes + '\0' append a NUL; on a plain literal it would be
    // pointer arithmetic. The string has to outlive the call because the request holds its
    // c_str().
    std::string filter = std::string("All supported files") + '\0' + "*.mp3;*.wav" + '\0';
    for (int i = 0; i < 10; ++i) {
        filter +=
            "Sound format number " + std::to_string(i) + '\0' + "*.f" + std::to_string(i) + '\0';
    }
    filter += std::string("Wave songs") + '\0' + "*.wav" + '\0' + '\0';
    request.lpstrFilter = filter.c_str();
    steps.push_back([&] {
        HWND types = Item(kFileDialogTypesId);
        char name[32] = {};
        GetClassName(types, name, sizeof name);
        EXPECT_EQ(std::string(name), WC_LISTVIEW);
        EXPECT_EQ(Rows(),
                  (std::vector<std::string>{"..", "beats", "Crates", "A.mp3", "b.mp3", "c.wav"}));
        // There are twelve types: the combined one, ten formats and Wave songs at index 11. That
        // row is scrolled into view before its rectangle serves as a click target.
        SendMessage(types, LVM_ENSUREVISIBLE, 11, FALSE);
        RECT r{};
        r.left = LVIR_BOUNDS;
        SendMessage(types, LVM_GETITEMRECT, 11, reinterpret_cast<LPARAM>(&r));
        driver.Click(types, r.left + 20, (r.top + r.bottom) / 2);
    });
    steps.push_back([&] {
        EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "beats", "Crates", "c.wav"}));
        Screenshot("filedialog_open_many_types");
        driver.PressKey(VK_ESCAPE);
    });
    request.Flags = OFN_EXPLORER;
    EXPECT_FALSE(GetOpenFileName(&request));
    EXPECT_TRUE(steps.empty());
}

}  // namespace
