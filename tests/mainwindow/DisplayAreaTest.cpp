// The main window's display area and the deck windows in the live player: the
// mix being heard drawn in the display area, every deck's displays repainted
// with it, and a deck window closed in the middle of a hand-over.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/SignalTrace.h"
#include "engine/AudioPlayer.h"
#include "engine/DeckWindow.h"
#include "engine/PartnerFileReader.h"
#include "mainwindow/MainWindow.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/sound/WaveOut.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/ProgramStart.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "threads/Locker.h"
#include "toolkit/DrawingArea.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

class DisplayAreaTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::StartProgramIn(folder, {.manualSound = true, .resources = false});
        window = &OpenMainWindow(SW_SHOW);
        // The analysis is not needed: unanalysed songs hand over all the same.
        window->titlesList->HoldWorker(true);
    }
    void TearDown() override { testing_support::EndProgram(); }

    // A click song in the titles list.
    SongEntry* AddSong(const std::string& name, double bpm, double frequency, double seconds) {
        fixtures::ClickSound click;
        click.frequency = frequency;
        click.amplitude = 0.5;
        click.milliseconds = 150;
        TitlesList& list = *window->titlesList;
        const int row = list.AddFile(
            fixtures::WriteWav(folder.File(name), fixtures::ClickTrack(bpm, seconds, click)));
        return list.EntryAt(row);
    }
    std::vector<SongEntry*> Rows() const {
        std::vector<SongEntry*> rows;
        for (int row = 0; row < window->titlesList->Count(); ++row) {
            rows.push_back(window->titlesList->EntryAt(row));
        }
        return rows;
    }
    // Plays one buffer: the device finishes it, the output thread renders the
    // next one, and the windows handle what the render posted.
    bool PlayBuffer() { return testing_support::PlayBuffer(driver, *window->audioPlayer, played); }
    // Plays until both songs sound, the first one's fade under way.
    bool PlayIntoTheHandOver(SongEntry* cur, SongEntry* nxt) {
        for (int buffer = 0; buffer < 600; ++buffer) {
            if (!PlayBuffer()) return false;
            if (nxt->deck != nullptr && !nxt->deck->IsWaiting() && cur->deck != nullptr &&
                cur->deck->Volume() < 80) {
                return true;
            }
        }
        return false;
    }
    // Pixels of the colour in a box of the window's client area (the menu
    // bar lies above it on the window's surface).
    int CountIn(HWND hwnd, RECT box, COLORREF colour) {
        const Framebuffer* shown = driver.Shown(hwnd);
        const RECT rect = HeadlessDriver::WindowRect(hwnd);
        const int below = (rect.bottom - rect.top) - HeadlessDriver::ClientRect(hwnd).bottom;
        int count = 0;
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; ++x) {
                count += ColorFromPixel(shown->At(x, y + below)) == colour;
            }
        }
        return count;
    }
    // Plays on in steps of 10 ms (less than a buffer) until a paint of the
    // display area shows a click being heard.
    bool PaintWhileAClickSounds() {
        const RECT info = window->infoArea->GetRect();
        const RECT signal{info.left, info.top, info.right, (info.top + info.bottom) / 2};
        for (int step = 0; step < 60; ++step) {
            window->RefreshDrawingAreas();
            if (CountIn(window->hwnd, signal, display_colours::kTrace) > 100) return true;
            DWORD got = 0;
            if (PlayWaveOutFrames(window->audioPlayer->Device(), 441, nullptr, &got) !=
                MMSYSERR_NOERROR) {
                return false;
            }
        }
        return false;
    }
    // The display switches, as the options dialog sets them: under the
    // player's lock, which the render holds while it reads them.
    void SetMainDisplay(int signal, int analyzer) {
        ScopedLock hold(*window->audioPlayer, "DisplayAreaTest", __LINE__);
        window->options.mainShowSignal = signal;
        window->options.mainShowAnalyzer = analyzer;
    }
    // Every entry's deck is one the player has, no two entries share one, and
    // every deck of the player is an entry's.
    bool ListConsistent() {
        std::vector<PartnerFileReader*> seen;
        for (SongEntry* entry : Rows()) {
            if (entry->deck == nullptr) continue;
            if (!window->audioPlayer->HasDeck(entry->deck)) return false;
            if (std::find(seen.begin(), seen.end(), entry->deck) != seen.end()) return false;
            seen.push_back(entry->deck);
        }
        return static_cast<int>(seen.size()) == window->audioPlayer->DeckCount();
    }

    TempDir folder;
    HeadlessDriver driver;
    MainWindow* window = nullptr;
    int played = 0;
};

}  // namespace

