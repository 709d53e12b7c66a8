// The song properties dialog, opened by the main window for songs of its list
// and driven by a script as its user drives it.

#include "analysis/PropertiesDialog.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/MixQueue.h"
#include "engine/PartnerFileReader.h"
#include "mainwindow/MainWindow.h"
#include "platform/controls/CommCtrl.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Windows.h"
#include "playlist/MixPlanner.h"
#include "playlist/TitlesList.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/AudioFixtures.h"
#include "support/DialogScript.h"
#include "support/DialogSteps.h"
#include "support/HeadlessDriver.h"
#include "support/ProgramStart.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "threads/Locker.h"
#include "toolkit/Button.h"
#include "toolkit/EditNumber.h"
#include "toolkit/EditTimeLength.h"
#include "toolkit/TabControl.h"

using namespace platform;
using testing_support::DialogScript;
using testing_support::HeadlessDriver;

namespace {

// Each test adds generated songs to the main window's list, waits for their analysis, then opens
// the dialog with a script of steps that click, type and check while the dialog's own loop runs.
// After the dialog has closed, the test compares the songs' settings with a copy taken beforehand.
// The last step of a script has to close the dialog, with Return, Escape or the OK button. A step
// usually ends with its click or key press, and the following step checks the effect.
class PropertiesDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::StartProgramIn(folder, {.manualSound = true});
        main = &OpenMainWindow(SW_SHOW);
        driver.RunUntilIdle();
    }
    void TearDown() override { testing_support::EndProgram(); }

    // A click track of the given length in the list, analysed.
    SongEntry* AddSong(const std::string& name, double seconds) {
        // The track has 120 beats a minute, which the analysis has to find again. Its results are
        // there only after WaitForTheAnalysis.
        const std::string path = fixtures::WriteWav(
            folder.File(name), fixtures::ClickTrack(120.0, seconds, {}, 22050, 1, 0.1));
        return main->titlesList->EntryAt(main->titlesList->AddFile(path));
    }
    // Polls in naps of 5 ms and gives up after 60000 ms, so a stuck worker fails the test instead
    // of hanging it. The idle run afterwards lets the window handle what the analysis left in its
    // queue.
    void WaitForTheAnalysis() {
        for (int waited = 0; waited < 60000 && main->titlesList->AnalysisPending(); waited += 5) {
            Sleep(5);
        }
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_FALSE(main->titlesList->AnalysisPending());
        driver.RunUntilIdle();
    }

    // The steps run inside the dialog's loop, where nothing may throw: a
    // missing window ends the test program.
    static PropertiesDialog& Dialog() {
        // Looked up afresh on each call, so no step keeps a pointer to a dialog that has closed.
        PropertiesDialog* dialog = DialogScript::Shown<PropertiesDialog>();
        if (dialog == nullptr) {
            ADD_FAILURE() << "the properties dialog is not up";
            std::abort();
        }
        return *dialog;
    }
    // The page's controls with that window name, in their order.
    static std::vector<Widget*> Named(const char* name) {
        // An empty result is valid here. Tests that expect a control to be absent use this
        // function, because Control would abort.
        std::vector<Widget*> found;
        for (Widget* control : Dialog().PageControls()) {
            // A control may have no name, so the name is tested before it is compared.
            if (control->name && *control->name == name) found.push_back(control);
        }
        return found;
    }
    template <class T>
    static T& Control(const char* name, std::size_t which = 0) {
        // Several controls of a page can share one name, and which picks among them, counted from
        // 0. An index past the end and a control of another type both end up as null, and so in
        // the same abort.
        std::vector<Widget*> found = Named(name);
        T* control = which < found.size() ? dynamic_cast<T*>(found[which]) : nullptr;
        if (control == nullptr) {
            ADD_FAILURE() << "no control " << name;
            std::abort();
        }
        return *control;
    }
    static std::string TextOf(const char* name, std::size_t which = 0) {
        return HeadlessDriver::Text(Control<Widget>(name, which).hwnd);
    }

    void Open(DialogScript& script, std::vector<SongEntry*> entries) {
        // Run comes back once the steps are through and the dialog is closed; the check below
        // catches a dialog that is still up.
        script.Run([&] { main->RunPropertiesDialog(entries); });
        EXPECT_EQ(DialogScript::Shown<PropertiesDialog>(), nullptr);
    }
    void ClickOn(HWND control) { testing_support::ClickOn(driver, control); }
    void ClickTab(int index) { testing_support::ClickTab(driver, Dialog().tab->hwnd, index); }
    void TypeInto(const char* name, const std::string& text) {
        testing_support::TypeInto(driver, Control<Widget>(name).hwnd, text);
    }
    void Screenshot(const std::string& name) {
        EXPECT_TRUE(driver.SaveScreenshot(Dialog().hwnd, testing_support::ScreenshotPath(name)));
    }

    // Reads each setting through the member pointer in the dialog's own table, so index i means
    // the same setting here and in kSettings. A test can then compare all settings at once and
    // notice a change in one it did not touch.
    static PropertiesDialog::Values SettingsOf(const SongEntry& entry) {
        PropertiesDialog::Values values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = entry.*PropertiesDialog::kSettings[i].member;
        }
        return values;
    }
    static std::size_t IndexOf(const char* name) {
        for (std::size_t i = 0; i < PropertiesDialog::kSettings.size(); ++i) {
            if (std::string(PropertiesDialog::kSettings[i].name) == name) return i;
        }
        // The failure is recorded and 0 is still a valid index, so the test runs on to its end,
        // already marked as failed.
        ADD_FAILURE() << "no setting " << name;
        return 0;
    }

    // Members are destroyed in reverse order and after TearDown, so the program has ended before
    // the driver goes, and the folder with the open songs' files goes last.
    TempDir folder;
    HeadlessDriver driver;
    MainWindow* main = nullptr;
};

