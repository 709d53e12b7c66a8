/*
 * Exercises the options dialog from the outside, with injected clicks and keys, and then checks
 * what reached the main window's options record and the options file. A test queues steps in a
 * DialogScript, and the steps run later, inside the dialog's own loop. Most tests put a record in
 * main->options first, since that is what the dialog shows, and let RunOptions open the dialog by
 * its menu command. A script has to end with a step that closes the dialog, and the record is
 * compared after that. Input and the check of its effect usually sit in separate steps, so that
 * the dialog has handled the one before the other looks.
 */
#include "shell/OptionsDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mainwindow/MainWindow.h"
#include "platform/controls/CommCtrl.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/DialogScript.h"
#include "support/DialogSteps.h"
#include "support/HeadlessDriver.h"
#include "support/ProgramStart.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "toolkit/Button.h"
#include "toolkit/EditNumber.h"
#include "toolkit/EditTimeLength.h"
#include "toolkit/Static.h"
#include "toolkit/TabControl.h"
#include "toolkit/TrackBar.h"

using namespace platform;
using testing_support::DialogScript;
using testing_support::HeadlessDriver;

namespace {

constexpr UINT kCommandOptions = 40011;

// The program's main window beside an options file in a fresh folder; the
// dialog is opened through the Options command and driven by a script.
class OptionsDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        // The program is started in the test's own folder before the main window opens. The driver
        // is a member, so it exists before SetUp runs and is still there in TearDown.
        testing_support::StartProgramIn(folder);
        main = &OpenMainWindow(SW_SHOW);
        driver.RunUntilIdle();
    }
    void TearDown() override { testing_support::EndProgram(); }

    // The steps run inside the dialog's loop, where nothing may throw: a
    // missing window ends the test program.
    static OptionsDialog& Dialog() {
        // Looked up afresh on each call, so a step needs no pointer kept from an earlier one.
        OptionsDialog* dialog = DialogScript::Shown<OptionsDialog>();
        if (dialog == nullptr) {
            ADD_FAILURE() << "the options dialog is not up";
            std::abort();
        }
        return *dialog;
    }
    template <class T>
    static T& Control(const char* key) {
        // Null covers two cases: the key has no control on the page now showing, or the control is
        // of another type than T. A step must therefore have switched to the right page before it
        // asks.
        T* control = dynamic_cast<T*>(Dialog().ControlOf(key));
        if (control == nullptr) {
            ADD_FAILURE() << "no control for " << key;
            std::abort();
        }
        return *control;
    }
    // A control of the window whose text is that, or null.
    static Widget* FindWindowText(Fenetre& window, const std::string& text) {
        // Looks at direct children and returns the first whose text is exactly equal, so "4" does
        // not match a child showing "-14".
        for (const auto& child : window.Children()) {
            if (HeadlessDriver::Text(child->hwnd) == text) return child.get();
        }
        return nullptr;
    }
    // Opens the dialog with the Options command and runs the script in it.
    void RunOptions(DialogScript& script) {
        // The script gets the opening action as a function and plays its steps while the dialog
        // that action opens is up.
        script.Run([this] {
            driver.ChooseMenuCommand(main->hwnd, kCommandOptions);
            driver.RunUntilIdle();
        });
        // Fails when the script ran out without closing the dialog.
        EXPECT_EQ(DialogScript::Shown<OptionsDialog>(), nullptr);
    }

    void ClickOn(HWND control) { testing_support::ClickOn(driver, control); }
    void ClickTab(int index) { testing_support::ClickTab(driver, Dialog().tab->hwnd, index); }
    // Asks for the base type EditField, so the same helper serves number fields and time fields.
    void TypeInto(const char* key, const std::string& text) {
        testing_support::TypeInto(driver, Control<EditField>(key).hwnd, text);
    }
    std::string FileText() {
        std::string text;
        // A failed read is recorded but does not stop the test, because the function still has to
        // return a string.
        EXPECT_TRUE(ReadTextFile(OptionsFilePath(), text));
        return text;
    }
    void Screenshot(const std::string& name) {
        EXPECT_TRUE(driver.SaveScreenshot(Dialog().hwnd, testing_support::ScreenshotPath(name)));
    }

    TempDir folder;
    HeadlessDriver driver;
    // Not owned here. It is null until SetUp and then points at the window OpenMainWindow
    // returned.
    MainWindow* main = nullptr;
};

