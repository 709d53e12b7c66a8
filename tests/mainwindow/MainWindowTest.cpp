/*
 * Opens the main window on a headless driver and checks it from start-up to exit: options,
 * closing, accelerators, menu commands, dialogs, fatal reports and screenshots. The fixture
 * prepares the program in a temporary folder, a test writes its options file before the window is
 * built, and then it sends input or messages and lets the driver or the program's own loop work
 * through the queue. Results are read from the window, from globals such as theMainWindow, and
 * from the driver's record of message boxes. Cases that end the process run in a child process and
 * are judged by its exit code and by what it wrote to stderr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mainwindow/MainWindow.h"
#include "platform/graphics/MenuTracking.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "resources/Resources.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/ProgramStart.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::HeadlessDriver;

// The death tests below expect this same text as the place of the error, although their FATAL_AT
// calls pass just a line, a function name and an error code.
static constexpr const char* kModule = "MainWindowTest";

namespace {

// Answers each box with OK and copies its text to stderr. In a death test the box appears in the
// child process, whose driver the parent cannot ask, so the "[box]" line on stderr is what the
// expected patterns match.
void EchoMessageBoxes(HeadlessDriver& driver) {
    driver.AnswerMessageBoxes([](const MessageBoxRequest& request) {
        std::fprintf(stderr, "[box] %s\n", request.text.c_str());
        return IDOK;
    });
}

// A main window built as start-up builds it, beside an options file in a fresh
// folder. Whatever a test leaves is cleaned up as at exit.
class MainWindowTest : public testing::Test {
  protected:
    void SetUp() override { testing_support::StartProgramIn(folder); }
    void TearDown() override { testing_support::EndProgram(); }

    // The window is not the test's to delete. Tests that close it take what they need from it
    // beforehand, such as its handle, and afterwards check the globals or that copy.
    MainWindow* Build() { return &OpenMainWindow(SW_SHOW); }
    std::vector<std::string> Warnings() {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : driver.MessageBoxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    // Declared before the driver, so the folder is created first and removed last.
    TempDir folder;
    HeadlessDriver driver;
};

TEST_F(MainWindowTest, ConstructionReadsTheOptionsAndShowsTheWindow) {
    // Has to be written before Build, because the options are read while the window is
    // constructed.
    folder.Write("pulsadeck.ini", "splitPitching=1\ndefaultMixingLen=9000\nendConfig=1\n");
    MainWindow* window = Build();
    EXPECT_EQ(HeadlessDriver::Text(window->hwnd), "Pulsadeck");
    EXPECT_TRUE(HeadlessDriver::Visible(window->hwnd));
    RECT rect = HeadlessDriver::WindowRect(window->hwnd);
    EXPECT_EQ(rect.right - rect.left, 560);
    EXPECT_EQ(rect.bottom - rect.top, 240);
    EXPECT_NE(GetWindowLong(window->hwnd, GWL_STYLE) & WS_THICKFRAME, 0);
    // Starts from the default options and changes just the two keys in the file, so comparing the
    // whole struct also shows that keys the file leaves out keep their defaults.
    Options expected;
    expected.splitPitching = 1;
    expected.defaultMixingLen = 9000;
    EXPECT_EQ(window->options, expected);
    EXPECT_EQ(window->masterVolume, 50);
    EXPECT_NE(window->accelerators, nullptr);
    HMENU menu = GetMenu(window->hwnd);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(MainWindowTest, AFaultyOptionsFileIsShownAndTheWindowComesUp) {
    // The bad line stands between two good ones: useFadeIn=0 before it must still take effect,
    // while splitPitching keeps 0 because "on" is not accepted as a value.
    folder.Write("pulsadeck.ini", "useFadeIn=0\nsplitPitching=on\nendConfig=1\n");
    MainWindow* window = Build();
    EXPECT_EQ(Warnings(), std::vector<std::string>{
                              "In pulsadeck.ini file, format error on line splitPitching=on\n"});
    EXPECT_EQ(window->options.useFadeIn, 0);
    EXPECT_EQ(window->options.splitPitching, 0);
    EXPECT_TRUE(HeadlessDriver::Visible(window->hwnd));
}

TEST_F(MainWindowTest, ClosingReleasesEverythingAndTheLoopEndsWithoutQuit) {
    MainWindow* window = Build();
    HWND native = window->hwnd;
    // Posting only queues the message; the window closes when RunUntilIdle handles it.
    PostMessage(native, WM_CLOSE, 0, 0);
    driver.RunUntilIdle();
    EXPECT_EQ(theMainWindow, nullptr);
    EXPECT_FALSE(IsWindow(native));
    EXPECT_TRUE(Fenetre::allFenetres.empty());
    EXPECT_TRUE(programDirectory.empty());
    // Closing through WM_CLOSE leaves no WM_QUIT behind, unlike the DestroyWindow case further
    // down, so a message loop needs another sign that the program is over.
    EXPECT_FALSE(driver.QuitReceived());
    ReleaseProgramResources();  // a second run finds nothing to do
    EXPECT_EQ(theMainWindow, nullptr);
}

TEST_F(MainWindowTest, TheLoopEndsWithZeroWhenTheCloseBoxClosesTheProgram) {
    Build();
    driver.RunUntilIdle();
    // RunMessageLoop runs on this same thread and returns only when the program ends, so whatever
    // ends it must be arranged before the call.
    driver.RequestClose(theMainWindow->hwnd);
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(theMainWindow, nullptr);
}

TEST_F(MainWindowTest, TheLoopEndsWithTheQuitCode) {
    Build();
    // The code travels in the WM_QUIT message and becomes the loop's result. Quitting this way
    // does not close the window, which is why theMainWindow is still set afterwards.
    PostQuitMessage(7);
    EXPECT_EQ(RunMessageLoop(), 7);
    EXPECT_NE(theMainWindow, nullptr);
}

TEST_F(MainWindowTest, DestroyedByOtherMeansItCleansUpAndQuitsWithZero) {
    MainWindow* window = Build();
    HWND native = window->hwnd;
    // DestroyWindow delivers WM_DESTROY before it returns, so the globals can be checked at once.
    // The quit is seen only after the queue has been worked through.
    DestroyWindow(native);
    EXPECT_EQ(theMainWindow, nullptr);
    EXPECT_TRUE(Fenetre::allFenetres.empty());
    driver.RunUntilIdle();
    EXPECT_TRUE(driver.QuitReceived());
    EXPECT_EQ(driver.QuitCode(), 0);
}

TEST_F(MainWindowTest, ControlXClosesTheProgram) {
    MainWindow* window = Build();
    // The driver pumps the messages here instead of RunMessageLoop, so it needs the window's
    // accelerator table to turn keys into commands.
    driver.SetAccelerators(window->hwnd, window->accelerators);
    driver.RunUntilIdle();
    driver.KeyDown(VK_CONTROL);
    // Control stays down until the queue is idle, so that X is translated while Control still
    // counts as pressed.
    driver.PressKey('X');
    driver.RunUntilIdle();
    driver.KeyUp(VK_CONTROL);
    EXPECT_EQ(theMainWindow, nullptr);
}

TEST_F(MainWindowTest, TheTempolinkCommandsSwitchTheAnalysisOfTheTitlesList) {
    MainWindow* window = Build();
    TitlesList& list = *window->titlesList;
    driver.ChooseMenuCommand(window->hwnd, MainWindow::kCommandStopTempolinking);
    driver.RunUntilIdle();
    EXPECT_EQ(list.tempolinkAllowed, 0);

    // Polls every 5 ms for up to 30000 ms, at most 6000 sleeps, and returns false if the worker is
    // still running then. Sleeping does not pump messages, so what the worker posts stays queued
    // until the next RunUntilIdle.
    auto waitIdle = [&] {
        for (int waited = 0; waited < 30000 && list.WorkerRunning(); waited += 5) Sleep(5);
        return !list.WorkerRunning();
    };
    const std::string song = fixtures::WriteWav(
        folder.File("clicks.wav"), fixtures::ClickTrack(120.0, 12.0, {}, 22050, 1, 0.1));
    // The same entry is followed through both phases: added while analysis is off it ends as not
    // allowed, and the start command later has it analysed without its being added again.
    SongEntry* entry = list.EntryAt(list.AddFile(song));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(entry->tempolinkStatus, SongEntry::StatusNotAllowed);

    driver.ChooseMenuCommand(window->hwnd, MainWindow::kCommandStartTempolinking);
    driver.RunUntilIdle();
    EXPECT_EQ(list.tempolinkAllowed, 1);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(entry->tempolinkStatus, SongEntry::StatusOk);
    // The reports reach the window and are taken.
    driver.RunUntilIdle();
    MSG pending;
    // With no window and no message range given, this looks for any message of this thread, so a
    // report left unhandled makes the test fail.
    EXPECT_FALSE(PeekMessage(&pending, nullptr, 0, 0, PM_NOREMOVE));
}

// A modal dialog of the program, hidden by nothing but the end of the program.
class Dialog : public Fenetre {
  public:
    Dialog() : Fenetre(nullptr, 50, 50, 200, 100, "Dialog", kModalDialog) {}
    int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 1; }
};

// A timer callback is a plain function pointer and its lambda cannot capture, so it reaches the
// dialog through this pointer. It points at a local of the test and must be set before the timer
// can fire.
Dialog* runningDialog = nullptr;

TEST_F(MainWindowTest, TheAcceleratorsWorkWhileAModalDialogRuns) {
    Build();
    Dialog dialog;
    // The keys go to the focus window, which is the dialog once it is up.
    dialog.ShowNative(SW_SHOW);
    driver.Activate(dialog.hwnd);
    driver.RunUntilIdle();
    // Should the keys not end the loop, this does, and the test fails.
    runningDialog = &dialog;
    // With no window given, SetTimer picks the timer's id itself; that id is kept because
    // KillTimer needs it below.
    UINT_PTR guard =
        SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR, DWORD) { runningDialog->Hide(); });
    // Ctrl+X typed into the dialog: the main window's table turns it into Exit,
    // the main window closes, and the dialog's loop ends with it.
    driver.KeyDown(VK_CONTROL);
    // Typed before Show, because Show runs the modal loop and does not return until that loop has
    // ended.
    driver.PressKey('X');
    dialog.Show();
    driver.KeyUp(VK_CONTROL);
    KillTimer(nullptr, guard);
    EXPECT_EQ(theMainWindow, nullptr);
    // The guard ends the loop through Hide, the closing main window does not; a flag still at 1 is
    // taken as the sign that the keys did it.
    EXPECT_EQ(dialog.modalActive, 1) << "the loop ended by the guard";
}

// Fatal reports, each in a process of its own.
class FatalReportDeathTest : public MainWindowTest {};

TEST_F(FatalReportDeathTest, OnTheInterfaceThreadTheWindowShowsTheTextAndEndsTheProcess) {
    // The backslashes in the pattern keep the brackets literal, as a bare bracket would open a
    // character class.
    EXPECT_EXIT(
        {
            EchoMessageBoxes(driver);
            Build();
            FATAL_AT(321, "SetTimer", 8);
        },
        testing::ExitedWithCode(255),
        "\\[box\\] Fatal error at MainWindowTest line 321 because SetTimer returned error 8\n");
}

TEST_F(FatalReportDeathTest, AFatalTextWithPercentSignsIsShownUnchanged) {
    // The text must come out exactly as passed. Used as a printf format, %s and %d would read
    // arguments that do not exist and %% would shrink to a single sign. The code -1 arrives as
    // 255, because an exit status keeps only its low eight bits.
    EXPECT_EXIT(
        {
            EchoMessageBoxes(driver);
            Build();
            ReportFatalError(-1, "100% of %s at %d%%");
        },
        testing::ExitedWithCode(255), "\\[box\\] 100% of %s at %d%%\n");
}

TEST_F(FatalReportDeathTest, OnAWorkerOnlyThatThreadEndsUntilTheWindowShowsTheText) {
    // The wait for the worker pumps no messages, so the worker has to end without help from the
    // interface thread. Its exit code, cast from DWORD to int, prints as -1. Only RunUntilIdle
    // lets the window show the text and end the process, hence the worker line before the box line
    // in the pattern; exit code 3 means that the box never came.
    EXPECT_EXIT(
        {
            EchoMessageBoxes(driver);
            Build();
            auto body = [](void*) -> DWORD { FATAL_AT(77, "waveOutReset", 33); };
            HANDLE thread = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
            WaitForSingleObject(thread, 5000);
            DWORD code = 0;
            GetExitCodeThread(thread, &code);
            std::fprintf(stderr, "[worker] ended with %d, the program goes on\n",
                         static_cast<int>(code));
            driver.RunUntilIdle();
            std::fprintf(stderr, "[loop] the message was not shown\n");
            std::exit(3);
        },
        testing::ExitedWithCode(255),
        "\\[worker\\] ended with -1, the program goes on\n"
        "\\[box\\] Fatal error at MainWindowTest line 77 because waveOutReset returned error 33\n");
}

TEST_F(FatalReportDeathTest, OtherExitCodesPassThrough) {
    EXPECT_EXIT(
        {
            Build();
            ReportFatalError(1, "one");
        },
        testing::ExitedWithCode(1), "");
}

// The whole program: start-up beside a program file in a fresh folder, the
// loop, and the end on WM_CLOSE as Exit posts it. The child process is forked
// from this one, so that it finds the folder made here.
class ProgramDeathTest : public testing::Test {
  protected:
    void SetUp() override {
        // The flag is shared by all tests in this process, so its value is kept here and put back
        // in TearDown.
        style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style); }

    std::string style;
    TempDir folder;
};

TEST_F(ProgramDeathTest, StartsAndEndsCleanlyOnClose) {
    std::string program = folder.Write("pulsadeck", "#!");
    folder.Write("pulsadeck.ini", "useFadeIn=0\nendConfig=1\n");
    // A lambda keeps the commas of the braced argument list out of the EXPECT_EXIT macro, which
    // would split its arguments at them. It has to finish with std::exit, since a death test fails
    // if its statement returns.
    auto runTheProgram = [&program] {
        HeadlessDriver driver;
        EchoMessageBoxes(driver);
        const char* arguments[] = {program.c_str(), "song one.mp3"};
        SetCommandLine(2, arguments);
        // Once the loop runs, close the window the way Exit does.
        SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
            // Stops the timer first so that it acts once; the id comes as a parameter because the
            // lambda cannot capture it.
            KillTimer(nullptr, id);
            std::fprintf(stderr, "[started] %s/%s useFadeIn=%d tokens=%zu\n",
                         programDirectory.c_str(), programName.c_str(),
                         theMainWindow->options.useFadeIn, argumentList.size());
            PostMessage(theMainWindow->hwnd, WM_CLOSE, 0, 0);
        });
        int code = ProgramMain(GetModuleHandle(nullptr), nullptr, "", SW_SHOW);
        // Printed after ProgramMain has returned, so "none" shows that the window was already
        // released by then.
        std::fprintf(stderr, "[ended] %d %s\n", code, theMainWindow ? "window" : "none");
        std::exit(code);
    };
    EXPECT_EXIT(runTheProgram(), testing::ExitedWithCode(0),
                "\\[started\\] " + folder.Path().string() + "/pulsadeck useFadeIn=0 tokens=2\n" +
                    "\\[ended\\] 0 none\n");
}

TEST_F(ProgramDeathTest, WithoutAProgramTokenTheSystemGivesThePath) {
    auto runTheProgram = [] {
        HeadlessDriver driver;
        // With no tokens the name has to come from the running executable, here the test binary
        // itself. Renaming that binary changes the name expected below.
        SetCommandLine(0, nullptr);
        SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            std::fprintf(stderr, "[started] %s tokens=%zu\n", programName.c_str(),
                         argumentList.size());
            PostMessage(theMainWindow->hwnd, WM_CLOSE, 0, 0);
        });
        std::exit(ProgramMain(GetModuleHandle(nullptr), nullptr, "", SW_SHOW));
    };
    EXPECT_EXIT(runTheProgram(), testing::ExitedWithCode(0),
                "\\[started\\] tests_mainwindow tokens=0\n");
}

}  // namespace

namespace {

// What the user does in the About dialog once it is up; run from a timer that
// only the dialog's own loop dispatches.
enum class AboutAction { Enter, Escape, ClickOk };
// ActInAboutDialog is called by the timer and takes no arguments of its own, so the driver and the
// action go in through these globals and its findings come back in seenDialog. The test sets all
// three anew for each round.
HeadlessDriver* aboutDriver = nullptr;
AboutAction aboutAction = AboutAction::Enter;
// Taken while the dialog is up, because its window is gone when the checks run. The defaults are
// the failing values: if the timer never fires, the null handle, the enabled owner and the
// unpainted state all fail the test.
struct SeenDialog {
    HWND dialog = nullptr;
    std::string caption;
    std::vector<std::string> texts;
    bool ownerEnabled = true;
    bool painted = false;
} seenDialog;

void ActInAboutDialog(HWND, UINT, UINT_PTR id, DWORD) {
    // Must come before RunUntilIdle, which handles messages from inside this callback and could
    // otherwise let the 1 ms timer call it again.
    KillTimer(nullptr, id);
    aboutDriver->RunUntilIdle();  // shown and painted
    HWND dialog = GetFocus();
    seenDialog.dialog = dialog;
    seenDialog.caption = HeadlessDriver::Text(dialog);
    if (const DialogTemplate* about = GetDialogTemplate(dialog)) {
        for (const DialogItemTemplate& item : about->items) seenDialog.texts.push_back(item.text);
    }
    // Read now, since the owner is enabled again once the dialog has closed.
    seenDialog.ownerEnabled = IsWindowEnabled(theMainWindow->hwnd) != FALSE;
    seenDialog.painted = aboutDriver->Shown(dialog) != nullptr;
    std::filesystem::create_directories("screenshots");
    aboutDriver->SaveScreenshot(dialog, "screenshots/about.png");
    switch (aboutAction) {
        case AboutAction::Enter:
            aboutDriver->PressKey(VK_RETURN);
            break;
        case AboutAction::Escape:
            aboutDriver->PressKey(VK_ESCAPE);
            break;
        case AboutAction::ClickOk: {
            const DialogTemplate* about = GetDialogTemplate(dialog);
            for (const DialogItemTemplate& item : about->items) {
                if (item.id != IDOK) continue;
                RECT r = GetDialogItemRect(dialog, item);
                // Clicks the middle of the OK item's rectangle.
                aboutDriver->Click(dialog, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            }
            break;
        }
    }
}

TEST_F(MainWindowTest, AboutShowsTheNameAndVersionAndAnyWayOutClosesIt) {
    MainWindow* window = Build();
    driver.RunUntilIdle();
    for (AboutAction action : {AboutAction::Enter, AboutAction::Escape, AboutAction::ClickOk}) {
        SCOPED_TRACE(static_cast<int>(action));
        seenDialog = SeenDialog{};
        aboutDriver = &driver;
        aboutAction = action;
        // Set before the command is chosen, because the open dialog holds this thread in its own
        // loop; without the timer nothing would close it and the test would hang.
        ASSERT_NE(SetTimer(nullptr, 0, 1, ActInAboutDialog), 0u);
        driver.ChooseMenuCommand(window->hwnd, MainWindow::kCommandAbout);
        driver.RunUntilIdle();
        ASSERT_NE(seenDialog.dialog, nullptr) << "the dialog never came up";
        EXPECT_EQ(seenDialog.caption, "About...");
        ASSERT_GE(seenDialog.texts.size(), 3u);
        EXPECT_NE(std::find(seenDialog.texts.begin(), seenDialog.texts.end(), "Pulsadeck"),
                  seenDialog.texts.end());
        EXPECT_NE(std::find(seenDialog.texts.begin(), seenDialog.texts.end(), kVersionLine),
                  seenDialog.texts.end());
        EXPECT_FALSE(seenDialog.ownerEnabled) << "the main window waits while it is up";
        EXPECT_TRUE(seenDialog.painted);
        EXPECT_FALSE(IsWindow(seenDialog.dialog)) << "closed";
        EXPECT_TRUE(IsWindowEnabled(window->hwnd));
    }
    // No dialog template has the id 999, so the call fails with -1 instead of opening anything.
    // The error code is read straight after, before another call can change it.
    EXPECT_EQ(DialogBox(programInstance, MAKEINTRESOURCE(999), window->hwnd, nullptr), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace

namespace {

// Screenshots to look at: the main window, its menu open, a warning box. Each
// is also checked for what it must show.
TEST_F(MainWindowTest, ScreenshotsOfTheWindowItsMenuAndAWarning) {
    // Does nothing if the folder is already there. The path is relative to the working directory.
    std::filesystem::create_directories("screenshots");
    MainWindow* window = Build();
    driver.RunUntilIdle();
    const Framebuffer* shown = driver.Shown(window->hwnd);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(driver.SaveScreenshot(window->hwnd, "screenshots/main-window.png"));
    const std::vector<MenuBarItem> bar = LayOutMenuBar(window->hwnd);
    ASSERT_EQ(bar.size(), 4u) << "File, Action, Song(s) and Help";

    // Index 2 is the third title, Song(s), which the count check above makes sure exists; 2 pixels
    // right of its left edge lies within that title.
    HWND popup = OpenMenuBarPopup(window->hwnd, bar[2].rect.left + 2);
    ASSERT_NE(popup, nullptr);
    driver.RunUntilIdle();
    EXPECT_TRUE(driver.SaveScreenshot(popup, "screenshots/menu-songs.png"));
    EXPECT_TRUE(driver.SaveScreenshot(window->hwnd, "screenshots/main-window-menu-open.png"));
    // Closes the menu so that it is no longer open when the warning appears.
    driver.PressKey(VK_ESCAPE);
    driver.RunUntilIdle();

    bool saved = false;
    // The box can be captured only while it is waiting for its answer, so the screenshot is taken
    // in here. UpdateWindow makes it paint at once, as a paint message would otherwise wait for
    // the queue.
    driver.AnswerMessageBoxes([&](const MessageBoxRequest& request) {
        UpdateWindow(request.box);
        saved = driver.SaveScreenshot(request.box, "screenshots/warning.png");
        return IDOK;
    });
    ShowWarning("Cannot open %s\n", "/music/missing.mp3");
    EXPECT_TRUE(saved);
    ASSERT_EQ(Warnings().size(), 1u);
}

}  // namespace