TEST_F(PropertiesDialogTest, OneAnalysedSongShowsItsSettingsTagAndResultsAndTheScreenshots) {
    SongEntry* song = AddSong("clicks.wav", 30.0);
    WaitForTheAnalysis();
    ASSERT_EQ(song->tempolinkStatus, SongEntry::StatusOk);
    song->artist = "The Metronomes";
    song->title = "Clicks at 120";
    // Taken after the analysis, so that only the dialog can account for a difference at the end.
    const PropertiesDialog::Values before = SettingsOf(*song);

    DialogScript script;
    script
        .Then([&] {
            EXPECT_EQ(TextOf("title"), "Clicks at 120");
            EXPECT_EQ(TextOf("songLength"), "0:30.000");
            EXPECT_EQ(Control<Button>("useTempolink").GetState(), song->useTempolink != 0);
            EXPECT_EQ(Control<Button>("split pitching").GetState(), song->splitPitching != 0);
            EXPECT_EQ(Control<Button>("useLoudness").GetState(), song->useLoudness != 0);
            // The title and the length stand above the switches. Without them, as for several
            // songs, the switches start at 40.
            EXPECT_EQ(Control<Button>("useTempolink").Y(), 100);
            EXPECT_EQ(TextOf("startAt"), "0:05.000");
            EXPECT_EQ(TextOf("stopAt"), "-0:05.000");
            EXPECT_EQ(TextOf("mixingLen"), "0:12.000");
            Screenshot("properties-mixing");
        })
        .Then([&] {
            // Read-only: typing changes nothing.
            TypeInto("title", "renamed");
        })
        .Then([&] {
            EXPECT_EQ(TextOf("title"), "Clicks at 120");
            ClickTab(PropertiesDialog::kMp3Infos);
        })
        .Then([&] {
            EXPECT_EQ(TextOf("file name"), song->filename);
            EXPECT_EQ(TextOf("artist"), "The Metronomes");
            EXPECT_EQ(TextOf("title"), "Clicks at 120");
            EXPECT_EQ(TextOf("songLength"), "0:30.000");
            Screenshot("properties-mp3-infos");
            ClickTab(PropertiesDialog::kTempolinkInfos);
        })
        .Then([&] {
            char bpm[32];
            // The expected text is built from the song's own value, with six decimals as in
            // 120.000000, so it holds for whatever the analysis measured. The check for 120 within
            // 1 is separate.
            std::snprintf(bpm, sizeof bpm, "%f", song->bpm);
            EXPECT_EQ(TextOf("bpm"), bpm);
            EXPECT_NEAR(song->bpm, 120.0, 1.0);
            // Two controls carry this name: the first shows the number of beats, the second the
            // coverage.
            EXPECT_EQ(TextOf("numbeats", 0), std::to_string(song->beats.size()));
            EXPECT_EQ(TextOf("numbeats", 1), std::to_string(song->coverage));
            EXPECT_EQ(TextOf("tempolink Status"), "STATUS OK");
            // The measured loudness and the gain the song plays at.
            char loudness[64];
            // The gain is a factor and is shown in decibels with its sign: a factor of 0.5 gives
            // 20 * log10(0.5), shown as -6.0 dB, and a factor of 1 gives +0.0 dB.
            std::snprintf(loudness, sizeof loudness, "%.1f LUFS, played %+.1f dB", song->loudness,
                          20 * std::log10(song->PlayGain()));
            EXPECT_GT(song->loudness, -40.0);
            EXPECT_EQ(TextOf("loudness"), loudness);
            auto& silence = Control<Button>("has silence in");
            EXPECT_EQ(silence.GetState(), song->silenceInFound != 0);
            EXPECT_FALSE(IsWindowEnabled(silence.hwnd));
            Screenshot("properties-tempolink-infos");
            // The click goes to a disabled box on purpose; the next step checks that its state
            // still matches the song.
            ClickOn(silence.hwnd);
        })
        .Then([&] {
            EXPECT_EQ(Control<Button>("has silence in").GetState(), song->silenceInFound != 0)
                << "a read-only box does not change";
            driver.PressKey(VK_RETURN);
        });
    Open(script, {song});
    // Return accepts the dialog, so this also shows that OK without an edit writes back the same
    // values, with nothing lost between number and text.
    EXPECT_EQ(SettingsOf(*song), before);
}

