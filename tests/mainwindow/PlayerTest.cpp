// The player as a DJ uses it, on the headless display with the manual sound
// device: songs opened through the Open dialog (answered here) and dropped,
// their rows filling in as the analysis goes, the song commands, playing down
// the list, reordering, saving and opening the list again, and the window's
// layout.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "engine/AudioPlayer.h"
#include "engine/DeckWindow.h"
#include "engine/PartnerFileReader.h"
#include "mainwindow/MainWindow.h"
#include "platform/controls/CommCtrl.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/sound/WaveOut.h"
#include "platform/windows/FileDialogs.h"
#include "platform/windows/Windows.h"
#include "playlist/MixPlanner.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "resources/Resources.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/AudioFixtures.h"
#include "support/DialogSteps.h"
#include "support/HeadlessDriver.h"
#include "support/ProgramStart.h"
#include "support/TempDir.h"
#include "toolkit/Button.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/TrackBar.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

class PlayerTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::StartProgramIn(folder, {.manualSound = true});
        window = &OpenMainWindow(SW_SHOW);
        list = window->titlesList;
        driver.SetAccelerators(window->hwnd, window->accelerators);
        driver.AnswerMessageBoxes([](const MessageBoxRequest&) { return IDOK; });
        driver.RunUntilIdle();
    }
    void TearDown() override { testing_support::EndProgram(); }

    // A click song at the tempo, at 22050 Hz mono (quick to analyse).
    std::string Song(const std::string& name, double bpm, double seconds = 40.0) {
        return fixtures::WriteWav(folder.File(name),
                                  fixtures::ClickTrack(bpm, seconds, {}, 22050, 1, 0.3));
    }
    // The user chooses the files in the next file dialog (none: cancels).
    void AnswerDialog(std::vector<std::string> files) {
        driver.Backend().SetFileChooser(
            [files](const FileDialogRequest&) -> std::optional<std::vector<std::string>> {
                if (files.empty()) return std::nullopt;
                return files;
            });
    }
    void Command(WORD command) {
        driver.ChooseMenuCommand(window->hwnd, command);
        driver.RunUntilIdle();
    }
    void Open(std::vector<std::string> files) {
        AnswerDialog(std::move(files));
        Command(MainWindow::kCommandOpen);
    }
    // Waits until no song waits for the analysis, and shows every report.
    void WaitAnalysed() {
        for (int waited = 0; waited < 60000 && list->AnalysisPending(); waited += 5) {
            driver.RunUntilIdle();
            Sleep(5);
        }
        ASSERT_FALSE(list->AnalysisPending());
        for (int waited = 0; waited < 5000 && list->WorkerRunning(); waited += 5) Sleep(5);
        driver.RunUntilIdle();
    }
    std::vector<std::string> Column(int column) {
        std::vector<std::string> cells;
        for (int row = 0; row < list->GetElementCount(); ++row) {
            cells.push_back(list->GetElementAt(row, column));
        }
        return cells;
    }
    std::vector<std::string> Warnings() {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : driver.MessageBoxes()) texts.push_back(box.text);
        return texts;
    }
    // The centre of a row in the list's client coordinates.
    POINT RowPoint(int row) {
        RECT rect{};
        rect.left = LVIR_BOUNDS;
        SendMessage(list->hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                    reinterpret_cast<LPARAM>(&rect));
        return {40, (rect.top + rect.bottom) / 2};
    }
    void Select(std::vector<int> rows) {
        list->SetMultipleSelectedPos(rows);
        driver.RunUntilIdle();
    }
    void ClickButton(int index) {
        const RECT client = HeadlessDriver::ClientRect(window->buttons[index]->hwnd);
        driver.Click(window->buttons[index]->hwnd, client.right / 2, client.bottom / 2);
        driver.RunUntilIdle();
    }
    // Every row's user data is the entry the list holds at that row.
    void ExpectRowsMirrorEntries() {
        ASSERT_EQ(list->GetElementCount(), list->Count());
        for (int row = 0; row < list->Count(); ++row) {
            EXPECT_EQ(reinterpret_cast<SongEntry*>(list->GetUserDataAt(row)), list->EntryAt(row))
                << "row " << row;
            EXPECT_EQ(list->GetElementAt(row, 0), list->EntryAt(row)->title) << "row " << row;
        }
    }
    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        for (SongEntry* entry : list->Rows()) titles.push_back(entry->title);
        return titles;
    }
    // Plays the manual device a buffer at a time, each buffer rendered and
    // the messages it caused handled before the next, until no deck is left.
    // mostPlaying: the most decks that sounded at once.
    void PlayToTheEnd(int& mostPlaying) {
        AudioPlayer& player = *window->audioPlayer;
        for (int buffer = 0; buffer < 4000 && player.DeckCount() > 0; ++buffer) {
            int playing = 0;
            for (SongEntry* entry : list->Rows()) {
                if (entry->deck == nullptr || entry->deck->IsWaiting()) continue;
                ++playing;
                if (std::find(sounded.begin(), sounded.end(), entry->title) == sounded.end()) {
                    sounded.push_back(entry->title);
                }
            }
            mostPlaying = std::max(mostPlaying, playing);
            UINT completed = 0;
            if (player.Device() == nullptr ||
                CompleteWaveOutBuffers(player.Device(), 1, nullptr, &completed) !=
                    MMSYSERR_NOERROR ||
                completed != 1) {
                break;
            }
            ++played;
            for (int waited = 0; waited < 10000; ++waited) {
                player.Lock("PlayerTest", __LINE__);
                const bool done = player.RenderedCount() >= played;
                player.Unlock();
                if (done) break;
                Sleep(1);
            }
            driver.RunUntilIdle();
        }
    }

    // Plays until the deck exists, and with during until it sounds and the song
    // before it has begun to fade out; false if that never comes.
    bool PlayUntilTheNextOne(SongEntry* cur, SongEntry* nxt, bool during) {
        for (int buffer = 0; buffer < 4000; ++buffer) {
            if (nxt->deck != nullptr && !during) return true;
            if (nxt->deck != nullptr && !nxt->deck->IsWaiting() && cur->deck != nullptr &&
                cur->deck->Volume() < 80) {
                return true;
            }
            if (!testing_support::PlayBuffer(driver, *window->audioPlayer, played)) return false;
        }
        return false;
    }

    TempDir folder;
    HeadlessDriver driver;
    MainWindow* window = nullptr;
    TitlesList* list = nullptr;
    // The titles PlayToTheEnd heard, in the order they began; buffers played.
    std::vector<std::string> sounded;
    int played = 0;
};