TEST_F(DisplayAreaTest, TheDisplayAreaShowsTheMixHeardAndItsPaintRepaintsEveryDeck) {
    SongEntry* song = AddSong("one.wav", 120, 700, 20);
    PartnerFileReader* deck = window->PreloadOrPlay(song, true, Rows());
    ASSERT_NE(deck, nullptr);
    const RECT info = window->infoArea->GetRect();
    const int half = (info.bottom - info.top) / 2;
    const RECT signal{info.left, info.top, info.right, info.top + half};
    const RECT analyzer{info.left, info.top + half, info.right, info.bottom};
    const RECT deckInfo = deck->Window().infoArea->GetRect();
    const RECT deckBody{deckInfo.left, deckInfo.top + 20, deckInfo.right, deckInfo.bottom};

    // Into the song, to a moment when a click sounds.
    for (int buffer = 0; buffer < 12; ++buffer) ASSERT_TRUE(PlayBuffer());
    deck->RefreshDrawingAreas();
    const std::vector<std::uint32_t> deckBefore = driver.Shown(deck->hwnd)->pixels;
    const int midline = signal.top + half / 2;
    ASSERT_TRUE(PaintWhileAClickSounds());
    // The mix: a trace about the midline above, the analyzer's bars below.
    EXPECT_GT(CountIn(window->hwnd, signal, display_colours::kTrace), 100);
    EXPECT_EQ(CountIn(window->hwnd, {signal.left, midline, signal.right, midline + 1},
                      display_colours::kMidline),
              signal.right - signal.left);
    EXPECT_GT(CountIn(window->hwnd, analyzer, display_colours::kZones[0]), 20);
    // The deck was asked for nothing; the main window's paint repainted it.
    EXPECT_NE(driver.Shown(deck->hwnd)->pixels, deckBefore);
    EXPECT_GT(CountIn(deck->hwnd, deckBody, display_colours::kTrace), 100);

    // Without the mix's signal the upper half stays black; without its
    // analyzer the lower half does.
    SetMainDisplay(0, 1);
    window->RefreshDrawingAreas();
    EXPECT_EQ(CountIn(window->hwnd, signal, display_colours::kBackground),
              (signal.right - signal.left) * (signal.bottom - signal.top));
    SetMainDisplay(1, 0);
    window->RefreshDrawingAreas();
    EXPECT_EQ(CountIn(window->hwnd, analyzer, display_colours::kBackground),
              (analyzer.right - analyzer.left) * (analyzer.bottom - analyzer.top));
}

// The analyzer's peak marks fall a little at each paint; once the output
// stops nothing paints again, so the marks of the last sound must go with it.
TEST_F(DisplayAreaTest, WhenTheOutputStopsTheAnalyzerKeepsNoPeakMarks) {
    SongEntry* song = AddSong("one.wav", 120, 700, 20);
    PartnerFileReader* deck = window->PreloadOrPlay(song, true, Rows());
    ASSERT_NE(deck, nullptr);
    const RECT info = window->infoArea->GetRect();
    // Above the marks of silence, which lie on the bars' baseline.
    const RECT analyzer{info.left, (info.top + info.bottom) / 2, info.right, info.bottom - 4};
    for (int buffer = 0; buffer < 12; ++buffer) ASSERT_TRUE(PlayBuffer());
    ASSERT_TRUE(PaintWhileAClickSounds());
    ASSERT_GT(CountIn(window->hwnd, analyzer, display_colours::kPeak), 0);

    window->audioPlayer->RemoveDeck(deck);
    song->deck = nullptr;
    ASSERT_FALSE(window->audioPlayer->IsPlaying());
    driver.RunUntilIdle();
    window->RefreshDrawingAreas();
    EXPECT_EQ(CountIn(window->hwnd, analyzer, display_colours::kPeak), 0);
}