TEST_F(PropertiesDialogTest, OneSongTakesEveryEditOnOkAndNothingOnCancel) {
    SongEntry* song = AddSong("clicks.wav", 60.0);
    WaitForTheAnalysis();
    const PropertiesDialog::Values before = SettingsOf(*song);
    // Cancel comes first because it leaves the song as it was, so the same before serves both
    // rounds. After an OK the two switches would already be flipped.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        DialogScript script;
        script.Then([&] { ClickOn(Control<Button>("split pitching").hwnd); })
            .Then([&] { ClickOn(Control<Button>("use fade in").hwnd); })
            .Then([&] { TypeInto("mixingLen", "0:08"); })
            .Then([&] { TypeInto("stopAt", "-0:04.5"); })
            // The edits survive a visit of the other pages.
            .Then([&] { ClickTab(PropertiesDialog::kTempolinkInfos); })
            .Then([&] { driver.PressKey(VK_TAB, testing_support::kControl); })
            .Then([&] {
                EXPECT_EQ(Dialog().CurrentPage(), PropertiesDialog::kMixingOptions);
                // The time was typed as 0:08 and comes back in the full form, with its
                // milliseconds.
                EXPECT_EQ(TextOf("mixingLen"), "0:08.000");
                driver.PressKey(ok ? VK_RETURN : VK_ESCAPE);
            });
        Open(script, {song});
        PropertiesDialog::Values expected = before;
        if (ok) {
            // The expected switch is the opposite of its earlier state, so the test does not
            // depend on the defaults.
            expected[IndexOf("split pitching")] = before[IndexOf("split pitching")] == 0 ? 1 : 0;
            expected[IndexOf("use fade in")] = before[IndexOf("use fade in")] == 0 ? 1 : 0;
            expected[IndexOf("mixingLen")] = 8000;
            // The digits after the point are read as a number of milliseconds: -0:04.5 is 4
            // seconds and 5 milliseconds, hence -4005 and not -4500.
            expected[IndexOf("stopAt")] = -4005;
        }
        EXPECT_EQ(SettingsOf(*song), expected);
    }
}