// Every control of every page, what it shows for the record below, and the
// page it is on.
struct Shown {
    // Compared with CurrentPage(): 0 is the songs page, 1 the display page, 2 the sound output
    // page.
    int page;
    // The name ControlOf looks a control up by, equal to the name of the field in Options.
    const char* key;
    const char* text;  // a field's text, or a slider's position
    int checked;       // a check box: 0 or 1; -1 for the others
};

// Sets twenty fields, one for each row of kUnusualShown, so a change here needs the same change
// there. Check boxes get a mix of 0 and 1, and the times cover zero, a negative value and one
// above a minute.
Options UnusualOptions() {
    Options options;
    options.useTempolink = 0;
    options.useFadingDetection = 1;
    options.useFadeIn = 0;
    options.useFadeOut = 1;
    options.splitPitching = 1;
    options.useHalfDouble = 0;
    options.useBarAlign = 0;
    options.useLoudness = 0;
    options.loudnessTarget = -23;
    options.defaultMixingLen = 8000;
    options.defaultFadingLen = 2500;
    options.defaultPitchingLen = 61250;
    options.defaultStartAt = 0;
    options.defaultStopAt = -3000;
    options.mainShowSignal = 0;
    options.mainShowAnalyzer = 1;
    options.partnerShowSignal = 1;
    options.partnerShowAnalyzer = 0;
    options.numLevelBuffers = 4;
    options.updatesPerSecond = 15;
    return options;
}

// The texts follow from UnusualOptions. Times are stored in milliseconds and shown as minutes,
// seconds and three digits: 61250 is 1 minute, 1 second and 250 ms, hence "1:01.250", and -3000
// gives "-0:03.000". Check boxes have no text to compare, so theirs is null.
const Shown kUnusualShown[] = {
    {0, "useTempolink", nullptr, 0},
    {0, "useFadingDetection", nullptr, 1},
    {0, "useFadeIn", nullptr, 0},
    {0, "useFadeOut", nullptr, 1},
    {0, "splitPitching", nullptr, 1},
    {0, "useHalfDouble", nullptr, 0},
    {0, "useBarAlign", nullptr, 0},
    {0, "useLoudness", nullptr, 0},
    {0, "loudnessTarget", "-23", -1},
    {0, "defaultMixingLen", "0:08.000", -1},
    {0, "defaultFadingLen", "0:02.500", -1},
    {0, "defaultPitchingLen", "1:01.250", -1},
    {0, "defaultStartAt", "0:00.000", -1},
    {0, "defaultStopAt", "-0:03.000", -1},
    {1, "mainShowSignal", nullptr, 0},
    {1, "mainShowAnalyzer", nullptr, 1},
    {1, "partnerShowSignal", nullptr, 1},
    {1, "partnerShowAnalyzer", nullptr, 0},
    {2, "updatesPerSecond", "15", -1},
    {2, "numLevelBuffers", "4", -1},
};

TEST_F(OptionsDialogTest, EachPageShowsTheOptionsAndOnlyItsOwnControls) {
    main->options = UnusualOptions();
    DialogScript script;
    // Two steps a page: the first clicks the tab, the second checks once the page has changed.
    for (int page = 0; page < 3; ++page) {
        script.Then([this, page] {
            // The dialog opens on page 0, so that page is checked without a click.
            if (page > 0) ClickTab(page);
        });
        script.Then([page] {
            // A failed ASSERT leaves this step alone, not the test: the later steps still run,
            // among them the Escape that closes the dialog.
            ASSERT_EQ(Dialog().CurrentPage(), page);
            // The whole table is walked on each page. Over three pages that makes 60 lookups, of
            // which 20 must find a control and 40 must find none.
            for (const Shown& one : kUnusualShown) {
                SCOPED_TRACE(one.key);
                Widget* control = Dialog().ControlOf(one.key);
                if (one.page != page) {
                    EXPECT_EQ(control, nullptr) << "a control of another page exists";
                    continue;
                }
                ASSERT_NE(control, nullptr);
                EXPECT_TRUE(IsWindowEnabled(control->hwnd));
                // The control's real type decides what is compared: the state of a check box, the
                // text of a field, or the position of a slider written as a decimal number.
                if (auto* box = dynamic_cast<Button*>(control)) {
                    EXPECT_EQ(box->GetState(), one.checked == 1);
                } else if (auto* field = dynamic_cast<EditField*>(control)) {
                    EXPECT_EQ(field->GetText(), one.text);
                } else {
                    EXPECT_EQ(std::to_string(dynamic_cast<TrackBar&>(*control).GetPos()), one.text);
                }
            }
        });
    }
    script.Then([this] {
        // The sliders' numbers beside them.
        EXPECT_NE(FindWindowText(Dialog(), "15"), nullptr);
        EXPECT_NE(FindWindowText(Dialog(), "4"), nullptr);
        // The hint for a stopped sound output. With the sound running another text stands there,
        // as a later test checks.
        EXPECT_NE(FindWindowText(Dialog(), "Taken when the sound output next starts."), nullptr);
        driver.PressKey(VK_ESCAPE);
    });
    RunOptions(script);
    // Showing the pages and leaving with Escape must not alter the record, not even by rounding or
    // reformatting a value.
    EXPECT_EQ(main->options, UnusualOptions());
}