TEST_F(DisplayAreaTest, ClosingADeckWindowRemovesThatDeckOnly) {
    struct Case {
        const char* which;
        bool closeCurrent;
        bool duringTheHandOver;
    };
    const Case cases[] = {
        {"the song that ends, during the hand-over", true, true},
        {"the song that comes in, during the hand-over", false, true},
        {"the song that plays, before its hand-over", true, false},
        {"the song that waits to come in", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        std::vector<int> all;
        for (int row = 0; row < window->titlesList->Count(); ++row) all.push_back(row);
        window->titlesList->DeleteEntries(all);
        played = 0;
        // Long enough that the hand-over begins well into the first song.
        AddSong("a.wav", 120, 700, 40);
        AddSong("b.wav", 125, 1500, 40);
        AddSong("c.wav", 130, 3000, 40);
        const std::vector<SongEntry*> rows = Rows();
        ASSERT_EQ(rows.size(), 3u);
        SongEntry* cur = rows[0];
        SongEntry* nxt = rows[1];
        ASSERT_NE(window->PreloadOrPlay(cur, true, rows), nullptr);
        if (c.duringTheHandOver) {
            ASSERT_TRUE(PlayIntoTheHandOver(cur, nxt));
            if (c.closeCurrent) {
                ASSERT_TRUE(PaintWhileAClickSounds());
                EXPECT_TRUE(driver.SaveScreenshot(
                    cur->deck->hwnd, testing_support::ScreenshotPath("deck-during-a-hand-over")));
                EXPECT_TRUE(testing_support::SaveDesktop(
                    driver, {window->hwnd, cur->deck->hwnd, nxt->deck->hwnd},
                    testing_support::ScreenshotPath("hand-over-beside-the-main-window")));
            }
        } else {
            // Got ready: the next song waits with its hand-over planned.
            for (int buffer = 0; buffer < 400 && nxt->deck == nullptr; ++buffer) {
                ASSERT_TRUE(PlayBuffer());
            }
            ASSERT_NE(nxt->deck, nullptr);
            ASSERT_TRUE(nxt->deck->IsWaiting());
        }
        SongEntry* closed = c.closeCurrent ? cur : nxt;
        SongEntry* stays = c.closeCurrent ? nxt : cur;
        PartnerFileReader* survivor = stays->deck;
        const HWND handle = closed->deck->hwnd;
        driver.RequestClose(handle);
        driver.RunUntilIdle();

        EXPECT_FALSE(IsWindow(handle));
        EXPECT_EQ(closed->deck, nullptr);
        ASSERT_EQ(stays->deck, survivor);
        EXPECT_TRUE(ListConsistent());
        // Nothing is left that would start the closed song's deck (a deck made
        // since, for the song after it, may lie at its address).
        for (const DeckEvent& event : survivor->Events()) {
            if (event.kind != EventStartPartner) continue;
            ASSERT_TRUE(window->audioPlayer->HasDeck(event.partner));
            EXPECT_NE(event.partner->Entry(), closed);
        }
        // The other song plays on as it did (or waits, as it did: closing the
        // song before it does not start it).
        const bool waited = survivor->IsWaiting();
        EXPECT_EQ(waited, !c.duringTheHandOver && c.closeCurrent);
        const int position = survivor->Position();
        for (int buffer = 0; buffer < 5; ++buffer) ASSERT_TRUE(PlayBuffer());
        EXPECT_EQ(survivor->IsWaiting(), waited);
        if (!waited) {
            EXPECT_GT(survivor->Position(), position);
        }
        EXPECT_TRUE(ListConsistent());
        // Nothing was shown to the user.
        EXPECT_TRUE(driver.MessageBoxes().empty());
        for (SongEntry* entry : Rows()) {
            if (entry->deck != nullptr) window->audioPlayer->RemoveDeck(entry->deck);
            entry->deck = nullptr;
        }
        driver.RunUntilIdle();
    }
}
