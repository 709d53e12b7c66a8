// The deck window's information area as painted: the time texts, the signal
// and analyzer of what is heard, and the beat mark.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/SignalTrace.h"
#include "engine/AudioPlayer.h"
#include "engine/DeckWindow.h"
#include "engine/PartnerFileReader.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/FakePlayerHost.h"
#include "support/HeadlessDriver.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "toolkit/DrawingArea.h"
#include "toolkit/ScrollBar.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

constexpr int kRate = 44100;
constexpr int F = 4410;           // frames per buffer at 10 buffers a second
constexpr int kBeat = kRate / 2;  // 120 BPM

TEST(DeckTimes, ElapsedAndRemainingInMinutesSecondsAndTenths) {
    struct Case {
        const char* when;
        int shown;
        int length;
        const char* elapsed;
        const char* remaining;
    };
    const int song = 185 * kRate + kRate / 2;  // 3:05.5
    const Case cases[] = {
        {"at the start", 0, song, "  0.00.0", "-  3.05.5"},
        {"in the middle", 92 * kRate + 3 * kRate / 10, song, "  1.32.3", "-  1.33.2"},
        {"0.2 s before the end", song - kRate / 5, song, "  3.05.3", "-  0.00.2"},
        {"0.1 s before the end", song - kRate / 10, song, "  3.05.4", "-  0.00.0"},
        {"at the end", song, song, "  3.05.5", "-  0.00.0"},
        {"an hour and more", 4000 * kRate, 4100 * kRate, " 66.40.0", "-  1.40.0"},
        // A partner started part-way into a buffer stands before its song.
        {"before the start", -300, song, "  0.00.0", "-  3.05.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        char elapsed[32];
        char remaining[32];
        DeckWindow::TimeTexts(c.shown, c.length, kRate, elapsed, remaining);
        EXPECT_STREQ(elapsed, c.elapsed);
        EXPECT_STREQ(remaining, c.remaining);
    }
}

TEST(DeckBeatMark, RisesToTheTopOnTheBeatAndFallsToNothingHalfABeatAway) {
    struct Case {
        const char* where;
        int shown;
        int beat;  // ms; -1: no beats
        double bpm;
        int height;
    };
    const Case cases[] = {
        {"on the beat", 2 * kBeat, 1000, 120, 170},
        {"a quarter beat after", 2 * kBeat + kBeat / 4, 1000, 120, 85},
        {"a quarter beat before", 2 * kBeat - kBeat / 4, 1000, 120, 85},
        {"half way between", 2 * kBeat + kBeat / 2, 1000, 120, 0},
        {"no analysis", 2 * kBeat, -1, 0, 0},
        {"beats but no tempo", 2 * kBeat, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(DeckWindow::BeatMarkHeight(c.shown, kRate, c.beat, c.bpm, 170), c.height);
    }
}

// A deck playing a 120 BPM click song offline: each render is the buffer being
// heard, so that a paint shows the buffer rendered last.
class DeckPaintTest : public testing::Test {
  protected:
    void SetUp() override {
        player.StartOffline();
        options.SetDefaults();
        fixtures::ClickSound click;
        click.amplitude = 0.9;
        song = fixtures::ClickTrack(120, 10.0, click);
        entry = std::make_unique<SongEntry>(
            nullptr, fixtures::WriteWav(dir.File("Click Song.wav"), song), options);
        deck = player.AddDeck(entry.get(), entry->filename);
        entry->deck = deck;
        driver.RunUntilIdle();
    }
    void Analysed() {
        entry->tempolinkStatus = SongEntry::StatusOk;
        entry->bpm = 120;
        for (std::int64_t frame : song.beats)
            entry->beats.push_back(static_cast<int>(frame * 1000 / kRate));
    }
    // Plays the buffer that starts at the song frame and paints it. The deck
    // jumps a buffer before it: the display's history stamps the song frames
    // of a buffer by where its block of samples began, which may lie before a
    // jump.
    const Framebuffer& PaintAt(int frame) {
        deck->JumpTo(frame - F);
        if (deck->IsWaiting()) deck->Play();
        std::vector<std::int16_t> out(2 * F);
        player.RenderOffline(out.data());
        player.RenderOffline(out.data());
        deck->RefreshDrawingAreas();
        return *driver.Shown(deck->hwnd);
    }
    RECT Info() const { return deck->Window().infoArea->GetRect(); }
    static COLORREF At(const Framebuffer& shown, int x, int y) {
        return ColorFromPixel(shown.At(x, y));
    }
    // The rows of the beat mark's column that are red.
    std::vector<int> MarkRows(const Framebuffer& shown) const {
        std::vector<int> rows;
        for (int y = 0; y < shown.height; ++y) {
            if (At(shown, Info().right - 3, y) == DeckWindow::kBeatColour) rows.push_back(y);
        }
        return rows;
    }
    int CountIn(const Framebuffer& shown, RECT box, COLORREF colour) const {
        int count = 0;
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; ++x) count += At(shown, x, y) == colour;
        }
        return count;
    }

    HeadlessDriver driver;
    TempDir dir;
    Options options;
    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
    fixtures::Pcm song;
    std::unique_ptr<SongEntry> entry;
    PartnerFileReader* deck = nullptr;
};

}  // namespace