TEST_F(PropertiesDialogTest, SeveralSongsTakeOnlyTheEditedSettingEachKeepingItsOwnOthers) {
    SongEntry* songs[] = {AddSong("a.wav", 40.0), AddSong("b.wav", 50.0), AddSong("c.wav", 60.0)};
    WaitForTheAnalysis();
    // Each song has settings of its own.
    for (int i = 0; i < 3; ++i) {
        // The times differ from song to song: the starts are 1000, 2000 and 3000, the mixing
        // lengths 6000, 7000 and 8000. If OK copied the first song's values to the others, the
        // comparison at the end would show it. Split pitching is 0 for all, so one click means 1
        // for each.
        songs[i]->startAt = 1000 * (i + 1);
        songs[i]->stopAt = -2000 * (i + 1);
        songs[i]->mixingLen = 6000 + 1000 * i;
        songs[i]->fadingOutLen = 3000 - 500 * i;
        songs[i]->useFadeOut = i % 2;
        songs[i]->splitPitching = 0;
    }
    PropertiesDialog::Values before[3];
    for (int i = 0; i < 3; ++i) before[i] = SettingsOf(*songs[i]);

    DialogScript script;
    script
        .Then([&] {
            // No title or length: the switches start at the top.
            EXPECT_TRUE(Named("title").empty());
            EXPECT_TRUE(Named("songLength").empty());
            EXPECT_EQ(Control<Button>("useTempolink").Y(), 40);
            // The first song's values.
            EXPECT_EQ(TextOf("startAt"), "0:01.000");
            EXPECT_EQ(TextOf("mixingLen"), "0:06.000");
            Screenshot("properties-three-songs");
            ClickOn(Control<Button>("split pitching").hwnd);
        })
        .Then([&] { ClickTab(PropertiesDialog::kMp3Infos); })
        .Then([&] {
            // A failed ASSERT inside a step leaves only that step, not the test.
            ASSERT_EQ(Dialog().PageControls().size(), 1u);
            EXPECT_EQ(TextOf("several songs"), "Shown when a single song is selected.");
            ClickTab(PropertiesDialog::kTempolinkInfos);
        })
        .Then([&] {
            EXPECT_EQ(Dialog().PageControls().size(), 1u);
            ClickOn(Dialog().ok->hwnd);
        });
    Open(script, {songs[0], songs[1], songs[2]});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        PropertiesDialog::Values expected = before[i];
        expected[IndexOf("split pitching")] = 1;
        EXPECT_EQ(SettingsOf(*songs[i]), expected);
    }
}

// The fade switch is a valid edit made next to a refused time. Neither may reach a song while the
// dialog stays open, so OK takes all edits or none.
TEST_F(PropertiesDialogTest, ARefusedTimeKeepsTheDialogOpenAndNothingReachesTheSongs) {
    SongEntry* songs[] = {AddSong("a.wav", 40.0), AddSong("b.wav", 40.0)};
    WaitForTheAnalysis();
    const PropertiesDialog::Values before[] = {SettingsOf(*songs[0]), SettingsOf(*songs[1])};
    DialogScript script;
    script.Then([&] { ClickOn(Control<Button>("use fade out").hwnd); })
        .Then([&] { TypeInto("startAt", "-0:01"); })
        .Then([&] { ClickOn(Dialog().ok->hwnd); })
        .Then([&] {
            // The refusal puts the focus on the field that caused it.
            EXPECT_EQ(GetFocus(), Control<EditTimeLength>("startAt").hwnd);
            // An ASSERT, because the lines below read the first box and must not run when there is
            // none.
            ASSERT_EQ(driver.MessageBoxes().size(), 1u);
            EXPECT_NE(driver.MessageBoxes()[0].text.find("Start at"), std::string::npos);
            EXPECT_NE(driver.MessageBoxes()[0].text.find("a negative time is not allowed here"),
                      std::string::npos);
            EXPECT_EQ(SettingsOf(*songs[0]), before[0]);
            EXPECT_EQ(SettingsOf(*songs[1]), before[1]);
            // "Stop at" takes a negative time.
            TypeInto("stopAt", "-0:01");
        })
        .Then([&] { driver.PressKey(VK_RETURN); });
    Open(script, {songs[0], songs[1]});
    // Still the one box from the first try. Start at was not typed again, yet the second OK passes
    // and leaves it at its old value, so the refused time does not stay behind as an edit.
    EXPECT_EQ(driver.MessageBoxes().size(), 1u);
    for (int i = 0; i < 2; ++i) {
        PropertiesDialog::Values expected = before[i];
        // Taken from the first song for both, since the dialog shows the first song's values and
        // the click flips what is shown. Both songs then get that same new state.
        expected[IndexOf("use fade out")] = before[0][IndexOf("use fade out")] == 0 ? 1 : 0;
        expected[IndexOf("stopAt")] = -1000;
        EXPECT_EQ(SettingsOf(*songs[i]), expected);
    }
}