TEST_F(OptionsDialogTest, OkAfterEditsOnEveryPageWritesExactlyThemAndTheFileHoldsThem) {
    main->options.SetDefaults();
    DialogScript script;
    // The typed forms are loose on purpose of the check: "20" alone means seconds and becomes
    // 20000 ms, " -9" has a leading blank, and "-0:07,5" uses a comma. The digits after the comma
    // count milliseconds, not a decimal fraction, so it becomes -7005 and not -7500.
    script
        .Then([this] {
            // A click toggles. From the defaults splitPitching goes from 0 to 1, and the other two
            // go from 1 to 0.
            ClickOn(Control<Button>("splitPitching").hwnd);
            ClickOn(Control<Button>("useHalfDouble").hwnd);
            ClickOn(Control<Button>("useBarAlign").hwnd);
        })
        .Then([this] { TypeInto("defaultMixingLen", "20"); })
        .Then([this] { TypeInto("loudnessTarget", " -9"); })
        .Then([this] { TypeInto("defaultStopAt", "-0:07,5"); })
        .Then([this] {
            // Leaving the field shows its value in the field's own form.
            EXPECT_EQ(Control<EditTimeLength>("defaultMixingLen").GetText(), "0:20.000");
            // The click also takes the focus from defaultStopAt, so its text must be accepted
            // before the page can go.
            ClickTab(OptionsDialog::kDisplayOptions);
        })
        .Then([this] { ClickOn(Control<Button>("mainShowAnalyzer").hwnd); })
        .Then([this] { ClickTab(OptionsDialog::kSoundOutOptions); })
        .Then([this] {
            // Keys go to the focused window, so the slider needs the focus first. Two steps to the
            // right take it from the default 6 to 8.
            SetFocus(Control<TrackBar>("numLevelBuffers").hwnd);
            driver.PressKey(VK_RIGHT);
            driver.PressKey(VK_RIGHT);
        })
        .Then([this] {
            // One step to the left takes the default 10 to 9.
            SetFocus(Control<TrackBar>("updatesPerSecond").hwnd);
            driver.PressKey(VK_LEFT);
        })
        .Then([this] {
            EXPECT_NE(FindWindowText(Dialog(), "8"), nullptr) << "the number follows the slider";
            // Back on the first page the edits are still there.
            ClickTab(OptionsDialog::kSongsDefaults);
        })
        .Then([this] {
            // The controls of this page did not exist while another page was up, so these values
            // come from what the dialog kept, not from the old fields.
            EXPECT_EQ(Control<EditTimeLength>("defaultStopAt").GetText(), "-0:07.005");
            EXPECT_TRUE(Control<Button>("splitPitching").GetState());
            EXPECT_EQ(Control<EditNumber>("loudnessTarget").GetText(), "-9");
            driver.PressKey(VK_RETURN);
        });
    RunOptions(script);

    // A new record already holds the defaults, so only the edited fields are set. A stray change
    // to another field would make the comparison fail.
    Options expected;
    expected.splitPitching = 1;
    expected.useHalfDouble = 0;
    expected.useBarAlign = 0;
    expected.defaultMixingLen = 20000;
    expected.loudnessTarget = -9;
    expected.defaultStopAt = -7005;
    expected.mainShowAnalyzer = 0;
    expected.numLevelBuffers = 8;
    expected.updatesPerSecond = 9;
    EXPECT_EQ(main->options, expected);
    // Parsing the file into a separate record shows that OK saved the values as well as setting
    // them in memory.
    Options read;
    read.ParseOptions(FileText());
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(driver.MessageBoxes().empty());
}