TEST_F(PlayerTest, SongsOpenedInTheDialogShowTheirTitlesThenTheirTempoAndMix) {
    const std::vector<std::string> songs = {Song("one.wav", 120), Song("two.wav", 124),
                                            Song("three.wav", 90)};
    driver.KeyDown(VK_CONTROL);
    AnswerDialog(songs);
    driver.PressKey('O');
    driver.KeyUp(VK_CONTROL);
    driver.RunUntilIdle();

    ASSERT_EQ(driver.Backend().FileDialogs().size(), 1u);
    const FileDialogRequest& asked = driver.Backend().FileDialogs().front();
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.owner, window->hwnd);
    EXPECT_EQ(asked.title, "Open wav or mp3");
    EXPECT_EQ(asked.flags & (OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                             OFN_EXPLORER | OFN_HIDEREADONLY),
              OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER |
                  OFN_HIDEREADONLY);
    ASSERT_GE(asked.filters.size(), 4u);
    EXPECT_EQ(asked.filters[0].first, "All supported files");
    EXPECT_EQ(asked.filters[1],
              std::make_pair(std::string("Pulsadeck playlist"), std::string("*.m3v")));
    EXPECT_EQ(asked.filters[3],
              std::make_pair(std::string("Sound Files"), std::string("*.mp3;*.wav")));
    // Every format the song readers open, and the playlists.
    const std::string all = ";" + asked.filters[0].second + ";";
    for (const char* pattern :
         {"*.mp3", "*.wav", "*.m3u", "*.m3u8", "*.m3v", "*.flac", "*.ogg", "*.opus", "*.aiff"}) {
        EXPECT_NE(all.find(std::string(";") + pattern + ";"), std::string::npos) << pattern;
    }

    // The rows come at once, titled from the file names.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"one.wav", "two.wav", "three.wav"}));
    ExpectRowsMirrorEntries();
    WaitAnalysed();
    const std::vector<std::string> bpm = Column(1);
    ASSERT_EQ(bpm.size(), 3u);
    EXPECT_NEAR(std::stoi(bpm[0]), 120, 1);
    EXPECT_NEAR(std::stoi(bpm[1]), 124, 1);
    EXPECT_NEAR(std::stoi(bpm[2]), 90, 1);
    // 120 into 124 is matched; 124 into 90 is too far; the last row mixes into nothing.
    EXPECT_EQ(Column(2), (std::vector<std::string>{"YES", "NO", ""}));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(PlayerTest, ADoubleClickPlaysASongAndTheListMixesItselfToTheEnd) {
    Open({Song("one.wav", 120), Song("two.wav", 122), Song("three.wav", 118)});
    WaitAnalysed();
    std::vector<std::pair<std::string, std::string>> mixes;
    window->onMixPlanned = [&mixes](SongEntry& cur, SongEntry& nxt, const MixPlan& plan) {
        mixes.emplace_back(cur.title, nxt.title);
        EXPECT_EQ(plan.aligned, 1) << cur.title << " into " << nxt.title;
    };

    const POINT first = RowPoint(0);
    driver.DoubleClick(list->hwnd, first.x, first.y);
    driver.RunUntilIdle();
    SongEntry* one = list->EntryAt(0);
    ASSERT_NE(one->deck, nullptr);
    EXPECT_FALSE(one->deck->IsWaiting());
    EXPECT_EQ(window->audioPlayer->DeckCount(), 1);

    int mostPlaying = 0;
    PlayToTheEnd(mostPlaying);
    // Each song handed over to the one below it, and each finished deck went.
    EXPECT_EQ(mixes, (std::vector<std::pair<std::string, std::string>>{{"one.wav", "two.wav"},
                                                                       {"two.wav", "three.wav"}}));
    EXPECT_EQ(mostPlaying, 2);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 0);
    for (SongEntry* entry : list->Rows()) EXPECT_EQ(entry->deck, nullptr) << entry->title;
    EXPECT_TRUE(Warnings().empty());
}

// The next song's deck taken away by the user, while it waits to come in or
// while it comes in: the song playing hands over to the one after it, and the
// set plays to the end of the list.
struct TakeAwayCase {
    const char* name;
    bool during;  // while the next song comes in, else while it waits
    enum { kCloseWindow, kUnload, kDelete } how;
};

class PlayerTakeAwayTest : public PlayerTest, public testing::WithParamInterface<TakeAwayCase> {};