TEST_F(PropertiesDialogTest, ASongBeingAnalysedShowsItsStatusOnly) {
    // The worker is held before the song is added, so it cannot start on the song and overwrite
    // the state set by hand below.
    main->titlesList->HoldWorker(true);
    SongEntry* song = AddSong("clicks.wav", 20.0);
    {
        // The worker shares these fields, so they are written under the song's lock. The block
        // ends before the dialog opens, which leaves the lock free while the dialog is up.
        ScopedLock hold(*song->workerLock, "PropertiesDialogTest", __LINE__);
        song->tempolinkStatus = SongEntry::StatusAnalysing;
        song->bpm = 99.0;  // as a worker half way would leave it
    }
    DialogScript script;
    script.Then([&] { ClickTab(PropertiesDialog::kTempolinkInfos); }).Then([&] {
        EXPECT_EQ(TextOf("tempolink Status"), "BEEING TEMPOLINKED");
        // The 99.0 set above must not show: results of an unfinished analysis stay blank.
        EXPECT_EQ(TextOf("bpm"), "");
        EXPECT_EQ(TextOf("numbeats", 0), "");
        driver.PressKey(VK_ESCAPE);
    });
    Open(script, {song});
    {
        ScopedLock hold(*song->workerLock, "PropertiesDialogTest", __LINE__);
        // Reset before the worker is let go, so it does not meet a song marked as being analysed
        // that nobody is analysing.
        song->tempolinkStatus = SongEntry::StatusNone;
    }
    main->titlesList->HoldWorker(false);
}

TEST_F(PropertiesDialogTest, SwitchingTheTempoAnalysisOnForASongLeftOutAnalysesIt) {
    // Both options have to be off before the song is added, so that it is left out and gets
    // StatusNotUsed.
    main->options.useTempolink = 0;
    main->options.useFadingDetection = 0;
    SongEntry* song = AddSong("clicks.wav", 20.0);
    WaitForTheAnalysis();
    ASSERT_EQ(song->tempolinkStatus, SongEntry::StatusNotUsed);
    DialogScript script;
    script.Then([&] { ClickOn(Control<Button>("useTempolink").hwnd); }).Then([&] {
        driver.PressKey(VK_RETURN);
    });
    Open(script, {song});
    // The new analysis must already be pending when the dialog has closed. Otherwise this wait
    // ends at once and the status is still StatusNotUsed.
    WaitForTheAnalysis();
    EXPECT_EQ(song->tempolinkStatus, SongEntry::StatusOk);
}

// What the edited settings change in the hand-overs of songs that have decks.
TEST_F(PropertiesDialogTest, NewSettingsMoveThePrepareEventAndAQueuedHandOverIsPlannedAgain) {
    SongEntry* first = AddSong("a.wav", 60.0);
    SongEntry* second = AddSong("b.wav", 60.0);
    WaitForTheAnalysis();
    const std::vector<SongEntry*> rows{first, second};
    // Returns copies, so a list fetched before a change does not follow it and has to be fetched
    // again.
    auto eventsOf = [](PartnerFileReader* deck, int kind) {
        std::vector<DeckEvent> found;
        for (const DeckEvent& event : deck->Events()) {
            if (event.kind == kind) found.push_back(event);
        }
        return found;
    };
    // Gives the first song its deck, which the following lines use without a further check.
    ASSERT_NE(main->PreloadOrPlay(first, false, rows), nullptr);
    const int rate = first->deck->Rate();
    first->stopAt = 40000;
    // The settings are changed directly here, and this call makes the deck's events follow them.
    main->SongSettingsChanged(*first, rows);
    auto prepare = eventsOf(first->deck, EventPrepareNext);
    // Exactly one event: the old one was replaced, not joined by a second.
    ASSERT_EQ(prepare.size(), 1u);
    EXPECT_EQ(prepare[0].position, PreparePosition(40000, MixInput::Of(*first), rate));

    // The render reaches the prepare event: the hand-over is planned, and
    // nothing of it sounds yet.
    {
        // The deck's events are changed under the player's lock. Removing the event by hand stands
        // for the render having reached it, and the lock is released again before PrepareNext
        // runs.
        ScopedLock hold(*main->audioPlayer, "PropertiesDialogTest", __LINE__);
        first->deck->RemoveEventsOfKind(EventPrepareNext);
    }
    main->PrepareNext(first->deck, rows);
    // Computed from the current settings of both songs on each call, so it gives the new start
    // once the mixing length has changed.
    auto mixStart = [&] {
        return FramesOf(ComputeMixPlan(MixInput::Of(*first), MixInput::Of(*second)).mixStart, rate);
    };
    auto start = eventsOf(first->deck, EventStartPartner);
    ASSERT_EQ(start.size(), 1u);
    const std::int32_t before = start[0].position;
    EXPECT_EQ(before, mixStart());
    // The default length is 12 seconds, as the first test shows. With the stop unchanged, a mix of
    // 6 seconds has to begin later.
    first->mixingLen = 6000;
    main->SongSettingsChanged(*first, rows);
    start = eventsOf(first->deck, EventStartPartner);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].position, mixStart());
    EXPECT_GT(start[0].position, before) << "the shorter mix starts later";
}

}  // namespace