TEST_F(OptionsDialogTest, CancelAfterEditsOnTwoPagesLeavesTheRecordAndTheFile) {
    const struct Way {
        const char* name;
        int how;  // 0 the Cancel button, 1 Escape, 2 the close box, 3 Enter on Cancel
    } ways[] = {{"Cancel button", 0}, {"Escape", 1}, {"close box", 2}, {"Enter on Cancel", 3}};
    main->options = UnusualOptions();
    // Written before the first round, so that there is a file whose text can be compared after
    // each way of cancelling.
    main->options.SaveOptions();
    const std::string before = FileText();
    // Each round opens a new dialog on the same record. The record and file are compared inside
    // the loop, so a failure is reported with the way that caused it.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        DialogScript script;
        script.Then([this] { ClickOn(Control<Button>("useTempolink").hwnd); })
            .Then([this] { TypeInto("defaultFadingLen", "0:09"); })
            .Then([this] { TypeInto("loudnessTarget", "-6"); })
            .Then([this] { ClickTab(OptionsDialog::kSoundOutOptions); })
            .Then([this] {
                // The slider is changed on a second page, so dropping just the visible page's
                // edits would not be enough.
                SetFocus(Control<TrackBar>("numLevelBuffers").hwnd);
                driver.PressKey(VK_END);
            })
            .Then([this] { ClickTab(OptionsDialog::kSongsDefaults); })
            .Then([this, way] {
                // A field left half typed is dropped with the rest; Enter on
                // Cancel needs the focus on the button.
                if (way.how == 3) {
                    SetFocus(Dialog().cancel->hwnd);
                } else {
                    // Two colons make this an invalid time, so the field holds a text that cannot
                    // be accepted when the dialog is left.
                    TypeInto("defaultStartAt", "1:2:3");
                }
            })
            .Then([this, way] {
                // A step of its own, after the typing or the focus change above has taken effect.
                // Exactly one of the four branches applies in a round.
                if (way.how == 0) ClickOn(Dialog().cancel->hwnd);
                if (way.how == 1) driver.PressKey(VK_ESCAPE);
                if (way.how == 2) driver.RequestClose(Dialog().hwnd);
                if (way.how == 3) driver.PressKey(VK_RETURN);
            });
        RunOptions(script);
        EXPECT_EQ(main->options, UnusualOptions());
        EXPECT_EQ(FileText(), before);
    }
    // Cancel's own click leaves the half-typed field, which says so; Escape and
    // the close box drop it silently.
    EXPECT_EQ(driver.MessageBoxes().size(), 1u);
}