TEST_P(PlayerTakeAwayTest, TheSongAfterTheNextOneIsMixedIn) {
    const TakeAwayCase& c = GetParam();
    Command(MainWindow::kCommandStopTempolinking);
    Open({Song("one.wav", 120, 30.0), Song("two.wav", 120, 30.0), Song("three.wav", 120, 30.0)});
    std::vector<std::pair<std::string, std::string>> mixes;
    window->onMixPlanned = [&mixes](SongEntry& cur, SongEntry& nxt, const MixPlan&) {
        mixes.emplace_back(cur.title, nxt.title);
    };
    SongEntry* one = list->EntryAt(0);
    SongEntry* two = list->EntryAt(1);
    ASSERT_NE(window->PreloadOrPlay(one, true, list->Rows()), nullptr);
    ASSERT_TRUE(PlayUntilTheNextOne(one, two, c.during));
    const int fadedTo = one->deck->Volume();
    switch (c.how) {
        case TakeAwayCase::kCloseWindow:
            driver.RequestClose(two->deck->hwnd);
            break;
        case TakeAwayCase::kUnload:
            Select({1});
            Command(MainWindow::kCommandUnload);
            break;
        case TakeAwayCase::kDelete:
            Select({1});
            Command(MainWindow::kCommandDelete);
            break;
    }
    driver.RunUntilIdle();
    ASSERT_NE(one->deck, nullptr) << "the song playing goes on";
    // Its fade goes on from where it was, without a jump back up.
    ASSERT_TRUE(testing_support::PlayBuffer(driver, *window->audioPlayer, played));
    ASSERT_NE(one->deck, nullptr);
    EXPECT_LE(one->deck->Volume(), fadedTo + 2);
    sounded.clear();
    int mostPlaying = 0;
    PlayToTheEnd(mostPlaying);
    // Short songs: two.wav may have got three.wav ready before it went.
    ASSERT_FALSE(mixes.empty());
    EXPECT_EQ(mixes.front(), std::make_pair(std::string("one.wav"), std::string("two.wav")));
    EXPECT_EQ(mixes.back(), std::make_pair(std::string("one.wav"), std::string("three.wav")));
    EXPECT_EQ(sounded, (std::vector<std::string>{"one.wav", "three.wav"}));
    EXPECT_EQ(mostPlaying, 2);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 0);
    EXPECT_TRUE(Warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerTakeAwayTest,
    testing::Values(TakeAwayCase{"WindowClosedWhileItWaits", false, TakeAwayCase::kCloseWindow},
                    TakeAwayCase{"WindowClosedWhileItComesIn", true, TakeAwayCase::kCloseWindow},
                    TakeAwayCase{"UnloadedWhileItWaits", false, TakeAwayCase::kUnload},
                    TakeAwayCase{"UnloadedWhileItComesIn", true, TakeAwayCase::kUnload},
                    TakeAwayCase{"DeletedWhileItWaits", false, TakeAwayCase::kDelete},
                    TakeAwayCase{"DeletedWhileItComesIn", true, TakeAwayCase::kDelete}),
    [](const testing::TestParamInfo<TakeAwayCase>& info) { return std::string(info.param.name); });

// Next while a hand-over runs plays the selected song now (a double click the
// same); when that is the song fading out, it plays on and the set still goes
// down the list to its end.
TEST_F(PlayerTest, PlayingTheSongThatFadesOutDuringAHandOverKeepsTheSetGoing) {
    Command(MainWindow::kCommandStopTempolinking);
    Open({Song("one.wav", 120, 30.0), Song("two.wav", 120, 30.0), Song("three.wav", 120, 30.0)});
    SongEntry* one = list->EntryAt(0);
    SongEntry* two = list->EntryAt(1);
    ASSERT_NE(window->PreloadOrPlay(one, true, list->Rows()), nullptr);
    ASSERT_TRUE(PlayUntilTheNextOne(one, two, true));
    Select({0});
    ClickButton(MainWindow::kNextButton);
    ASSERT_NE(one->deck, nullptr);
    EXPECT_FALSE(one->deck->IsWaiting());
    sounded.clear();
    int mostPlaying = 0;
    PlayToTheEnd(mostPlaying);
    ASSERT_FALSE(sounded.empty());
    EXPECT_EQ(sounded.back(), "three.wav");
    EXPECT_EQ(window->audioPlayer->DeckCount(), 0);
    EXPECT_TRUE(Warnings().empty());
}

// The set plays on by itself, so the selection stays where the user left it,
// often on a song played long ago. While the next row's song waits for its
// hand-over, Next and Prev go from the song playing, not from the selection.
struct WaitingNextCase {
    const char* name;
    int started;  // the row double-clicked, which stays selected
    WORD button;
};

class PlayerWaitingNextTest : public PlayerTest,
                              public testing::WithParamInterface<WaitingNextCase> {};

TEST_P(PlayerWaitingNextTest, NextAndPrevGoFromTheSongPlaying) {
    const WaitingNextCase& c = GetParam();
    Command(MainWindow::kCommandStopTempolinking);
    Open({Song("one.wav", 120, 30.0), Song("two.wav", 120, 30.0), Song("three.wav", 120, 30.0),
          Song("four.wav", 120, 30.0)});
    const POINT point = RowPoint(c.started);
    driver.DoubleClick(list->hwnd, point.x, point.y);
    driver.RunUntilIdle();
    SongEntry* cur = list->EntryAt(c.started);
    SongEntry* nxt = list->EntryAt(c.started + 1);
    ASSERT_NE(cur->deck, nullptr);
    // The song plays on into the time its next one is got ready.
    ASSERT_TRUE(PlayUntilTheNextOne(cur, nxt, false));
    ASSERT_TRUE(nxt->deck->IsWaiting());
    // Meanwhile the user selects the song played a while ago.
    Select({0});
    ClickButton(c.button);
    if (c.button == MainWindow::kNextButton) {
        // The mix into the waiting song begins about a second from now.
        ASSERT_NE(cur->deck, nullptr);
        ASSERT_NE(nxt->deck, nullptr);
        EXPECT_FALSE(cur->deck->IsWaiting());
        EXPECT_TRUE(nxt->deck->IsWaiting());
        std::vector<DeckEvent> starts;
        for (const DeckEvent& event : cur->deck->Events()) {
            if (event.kind == EventStartPartner) starts.push_back(event);
        }
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].partner, nxt->deck);
        int position = 0;
        {
            ScopedLock hold(cur->deck->State(), "PlayerTest", __LINE__);
            position = cur->deck->Position();
        }
        EXPECT_LE(starts[0].position, position + 2 * 44100);
        EXPECT_EQ(list->GetMultipleSelectedPos(), std::vector<int>{c.started + 1});
    } else {
        // The song before plays at once, alone.
        SongEntry* prev = list->EntryAt(c.started - 1);
        ASSERT_NE(prev->deck, nullptr);
        EXPECT_FALSE(prev->deck->IsWaiting());
        EXPECT_EQ(cur->deck, nullptr);
        EXPECT_EQ(nxt->deck, nullptr);
        EXPECT_EQ(window->audioPlayer->DeckCount(), 1);
        EXPECT_EQ(list->GetMultipleSelectedPos(), std::vector<int>{c.started - 1});
    }
    EXPECT_TRUE(Warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerWaitingNextTest,
                         testing::Values(WaitingNextCase{"Next", 1, MainWindow::kNextButton},
                                         WaitingNextCase{"Prev", 2, MainWindow::kPrevButton}),
                         [](const testing::TestParamInfo<WaitingNextCase>& info) {
                             return std::string(info.param.name);
                         });