namespace {

TEST_F(PropertiesDialogTest, CtrlPOpensItForTheSelectedRowsAndTheirMixTextsFollowOk) {
    SongEntry* songs[] = {AddSong("a.wav", 40.0), AddSong("b.wav", 40.0), AddSong("c.wav", 40.0)};
    WaitForTheAnalysis();
    TitlesList& list = *main->titlesList;
    ASSERT_EQ(list.GetElementAt(0, 2), "YES");
    ASSERT_EQ(list.GetElementAt(1, 2), "YES");
    list.SetMultipleSelectedPos({0, 1});
    // The key press becomes the window's command only through its accelerator table, and the focus
    // on the list sends the key to the main window.
    driver.SetAccelerators(main->hwnd, main->accelerators);
    SetFocus(list.hwnd);
    DialogScript script;
    script
        .Then([&] {
            ASSERT_EQ(Named("title").size(), 0u) << "two songs";
            // Tempo matching off for both: neither mixes on the beat any more.
            ClickOn(Control<Button>("useTempolink").hwnd);
        })
        .Then([&] { driver.PressKey(VK_RETURN); });
    // Run is used directly instead of Open, because here the key press has to open the dialog. The
    // idle run handles the command it causes.
    script.Run([&] {
        driver.PressKey('P', testing_support::kControl);
        driver.RunUntilIdle();
    });
    EXPECT_EQ(songs[0]->useTempolink, 0);
    EXPECT_EQ(songs[1]->useTempolink, 0);
    EXPECT_EQ(songs[2]->useTempolink, 1);
    EXPECT_EQ(list.GetElementAt(0, 2), "NO");
    // The second song was switched off and the third was not; one of the two is enough for a NO.
    EXPECT_EQ(list.GetElementAt(1, 2), "NO");
    // No song follows the last row, so it has no mix text.
    EXPECT_EQ(list.GetElementAt(2, 2), "");
}

TEST_F(PropertiesDialogTest, UnderTheOptionsDialogCtrlPOpensNoSecondDialog) {
    AddSong("a.wav", 20.0);
    WaitForTheAnalysis();
    // With a row selected, an empty selection cannot be the reason why no properties dialog
    // appears.
    main->titlesList->SetMultipleSelectedPos({0});
    DialogScript script;
    script.Then([&] { driver.PressKey('P', testing_support::kControl); }).Then([&] {
        EXPECT_EQ(DialogScript::Shown<PropertiesDialog>(), nullptr);
        driver.PressKey(VK_ESCAPE);
    });
    script.Run([&] {
        driver.ChooseMenuCommand(main->hwnd, 40011);
        driver.RunUntilIdle();
    });
    // Once it is gone, Ctrl+P works again.
    DialogScript again;
    again.Then([&] { driver.PressKey(VK_ESCAPE); });
    again.Run([&] {
        SetFocus(main->titlesList->hwnd);
        driver.SetAccelerators(main->hwnd, main->accelerators);
        driver.PressKey('P', testing_support::kControl);
        driver.RunUntilIdle();
    });
}

}  // namespace