// Six refused texts, each left in five ways, make 30 rounds in a single run of the dialog. Each
// round has five steps and must leave the dialog as it found it, because the next one starts from
// there.
TEST_F(OptionsDialogTest, ARefusedTimeKeepsTheDialogOpenWithItsMessageAndTheFocusOnTheField) {
    const struct Leave {
        const char* name;
        int how;  // 0 Enter, 1 a click on OK, 2 a click on another tab, 3 Ctrl+Tab, 4 Tab
    } leaves[] = {
        {"Enter", 0}, {"OK button", 1}, {"tab click", 2}, {"Ctrl+Tab", 3}, {"Tab", 4},
    };
    // The last column is the default in the field's own form, for instance 5000 ms as "0:05.000".
    // The numbers -31 and 0 lie on either side of the allowed range, and "-1 4" has a blank
    // inside.
    const struct Refused {
        const char* key;
        const char* typed;
        const char* reason;
        const char* kept;
    } refusals[] = {
        {"defaultFadingLen", "1:30.1000", "milliseconds go from 0 to 999", "0:05.000"},
        {"defaultMixingLen", "-0:05", "a negative time is not allowed here", "0:12.000"},
        {"defaultPitchingLen", "1:2:3", "a time has one colon at most", "0:15.000"},
        {"loudnessTarget", "-31", "the number must lie between -30 and -5", "-14"},
        {"loudnessTarget", "0", "the number must lie between -30 and -5", "-14"},
        {"loudnessTarget", "-1 4", "it is not a whole number", "-14"},
    };
    main->options.SetDefaults();
    DialogScript script;
    // The steps share this count by reference. It outlives them because RunOptions plays the whole
    // script before the test returns.
    std::size_t boxes = 0;
    for (const Refused& refused : refusals) {
        for (const Leave& leave : leaves) {
            script.Then([this, &boxes] {
                // The driver keeps the boxes of earlier rounds, so a round can only be judged by
                // how many were added.
                boxes = driver.MessageBoxes().size();
                // Another edit first: it must not be applied either.
                ClickOn(Control<Button>("useFadeIn").hwnd);
            });
            script.Then([this, refused] { TypeInto(refused.key, refused.typed); });
            // Just one of these applies. Enter and OK try to close the dialog, the tab click and
            // Ctrl+Tab try to change the page, and Tab merely moves on to the next control.
            script.Then([this, leave] {
                if (leave.how == 0) driver.PressKey(VK_RETURN);
                if (leave.how == 1) ClickOn(Dialog().ok->hwnd);
                if (leave.how == 2) ClickTab(OptionsDialog::kSoundOutOptions);
                if (leave.how == 3) driver.PressKey(VK_TAB, testing_support::kControl);
                if (leave.how == 4) driver.PressKey(VK_TAB);
            });
            script.Then([this, refused, leave, &boxes] {
                SCOPED_TRACE(std::string(refused.typed) + " left by " + leave.name);
                // The page and the tab strip are checked separately, since a refused change must
                // not leave the strip marking a tab whose page is not showing.
                EXPECT_EQ(Dialog().CurrentPage(), OptionsDialog::kSongsDefaults);
                EXPECT_EQ(Dialog().tab->CurrentTab(), OptionsDialog::kSongsDefaults);
                auto& field = Control<EditField>(refused.key);
                EXPECT_EQ(GetFocus(), field.hwnd);
                // Exactly one new box: a second would mean the same text was refused twice, for
                // example once on losing the focus and again on OK. The ASSERT also guards the
                // call to back() below.
                ASSERT_EQ(driver.MessageBoxes().size(), boxes + 1);
                const std::string& text = driver.MessageBoxes().back().text;
                EXPECT_NE(text.find(refused.typed), std::string::npos) << text;
                EXPECT_NE(text.find(refused.reason), std::string::npos) << text;
                EXPECT_EQ(main->options, Options()) << "nothing reached the record";
                // The field is back to the value it kept.
                EXPECT_EQ(field.GetText(), refused.kept);
            });
            // Toggles the box back, so each round starts with useFadeIn at its default and the
            // last comparison can expect it unchanged.
            script.Then([this] { ClickOn(Control<Button>("useFadeIn").hwnd); });
        }
    }
    script.Then([this] {
        // After the refusals a valid time must still go through: "0:04" becomes 4000 ms, and Enter
        // closes the dialog.
        TypeInto("defaultFadingLen", "0:04");
        driver.PressKey(VK_RETURN);
    });
    RunOptions(script);
    Options expected;
    expected.defaultFadingLen = 4000;
    EXPECT_EQ(main->options, expected);
}

TEST_F(OptionsDialogTest, WhileTheSoundRunsTheBufferSettingsAreShownButCannotChange) {
    main->options.SetDefaults();
    // Built here rather than through the menu, so that the third argument can say that the sound
    // is running and so that accepted can be read after the dialog has closed.
    OptionsDialog dialog(main, main->options, true);
    DialogScript script;
    script.Then([this] { ClickTab(OptionsDialog::kSoundOutOptions); })
        .Then([this] {
            for (const char* key : {"updatesPerSecond", "numLevelBuffers"}) {
                auto& slider = Control<TrackBar>(key);
                EXPECT_FALSE(IsWindowEnabled(slider.hwnd)) << key;
                EXPECT_EQ(SetFocus(slider.hwnd), nullptr) << "a disabled slider takes no focus";
                // The key is pressed although the slider refused the focus. The next step finds
                // both positions unchanged.
                driver.PressKey(VK_END);
            }
            EXPECT_NE(FindWindowText(Dialog(), "Stop the sound output to change these."), nullptr);
        })
        .Then([this] {
            EXPECT_EQ(Control<TrackBar>("updatesPerSecond").GetPos(), 10);
            EXPECT_EQ(Control<TrackBar>("numLevelBuffers").GetPos(), 6);
            driver.PressKey(VK_RETURN);
        });
    // Run holds the dialog's loop, so the script wraps this call as RunOptions wraps the menu
    // command.
    script.Run([&] { dialog.Run(); });
    // OK is still allowed with the sliders disabled. It was taken as an acceptance, and the record
    // kept its defaults.
    EXPECT_TRUE(dialog.accepted);
    EXPECT_EQ(main->options, Options());
}