// Which rows a move rewrites the Mix of: every row whose song changed and the
// row before each. The Mix cells are marked first, so that a rewrite shows.
struct MoveCase {
    const char* name;
    std::vector<int> selection;
    enum { kDrag, kUp, kDown } how;
    int dragTo;  // for kDrag: the row the pointer goes to
    std::vector<std::string> order;
    std::vector<int> rewritten;
};

class PlayerMoveTest : public PlayerTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(PlayerMoveTest, RowsMoveWithTheirSongsAndTheMixTextsAroundThemFollow) {
    const MoveCase& c = GetParam();
    Command(MainWindow::kCommandStopTempolinking);
    std::vector<std::string> songs;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) {
        songs.push_back(Song(name, 120, 8.0));
    }
    Open(songs);
    // The worker marks each song as not allowed and says so; those reports
    // rewrite the rows too, so they are all in before the cells are marked.
    WaitAnalysed();
    for (int row = 0; row < list->GetElementCount(); ++row) list->SetElementAt(row, "?", 2);
    Select(c.selection);
    if (c.how == MoveCase::kDrag) {
        driver.Drag(list->hwnd, RowPoint(c.selection.front()), RowPoint(c.dragTo), 4);
    } else {
        Command(c.how == MoveCase::kUp ? MainWindow::kCommandMoveUp : MainWindow::kCommandMoveDown);
    }
    driver.RunUntilIdle();
    EXPECT_EQ(Titles(), c.order);
    ExpectRowsMirrorEntries();
    std::vector<int> rewritten;
    const std::vector<std::string> mix = Column(2);
    for (int row = 0; row < static_cast<int>(mix.size()); ++row) {
        if (mix[row] != "?") rewritten.push_back(row);
    }
    EXPECT_EQ(rewritten, c.rewritten);
    // Unanalysed songs are never beat-matched; the last row mixes into nothing.
    for (int row : rewritten) EXPECT_EQ(mix[row], row == 4 ? "" : "NO") << row;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerMoveTest,
                         testing::Values(MoveCase{"DragOneDown",
                                                  {1},
                                                  MoveCase::kDrag,
                                                  3,
                                                  {"a.wav", "c.wav", "d.wav", "b.wav", "e.wav"},
                                                  {0, 1, 2, 3}},
                                         MoveCase{"DragTwoUp",
                                                  {3, 4},
                                                  MoveCase::kDrag,
                                                  2,
                                                  {"a.wav", "b.wav", "d.wav", "e.wav", "c.wav"},
                                                  {1, 2, 3, 4}},
                                         MoveCase{"UpOne",
                                                  {2},
                                                  MoveCase::kUp,
                                                  0,
                                                  {"a.wav", "c.wav", "b.wav", "d.wav", "e.wav"},
                                                  {0, 1, 2}},
                                         MoveCase{"UpFromTheTopMovesNothing",
                                                  {0, 2},
                                                  MoveCase::kUp,
                                                  0,
                                                  {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"},
                                                  {}},
                                         MoveCase{"DownTwoApart",
                                                  {0, 2},
                                                  MoveCase::kDown,
                                                  0,
                                                  {"b.wav", "a.wav", "d.wav", "c.wav", "e.wav"},
                                                  {0, 1, 2, 3}},
                                         MoveCase{"DownFromTheBottomMovesNothing",
                                                  {2, 4},
                                                  MoveCase::kDown,
                                                  0,
                                                  {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"},
                                                  {}}),
                         [](const testing::TestParamInfo<MoveCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PlayerTest, DeletingRowsRemovesTheirSongsAndTheSongUnderAnalysisHandsOverToTheNext) {
    // Long songs, so that the first is still being analysed when it goes.
    Open({Song("one.wav", 120, 240.0), Song("two.wav", 120, 30.0), Song("three.wav", 90, 30.0),
          Song("four.wav", 124, 30.0)});
    SongEntry* one = list->EntryAt(0);
    int status = 0;
    for (int waited = 0; waited < 20000 && status != SongEntry::StatusAnalysing; ++waited) {
        ScopedLock hold(*one->workerLock, "PlayerTest", __LINE__);
        status = one->tempolinkStatus;
        if (status != SongEntry::StatusAnalysing) Sleep(1);
    }
    ASSERT_EQ(status, SongEntry::StatusAnalysing);
    Select({0, 2});
    ClickButton(MainWindow::kDeleteButton);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"two.wav", "four.wav"}));
    ExpectRowsMirrorEntries();
    WaitAnalysed();
    for (SongEntry* entry : list->Rows()) {
        EXPECT_EQ(entry->tempolinkStatus, SongEntry::StatusOk) << entry->title;
    }
    // two.wav now mixes into four.wav (within reach) and shows it.
    EXPECT_EQ(Column(2), (std::vector<std::string>{"YES", ""}));
    // A report of a deleted song finds no row.
    PostMessage(window->hwnd, WM_SONG_STATUS, reinterpret_cast<WPARAM>(one), 0);
    driver.RunUntilIdle();
    EXPECT_EQ(Column(2), (std::vector<std::string>{"YES", ""}));
}

