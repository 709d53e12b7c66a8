// A song whose start point is the default enters a mix where its music starts,
// after a quiet lead the analysis found; a start point of the user's own, or a
// song loud from its start, keeps the start point.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "analysis/AnalysisWorker.h"
#include "playlist/MixPlanner.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/SongEntryHost.h"
#include "support/TempDir.h"

namespace {

class MusicStartTest : public testing::Test {
  protected:
    std::unique_ptr<SongEntry> Analysed(const std::string& name, const fixtures::BarsSong& song) {
        const std::string path = fixtures::WriteWav(dir.File(name), song.pcm);
        auto entry = std::make_unique<SongEntry>(nullptr, path, options);
        SongEntryHost host(*entry);
        EXPECT_EQ(AnalyseSong(*entry, host), 1);
        EXPECT_EQ(entry->tempolinkStatus, SongEntry::StatusOk);
        return entry;
    }
    static double Ms(std::int64_t frame) { return frame * 1000.0 / 44100; }

    TempDir dir;
    Options options;
};

TEST_F(MusicStartTest, AQuietEightSecondIntroIsSkippedToTheFirstDownbeat) {
    const fixtures::BarsSong song = fixtures::MakeBarsSong(118.0, 40, 8.0, 31);
    const auto entry = Analysed("intro.wav", song);
    ASSERT_EQ(entry->startAt, options.defaultStartAt);
    const double firstBar = Ms(song.downbeats.front());
    EXPECT_NEAR(entry->PlannedStart(), firstBar, 20.0);
    EXPECT_NEAR(MixInput::Of(*entry).startAt, firstBar, 20.0);

    // Mixed into from another song, the next song enters on its first bar.
    const fixtures::BarsSong other = fixtures::MakeBarsSong(120.0, 40, 0.0, 32);
    const auto cur = Analysed("cur.wav", other);
    const MixPlan plan = ComputeMixPlan(MixInput::Of(*cur), MixInput::Of(*entry));
    ASSERT_EQ(plan.aligned, 1);
    EXPECT_NEAR(plan.nextStart, firstBar, 20.0);

    // A start point of the user's own stands, even the default one.
    entry->startAtSet = 1;
    EXPECT_EQ(entry->PlannedStart(), options.defaultStartAt);
    EXPECT_EQ(MixInput::Of(*entry).startAt, options.defaultStartAt);
}

// A lead with one loud bar (a hit, a fill) is still a lead: a mix entering at
// that bar would fade the song before into the quiet bars after it.
TEST_F(MusicStartTest, OneLoudBarInAQuietLeadIsNotWhereTheMusicStarts) {
    const fixtures::BarsSong song =
        fixtures::WithQuietLead(fixtures::MakeBarsSong(120.0, 40, 0.0, 34), 4, 1);
    const auto entry = Analysed("hit.wav", song);
    EXPECT_NEAR(entry->PlannedStart(), Ms(song.downbeats[4]), 20.0);
}

TEST_F(MusicStartTest, ASongLoudFromItsStartKeepsTheStartPoint) {
    const auto entry = Analysed("loud.wav", fixtures::MakeBarsSong(118.0, 40, 0.0, 33));
    EXPECT_EQ(entry->musicStart, -1);
    EXPECT_EQ(entry->PlannedStart(), options.defaultStartAt);
}

TEST(PlannedStart, TheMusicStartReplacesOnlyADefaultStartPointInsideTheLead) {
    struct Case {
        const char* name;
        int status, startAt, startAtSet, musicStart, expected;
    };
    const Case cases[] = {
        {"after a quiet lead", SongEntry::StatusOk, 5000, 0, 8120, 8120},
        {"the user's start point", SongEntry::StatusOk, 5000, 1, 8120, 5000},
        {"loud from the start", SongEntry::StatusOk, 5000, 0, -1, 5000},
        {"music before the start point", SongEntry::StatusOk, 5000, 0, 2000, 5000},
        {"past the song's end", SongEntry::StatusOk, 5000, 0, 70000, 5000},
        {"not analysed", SongEntry::StatusNone, 5000, 0, 8120, 5000},
        {"analysis failed", SongEntry::StatusFailed, 5000, 0, 8120, 5000},
    };
    TempDir dir;
    const std::string path =
        fixtures::WriteWav(dir.File("tone.wav"), fixtures::Tone(440.0, 60.0, 0.5, 22050, 1));
    Options options;
    SongEntry entry(nullptr, path, options);
    for (const Case& c : cases) {
        entry.tempolinkStatus = c.status;
        entry.startAt = c.startAt;
        entry.startAtSet = c.startAtSet;
        entry.musicStart = c.musicStart;
        EXPECT_EQ(entry.PlannedStart(), c.expected) << c.name;
    }
}

}  // namespace