TEST_F(OptionsDialogTest, TabGoesThroughThePageAndCtrlTabChangesIt) {
    DialogScript script;
    script.Then([] {
        // Shown, the focus is on the page's first control.
        EXPECT_EQ(GetFocus(), Control<Button>("useTempolink").hwnd);
    });
    // A key goes where the focus is when it is injected: one a step.
    // Fourteen controls, OK, Cancel and the tab strip, and round to the first.
    for (int press = 0; press < 17; ++press) {
        // The ring is 14 controls, two buttons and the strip, so the 17th press is the one that
        // comes back to the start.
        script.Then([this] { driver.PressKey(VK_TAB); });
    }
    script
        .Then([this] {
            EXPECT_EQ(GetFocus(), Control<Button>("useTempolink").hwnd);
            // One step back from the first control must reach the tab strip, the last stop of the
            // ring.
            driver.PressKey(VK_TAB, testing_support::kShift);
        })
        .Then([this] {
            EXPECT_EQ(GetFocus(), Dialog().tab->hwnd);
            driver.PressKey(VK_TAB, testing_support::kControl);
        })
        .Then([this] {
            EXPECT_EQ(Dialog().CurrentPage(), OptionsDialog::kDisplayOptions);
            driver.PressKey(VK_TAB, testing_support::kControl | testing_support::kShift);
        })
        .Then([this] {
            EXPECT_EQ(Dialog().CurrentPage(), OptionsDialog::kSongsDefaults);
            // Going back from the first page wraps round to the last, from 0 to 2.
            driver.PressKey(VK_TAB, testing_support::kControl | testing_support::kShift);
        })
        .Then([this] {
            EXPECT_EQ(Dialog().CurrentPage(), OptionsDialog::kSoundOutOptions);
            EXPECT_EQ(Dialog().tab->CurrentTab(), OptionsDialog::kSoundOutOptions);
            // From a control of the page, which goes with it.
            SetFocus(Control<TrackBar>("numLevelBuffers").hwnd);
            // Going forward from the last page wraps to the first. The focused slider disappears
            // with its page, so the focus has to be given to a control of the new one.
            driver.PressKey(VK_TAB, testing_support::kControl);
        })
        .Then([this] {
            EXPECT_EQ(Dialog().CurrentPage(), OptionsDialog::kSongsDefaults);
            EXPECT_EQ(GetFocus(), Control<Button>("useTempolink").hwnd);
            // This check box comes just before loudnessTarget in the Tab order, so one press
            // enters the field from the keyboard, as the next step needs.
            SetFocus(Control<Button>("useLoudness").hwnd);
            driver.PressKey(VK_TAB);
        })
        .Then([this] {
            // Tab into a field selects its text: typing replaces it.
            EXPECT_EQ(GetFocus(), Control<EditNumber>("loudnessTarget").hwnd);
            driver.TypeText("-18");
            driver.PressKey(VK_TAB);
        })
        .Then([this] {
            EXPECT_EQ(GetFocus(), Control<EditTimeLength>("defaultMixingLen").hwnd);
            // Replaces the selected time. A bare "45" counts as seconds, 45000 ms, and Enter
            // accepts the field and the dialog together.
            driver.TypeText("45");
            driver.PressKey(VK_RETURN);
        });
    RunOptions(script);
    EXPECT_EQ(main->options.loudnessTarget, -18);
    EXPECT_EQ(main->options.defaultMixingLen, 45000);
}

// Saves a picture of each page. The test checks that saving works, but compares the pictures with
// nothing.
TEST_F(OptionsDialogTest, Screenshots) {
    main->options = UnusualOptions();
    DialogScript script;
    script.Then([this] { Screenshot("options-songs-defaults"); })
        .Then([this] { ClickTab(OptionsDialog::kDisplayOptions); })
        .Then([this] { Screenshot("options-display"); })
        .Then([this] { ClickTab(OptionsDialog::kSoundOutOptions); })
        .Then([this] { Screenshot("options-sound-out"); })
        .Then([this] { driver.PressKey(VK_ESCAPE); });
    RunOptions(script);
}

}  // namespace