TEST_F(PlayerTest, SaveAsThenOpenGivesTheSameRowsAndSettings) {
    Command(MainWindow::kCommandStopTempolinking);
    Open({Song("one.wav", 120, 20.0), Song("two.wav", 122, 20.0), Song("three.wav", 118, 20.0)});
    SongEntry& two = *list->EntryAt(1);
    two.mixingLen = 4000;
    two.fadingInLen = 1500;
    two.startAt = 2500;
    two.stopAt = -3000;
    two.useFadeIn = 0;
    two.splitPitching = 1;
    auto settings = [](const SongEntry& entry) {
        return std::vector<int>{entry.mixingLen,    entry.fadingInLen,  entry.fadingOutLen,
                                entry.pitchingLen,  entry.useFadeIn,    entry.useFadeOut,
                                entry.startAt,      entry.stopAt,       entry.useFadeDetect,
                                entry.useTempolink, entry.splitPitching};
    };
    std::vector<std::vector<int>> before;
    std::vector<std::string> files;
    for (SongEntry* entry : list->Rows()) {
        before.push_back(settings(*entry));
        files.push_back(entry->filename);
    }

    // Save with no playlist yet asks for one, like Save as.
    const std::string saved = folder.File("set.m3v");
    AnswerDialog({saved});
    driver.KeyDown(VK_CONTROL);
    driver.PressKey('S');
    driver.KeyUp(VK_CONTROL);
    driver.RunUntilIdle();
    ASSERT_EQ(driver.Backend().FileDialogs().size(), 2u);
    const FileDialogRequest& asked = driver.Backend().FileDialogs().back();
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.title, "Save m3v");
    EXPECT_EQ(asked.initialFile, "unnamed.m3v");
    EXPECT_EQ(asked.filters,
              (std::vector<std::pair<std::string, std::string>>{{"Pulsadeck playlist", "*.m3v"}}));
    EXPECT_EQ(asked.flags & (OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN),
              OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN);
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(window->playlistPath, saved);

    // A cancelled Save as writes nothing and keeps the playlist.
    AnswerDialog({});
    Command(MainWindow::kCommandSaveAs);
    EXPECT_EQ(window->playlistPath, saved);

    Select({0, 1, 2});
    Command(MainWindow::kCommandDelete);
    ASSERT_EQ(list->Count(), 0);
    Open({saved});
    ASSERT_EQ(list->Count(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->EntryAt(row)->filename, files[row]);
        EXPECT_EQ(settings(*list->EntryAt(row)), before[row]) << "row " << row;
    }
    EXPECT_EQ(Column(0), (std::vector<std::string>{"one.wav", "two.wav", "three.wav"}));
    ExpectRowsMirrorEntries();
    // Opening a playlist does not make it the one Save writes.
    EXPECT_EQ(window->playlistPath, saved);

    // Save now writes there without asking; a read-only playlist is refused
    // with a warning and left as it was.
    std::stringstream text;
    text << std::ifstream(saved, std::ios::binary).rdbuf();
    Select({0});
    Command(MainWindow::kCommandDelete);
    ::chmod(saved.c_str(), 0444);
    Command(MainWindow::kCommandSave);
    EXPECT_EQ(driver.Backend().FileDialogs().size(), 4u);
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_NE(Warnings()[0].find(saved), std::string::npos) << Warnings()[0];
    std::stringstream after;
    after << std::ifstream(saved, std::ios::binary).rdbuf();
    EXPECT_EQ(after.str(), text.str());
    ::chmod(saved.c_str(), 0644);
    Command(MainWindow::kCommandSave);
    std::stringstream rewritten;
    rewritten << std::ifstream(saved, std::ios::binary).rdbuf();
    EXPECT_EQ(rewritten.str().find("one.wav"), std::string::npos);
    EXPECT_NE(rewritten.str().find("three.wav"), std::string::npos);
}

TEST_F(PlayerTest, SongsThatCannotBeOpenedAreToldInOneWarningAndTheRestAreAdded) {
    Command(MainWindow::kCommandStopTempolinking);
    const std::string good1 = Song("one.wav", 120, 5.0);
    const std::string bad = fixtures::WriteGarbage(folder.File("bad.wav"), 4000, 3);
    const std::string good2 = Song("two.wav", 120, 5.0);
    const std::string missing = folder.File("gone.wav");

    driver.DropFiles(window->hwnd, 300, 100, {good1, bad, good2, missing});
    driver.RunUntilIdle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"one.wav", "two.wav"}));
    ASSERT_EQ(Warnings().size(), 1u);
    const std::string dropped = Warnings()[0];
    EXPECT_NE(dropped.find("2 songs could not be opened and were left out:"), std::string::npos)
        << dropped;
    EXPECT_NE(dropped.find(bad + ": "), std::string::npos) << dropped;
    EXPECT_NE(dropped.find(missing + ": "), std::string::npos) << dropped;

    // The same through the Open dialog's multiple selection.
    driver.Backend().ClearMessageBoxes();
    Open({good1, missing, good2});
    EXPECT_EQ(Titles(), (std::vector<std::string>{"one.wav", "two.wav", "one.wav", "two.wav"}));
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_NE(Warnings()[0].find("1 song could not be opened and was left out:\n" + missing),
              std::string::npos)
        << Warnings()[0];
    ExpectRowsMirrorEntries();
}