TEST_F(DeckPaintTest, AtRestTheAreaIsBlackWithItsTimesAndNothingElse) {
    deck->RefreshDrawingAreas();
    const Framebuffer& shown = *driver.Shown(deck->hwnd);
    const RECT info = Info();
    EXPECT_EQ(info.left, 10);
    EXPECT_EQ(info.top, 40);
    EXPECT_EQ(info.right, 250);
    EXPECT_EQ(info.bottom, 210);
    // Green text in the top 20 rows, both halves; black below, no trace, no
    // mark (nothing was heard).
    const int middle = (info.left + info.right) / 2;
    EXPECT_GT(CountIn(shown, {info.left, info.top, middle, info.top + 20}, DeckWindow::kTimeColour),
              20);
    EXPECT_GT(
        CountIn(shown, {middle, info.top, info.right, info.top + 20}, DeckWindow::kTimeColour), 20);
    EXPECT_EQ(CountIn(shown, {info.left, info.top + 20, info.right, info.bottom},
                      display_colours::kBackground),
              (info.right - info.left) * (info.bottom - info.top - 20) -
                  CountIn(shown, {info.left, info.top + 20, info.right, info.bottom},
                          display_colours::kPeak));
    EXPECT_TRUE(MarkRows(shown).empty());
    EXPECT_TRUE(driver.SaveScreenshot(deck->hwnd, testing_support::ScreenshotPath("deck-at-rest")));
}

TEST_F(DeckPaintTest, TheBeatMarkFollowsTheClicksAsTheyAreHeard) {
    Analysed();
    const RECT info = Info();
    const int height = info.bottom - info.top;
    // On the fourth click: the mark at the top of the area.
    const Framebuffer& onBeat = PaintAt(4 * kBeat);
    EXPECT_TRUE(
        driver.SaveScreenshot(deck->hwnd, testing_support::ScreenshotPath("deck-on-a-beat")));
    EXPECT_EQ(MarkRows(onBeat),
              (std::vector<int>{info.top, info.top + 1, info.top + 2, info.top + 3, info.top + 4}));
    // The click is heard at the start of the buffer: the trace's first
    // columns stand out, and the analyzer shows the click's bands.
    const int traceTop = info.top + 20;
    const int traceBottom = traceTop + (info.bottom - traceTop) / 2;
    EXPECT_GT(CountIn(onBeat, {info.left, traceTop, info.left + 20, traceBottom},
                      display_colours::kTrace),
              200);
    EXPECT_GT(CountIn(onBeat, {info.left, traceBottom, info.right, info.bottom},
                      display_colours::kZones[0]),
              20);

    // A quarter beat on, half way up; half a beat on, nothing.
    const Framebuffer& later = PaintAt(4 * kBeat + kBeat / 4);
    const std::vector<int> rows = MarkRows(later);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.back() + 1, info.bottom - (height / 2 - 5));
    EXPECT_TRUE(MarkRows(PaintAt(4 * kBeat + kBeat / 2)).empty());
    // Near nothing: a sliver at the bottom.
    const std::vector<int> low = MarkRows(PaintAt(4 * kBeat + kBeat / 2 - 220));
    ASSERT_FALSE(low.empty());
    EXPECT_EQ(low.back(), info.bottom - 1);
    EXPECT_LT(low.size(), 5u);

    // The song is not analysed (or is being analysed): no mark at all.
    entry->tempolinkStatus = SongEntry::StatusAnalysing;
    EXPECT_TRUE(MarkRows(PaintAt(4 * kBeat)).empty());
    entry->tempolinkStatus = SongEntry::StatusNone;
    entry->beats.clear();
    entry->bpm = 0;
    EXPECT_TRUE(MarkRows(PaintAt(4 * kBeat)).empty());
}

TEST_F(DeckPaintTest, TheDisplaysFollowTheirOptionsAndTheTimesWhereTheSongIsHeard) {
    Analysed();
    // Played from 0:06.5 on (the shown frame is that of the heard buffer).
    const Framebuffer& shown = PaintAt(kRate * 65 / 10 + 100);
    const RECT info = Info();
    const int traceTop = info.top + 20;
    const int traceBottom = traceTop + (info.bottom - traceTop) / 2;
    const int midline = traceTop + (traceBottom - traceTop) / 2;
    EXPECT_EQ(At(shown, info.left + 100, midline), display_colours::kMidline);
    const std::vector<std::uint32_t> before = shown.pixels;

    // Without the signal and the analyzer only the texts and the mark remain.
    host.deckShowsSignal = false;
    host.deckShowsAnalyzer = false;
    const Framebuffer& bare = PaintAt(kRate * 65 / 10 + 100);
    EXPECT_NE(bare.pixels, before);
    EXPECT_EQ(CountIn(bare, {info.left, traceTop, info.right - 5, info.bottom},
                      display_colours::kBackground),
              (info.right - 5 - info.left) * (info.bottom - traceTop));
}

TEST_F(DeckPaintTest, ThePositionBarFollowsPlaybackInTenths) {
    PaintAt(kRate * 53 / 10);
    EXPECT_EQ(deck->Window().positionBar->GetPos(), 53);
    int low = 0;
    int high = 0;
    deck->Window().positionBar->GetRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100 + 100);  // ten seconds and a page
}