TEST_F(PlayerTest, TheSongCommandsActOnTheSelectionAndThePlayingDeck) {
    Command(MainWindow::kCommandStopTempolinking);
    Open({Song("one.wav", 120, 30.0), Song("two.wav", 120, 30.0), Song("three.wav", 120, 30.0)});
    SongEntry* one = list->EntryAt(0);
    SongEntry* two = list->EntryAt(1);
    SongEntry* three = list->EntryAt(2);
    AudioPlayer& player = *window->audioPlayer;

    // Pre-load with nothing selected: the first song, waiting; again: nothing.
    Command(MainWindow::kCommandPreload);
    ASSERT_NE(one->deck, nullptr);
    PartnerFileReader* deck = one->deck;
    EXPECT_TRUE(deck->IsWaiting());
    Command(MainWindow::kCommandPreload);
    EXPECT_EQ(one->deck, deck);
    EXPECT_EQ(player.DeckCount(), 1);
    Select({0});
    Command(MainWindow::kCommandUnload);
    EXPECT_EQ(one->deck, nullptr);
    EXPECT_EQ(player.DeckCount(), 0);

    // Next with no deck plays the selected song.
    Select({1});
    ClickButton(MainWindow::kNextButton);
    ASSERT_NE(two->deck, nullptr);
    EXPECT_FALSE(two->deck->IsWaiting());
    // Next while it plays: the next song gets a deck and the mix into it is
    // queued to start a second from now.
    ClickButton(MainWindow::kNextButton);
    ASSERT_NE(three->deck, nullptr);
    EXPECT_TRUE(three->deck->IsWaiting());
    EXPECT_EQ(list->GetMultipleSelectedPos(), std::vector<int>{2});
    std::vector<DeckEvent> starts;
    for (const DeckEvent& event : two->deck->Events()) {
        if (event.kind == EventStartPartner) starts.push_back(event);
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].partner, three->deck);
    // The mix starts about a second after the deck's position (0: not played yet).
    EXPECT_LE(starts[0].position, 2 * 44100);
    // The song's own settings are back as they were.
    EXPECT_EQ(two->stopAt, window->options.defaultStopAt);
    // Again while the next song waits: the mix is planned anew, not twice.
    ClickButton(MainWindow::kNextButton);
    EXPECT_EQ(player.DeckCount(), 2);
    ASSERT_NE(three->deck, nullptr);
    EXPECT_TRUE(three->deck->IsWaiting());
    ASSERT_NE(two->deck, nullptr);
    int startEvents = 0;
    for (const DeckEvent& event : two->deck->Events()) {
        startEvents += event.kind == EventStartPartner ? 1 : 0;
    }
    EXPECT_EQ(startEvents, 1);
    // Two decks that play: Next plays the selected song alone.
    three->deck->Play();
    ClickButton(MainWindow::kNextButton);
    EXPECT_EQ(player.DeckCount(), 1);
    ASSERT_NE(three->deck, nullptr);
    EXPECT_FALSE(three->deck->IsWaiting());
    // Next on the last song does nothing.
    ClickButton(MainWindow::kNextButton);
    EXPECT_EQ(player.DeckCount(), 1);
    EXPECT_NE(three->deck, nullptr);

    // Previous plays the song before at once and stops the current one.
    ClickButton(MainWindow::kPrevButton);
    ASSERT_NE(two->deck, nullptr);
    EXPECT_FALSE(two->deck->IsWaiting());
    EXPECT_EQ(three->deck, nullptr);
    EXPECT_EQ(player.DeckCount(), 1);
    EXPECT_EQ(list->GetMultipleSelectedPos(), std::vector<int>{1});
    ClickButton(MainWindow::kPrevButton);
    ASSERT_NE(one->deck, nullptr);
    // Previous on the first song does nothing.
    ClickButton(MainWindow::kPrevButton);
    EXPECT_EQ(player.DeckCount(), 1);
    EXPECT_NE(one->deck, nullptr);

    // A double click on another song plays it and removes every other deck.
    const POINT third = RowPoint(2);
    driver.DoubleClick(list->hwnd, third.x, third.y);
    driver.RunUntilIdle();
    EXPECT_EQ(player.DeckCount(), 1);
    EXPECT_EQ(one->deck, nullptr);
    ASSERT_NE(three->deck, nullptr);
    EXPECT_FALSE(three->deck->IsWaiting());
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(PlayerTest, TheMasterSliderSetsTheVolumeFromItsTop) {
    TrackBar& slider = *window->masterSlider;
    EXPECT_EQ(slider.GetPos(), 50);
    int low = 0, high = 0;
    slider.GetRange(low, high);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(0, 100));
    EXPECT_EQ(window->masterVolume, 50);
    SetFocus(slider.hwnd);
    driver.PressKey(VK_HOME);
    driver.RunUntilIdle();
    EXPECT_EQ(window->masterVolume, 100);
    driver.PressKey(VK_END);
    driver.RunUntilIdle();
    EXPECT_EQ(window->masterVolume, 0);
}

// The window's size stays within 450..1200 by 240..800 whichever edge is
// dragged, and the opposite sides stay put.
struct SizeCase {
    WPARAM edge;
    int width, height;          // what the user drags to
    int wantWidth, wantHeight;  // what the window gets
};

class PlayerSizeTest : public PlayerTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(PlayerSizeTest, ResizingStopsAtTheLimitsAndTheChildrenFollow) {
    const SizeCase& c = GetParam();
    const RECT before = HeadlessDriver::WindowRect(window->hwnd);
    driver.Resize(window->hwnd, c.width, c.height, c.edge);
    driver.RunUntilIdle();
    const RECT after = HeadlessDriver::WindowRect(window->hwnd);
    EXPECT_EQ(after.right - after.left, c.wantWidth);
    EXPECT_EQ(after.bottom - after.top, c.wantHeight);
    const bool left = c.edge == WMSZ_LEFT || c.edge == WMSZ_TOPLEFT || c.edge == WMSZ_BOTTOMLEFT;
    const bool top = c.edge == WMSZ_TOP || c.edge == WMSZ_TOPLEFT || c.edge == WMSZ_TOPRIGHT;
    EXPECT_EQ(left ? after.right : after.left, left ? before.right : before.left);
    EXPECT_EQ(top ? after.bottom : after.top, top ? before.bottom : before.top);

    const RECT client = HeadlessDriver::ClientRect(window->hwnd);
    const int half = client.right / 2;
    LVCOLUMN column{};
    column.mask = LVCF_WIDTH;
    SendMessage(list->hwnd, LVM_GETCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    EXPECT_EQ(column.cx, half - 136);
    const RECT titles = HeadlessDriver::ClientRect(list->hwnd);
    EXPECT_EQ(titles.right, half - 40);
    EXPECT_EQ(titles.bottom, client.bottom - 12);
    RECT next{};
    GetWindowRect(window->buttons[MainWindow::kPropertiesButton]->hwnd, &next);
    POINT corner{next.left, next.top};
    ScreenToClient(window->hwnd, &corner);
    EXPECT_EQ(corner.x, client.right - 30);
    EXPECT_EQ(corner.y, 160);
}

INSTANTIATE_TEST_SUITE_P(Edges, PlayerSizeTest,
                         testing::Values(SizeCase{WMSZ_BOTTOMRIGHT, 300, 100, 450, 240},
                                         SizeCase{WMSZ_BOTTOMRIGHT, 2000, 1000, 1200, 800},
                                         SizeCase{WMSZ_LEFT, 200, 240, 450, 240},
                                         SizeCase{WMSZ_TOPLEFT, 1500, 900, 1200, 800},
                                         SizeCase{WMSZ_TOP, 560, 100, 560, 240},
                                         SizeCase{WMSZ_BOTTOMLEFT, 700, 500, 700, 500},
                                         SizeCase{WMSZ_TOPRIGHT, 449, 801, 450, 800}));

TEST_F(PlayerTest, AtTheFirstSizeTheTitleColumnIs144Wide) {
    const RECT client = HeadlessDriver::ClientRect(window->hwnd);
    ASSERT_EQ(client.right, 560);
    LVCOLUMN column{};
    column.mask = LVCF_WIDTH;
    SendMessage(list->hwnd, LVM_GETCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    EXPECT_EQ(column.cx, 144);
    // The icon buttons, top to bottom, show their icons under their names.
    const std::vector<std::string> names = {"Next", "Prev", "Load", "Load", "Load", "Properties"};
    for (int index = 0; index < MainWindow::kButtonCount; ++index) {
        EXPECT_EQ(HeadlessDriver::Text(window->buttons[index]->hwnd), names[index]);
        EXPECT_NE(window->buttons[index]->icon, nullptr) << index;
    }
}

}  // namespace

namespace {

// A deck's end reported while the user already played another song, whose
// deck the allocator put at the finished one's address: the report must not
// take the new deck for the old one.
TEST_F(PlayerTest, AFinishReportForAGoneDeckLeavesADeckMadeAtItsAddress) {
    Command(MainWindow::kCommandStopTempolinking);
    Open({Song("one.wav", 120, 20.0), Song("two.wav", 120, 20.0)});
    SongEntry* one = list->EntryAt(0);
    SongEntry* two = list->EntryAt(1);
    std::vector<SongEntry*> rows = list->Rows();
    PartnerFileReader* old = window->PreloadOrPlay(one, true, rows);
    ASSERT_NE(old, nullptr);
    // The render's report, still in the queue.
    window->PostToMainWindow(WM_DECK_FINISHED, old);
    window->audioPlayer->RemoveDeck(old);
    one->deck = nullptr;
    PartnerFileReader* made = nullptr;
    for (int attempt = 0; attempt < 50 && made != old; ++attempt) {
        if (two->deck != nullptr) {
            window->audioPlayer->RemoveDeck(two->deck);
            two->deck = nullptr;
        }
        made = window->PreloadOrPlay(two, true, rows);
        ASSERT_NE(made, nullptr);
    }
    if (made != old) GTEST_SKIP() << "no deck was made at the old address";
    driver.RunUntilIdle();
    EXPECT_EQ(two->deck, made);
    EXPECT_TRUE(window->audioPlayer->HasDeck(made));
    EXPECT_FALSE(made->IsWaiting());
}

}  // namespace

namespace {

// A long run of what a DJ does, in a random order from a fixed seed: playing,
// Next and Previous, double clicks, pre-loading and unloading, deleting and
// moving rows, closing decks, the deck's buttons and position bar, the master
// volume, adding songs, saving and opening the list, stopping and starting the
// sound. After every step the rows still are the list's entries and every
// deck a row holds is one the player plays. PD_SEQUENCE_SEED and
// PD_SEQUENCE_STEPS run another or a longer sequence.
TEST_F(PlayerTest, ALongRandomSequenceOfUserActionsKeepsTheListAndTheDecksWhole) {
    const char* seedText = std::getenv("PD_SEQUENCE_SEED");
    const char* stepsText = std::getenv("PD_SEQUENCE_STEPS");
    const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::atoi(seedText)) : 7;
    const int steps = stepsText != nullptr ? std::atoi(stepsText) : 300;
    std::mt19937 random(seed);
    auto below = [&random](int n) {
        return n <= 1 ? 0 : static_cast<int>(random() % static_cast<unsigned>(n));
    };
    // Short songs and short mixes: many hand-overs in few buffers.
    window->options.defaultMixingLen = 2000;
    window->options.defaultFadingLen = 1000;
    window->options.defaultPitchingLen = 1000;
    std::vector<std::string> songs;
    for (int i = 0; i < 6; ++i) {
        songs.push_back(Song("song" + std::to_string(i) + ".wav", 110 + 4 * i, 10.0 + 2 * i));
    }
    Open(songs);
    const std::string playlist = folder.File("set.m3v");
    AudioPlayer& player = *window->audioPlayer;
    std::vector<std::string> done;
    auto decks = [&] {
        std::vector<PartnerFileReader*> found;
        for (SongEntry* entry : list->Rows()) {
            if (entry->deck != nullptr) found.push_back(entry->deck);
        }
        return found;
    };
    for (int step = 0; step < steps && !HasFailure(); ++step) {
        const int count = list->Count();
        const std::vector<PartnerFileReader*> held = decks();
        PartnerFileReader* deck = held.empty() ? nullptr : held[below(held.size())];
        std::string action;
        switch (below(17)) {
            case 0:
            case 1:
            case 2: {
                const int buffers = 1 + below(300);
                action = "play " + std::to_string(buffers);
                // Starting the sound again counts the buffers from 0.
                player.Lock("PlayerTest", __LINE__);
                played = player.RenderedCount();
                player.Unlock();
                for (int b = 0; b < buffers && player.Device() != nullptr; ++b) {
                    if (!testing_support::PlayBuffer(driver, player, played)) break;
                }
                break;
            }
            case 3:
                action = "next";
                ClickButton(MainWindow::kNextButton);
                break;
            case 4:
                action = "previous";
                ClickButton(MainWindow::kPrevButton);
                break;
            case 5: {
                std::vector<int> rows;
                if (count > 0) rows.push_back(below(count));
                if (count > 1 && below(3) == 0) rows.push_back(below(count));
                std::sort(rows.begin(), rows.end());
                rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
                action = "select";
                for (int row : rows) action += " " + std::to_string(row);
                Select(rows);
                break;
            }
            case 6:
                if (count == 0) break;
                {
                    const int row = below(count);
                    action = "double click " + std::to_string(row);
                    const POINT point = RowPoint(row);
                    driver.DoubleClick(list->hwnd, point.x, point.y);
                    driver.RunUntilIdle();
                }
                break;
            case 7:
                action = below(2) == 0 ? "pre-load" : "unload";
                Command(action == "pre-load" ? MainWindow::kCommandPreload
                                             : MainWindow::kCommandUnload);
                break;
            case 8:
                if (count < 3) break;
                action = "delete";
                Command(MainWindow::kCommandDelete);
                break;
            case 9:
                action = below(2) == 0 ? "move up" : "move down";
                Command(action == "move up" ? MainWindow::kCommandMoveUp
                                            : MainWindow::kCommandMoveDown);
                break;
            case 10:
                if (deck == nullptr) break;
                action = "close a deck";
                driver.RequestClose(deck->hwnd);
                driver.RunUntilIdle();
                break;
            case 11:
            case 12:
                if (deck == nullptr) break;
                {
                    DeckWindow& controls = deck->Window();
                    Button* buttons[] = {controls.stopButton,    controls.rewButton,
                                         controls.playButton,    controls.pauseButton,
                                         controls.forwardButton, controls.muteButton};
                    const int which = below(std::size(buttons));
                    action = "deck button " + std::to_string(which);
                    testing_support::ClickOn(driver, buttons[which]->hwnd);
                    driver.RunUntilIdle();
                }
                break;
            case 13:
                if (deck == nullptr) break;
                {
                    ScrollBar& bar = *deck->Window().positionBar;
                    const int x = bar.X() + below(bar.Width());
                    action = "position bar at " + std::to_string(x);
                    driver.Click(deck->hwnd, x, bar.Y() + bar.Height() / 2);
                    driver.RunUntilIdle();
                }
                break;
            case 14: {
                action = "volume";
                SetFocus(window->masterSlider->hwnd);
                driver.PressKey(below(2) == 0 ? VK_PRIOR : VK_NEXT);
                driver.RunUntilIdle();
                break;
            }
            case 15:
                if (count >= 12) break;
                action = "open";
                Open({songs[below(songs.size())], songs[below(songs.size())]});
                break;
            case 16:
                switch (below(4)) {
                    case 0:
                        action = "save as";
                        AnswerDialog({playlist});
                        Command(MainWindow::kCommandSaveAs);
                        break;
                    case 1:
                        if (!std::filesystem::exists(playlist) || count >= 12) break;
                        action = "open the list";
                        Open({playlist});
                        break;
                    case 2:
                        action = "stop sound";
                        Command(MainWindow::kCommandStopSound);
                        break;
                    default:
                        action = "start sound";
                        Command(MainWindow::kCommandStartSound);
                        break;
                }
                break;
        }
        if (action.empty()) continue;
        done.push_back(action);
        ExpectRowsMirrorEntries();
        int rowDecks = 0;
        for (SongEntry* entry : list->Rows()) {
            if (entry->deck != nullptr) {
                ++rowDecks;
                EXPECT_TRUE(player.HasDeck(entry->deck)) << entry->title << " holds a gone deck";
            }
        }
        // A deck no row holds would play on where nothing can reach it.
        EXPECT_EQ(player.DeckCount(), rowDecks) << "after " << action;
    }
    if (HasFailure()) {
        std::string trail;
        for (const std::string& action : done) trail += action + "; ";
        ADD_FAILURE() << "seed " << seed << ", after: " << trail;
    }
    EXPECT_TRUE(Warnings().empty());
}

}  // namespace
