// Bars, phrases and the start of the music through the song's analysis, on
// generated songs whose bars and phrases are known.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "support/AnalysisHarness.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

AnalysisEntry Analyse(TempDir& dir, const std::string& name, const fixtures::Pcm& pcm) {
    AnalysisEntry entry;
    entry.filename = fixtures::WriteWav(dir.File(name + ".wav"), pcm);
    AnalysisEntryHost host(entry);
    EXPECT_EQ(AnalyseSong(entry, host), 1);
    return entry;
}

std::vector<double> Milliseconds(const std::vector<std::int64_t>& frames, int rate) {
    std::vector<double> out;
    for (std::int64_t frame : frames) out.push_back(frame * 1000.0 / rate);
    return out;
}

// How many of the true times have a found time within the tolerance, and how
// many found times between the first true time and the last beat have none
// (the beats may run on into a quiet lead or past the last bar, and their
// bars with them: that is not wrong).
struct Matches {
    int hit = 0;
    int spare = 0;
};
Matches Match(const std::vector<int>& found, const std::vector<double>& truth, double tolerance,
              double lastBeat) {
    Matches m;
    for (double t : truth) {
        const bool any = std::any_of(found.begin(), found.end(),
                                     [&](int f) { return std::abs(f - t) <= tolerance; });
        m.hit += any ? 1 : 0;
    }
    for (int f : found) {
        if (f < truth.front() - tolerance || f > lastBeat + tolerance) continue;
        const bool any = std::any_of(truth.begin(), truth.end(),
                                     [&](double t) { return std::abs(f - t) <= tolerance; });
        m.spare += any ? 0 : 1;
    }
    return m;
}

double LastBeat(const fixtures::BarsSong& song) {
    return song.pcm.beats.back() * 1000.0 / song.pcm.rate;
}

struct BarsCase {
    const char* name;
    double bpm;
    int bars;
    double quietSeconds;
};

const BarsCase kSongs[] = {
    {"bars-120", 120.0, 48, 0.0},
    {"bars-97-quiet-intro", 97.0, 48, 8.0},
    {"bars-140-quiet-intro", 140.0, 64, 8.0},
};

struct MetreCase {
    const char* name;
    double bpm;
    int beatsPerBar;
};

// Three to the bar stands out of a count in four only where the song's bars
// are of three; four stays four. At these tempos the beat tracker takes the
// song's own beat (these songs in three at 100 BPM it takes at twice the beat,
// at 150 at the bar's rate).
const MetreCase kMetres[] = {
    {"three-110", 110.0, 3},
    {"three-132", 132.0, 3},
    {"three-144", 144.0, 3},
    {"four-132", 132.0, 4},
};

// The beats of these songs are found within a few milliseconds of their kicks.
constexpr double kTolerance = 20.0;

TEST(SongBars, DownbeatsAreTheFirstBeatOfEveryBar) {
    TempDir dir;
    for (const BarsCase& c : kSongs) {
        const fixtures::BarsSong song = fixtures::MakeBarsSong(c.bpm, c.bars, c.quietSeconds, 5);
        const AnalysisEntry entry = Analyse(dir, c.name, song.pcm);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << c.name;
        EXPECT_EQ(entry.beatsPerBar, 4) << c.name;
        const std::vector<double> truth = Milliseconds(song.downbeats, song.pcm.rate);
        const Matches m = Match(entry.downbeats, truth, kTolerance, LastBeat(song));
        EXPECT_EQ(m.hit, static_cast<int>(truth.size())) << c.name;
        EXPECT_EQ(m.spare, 0) << c.name;
        // Downbeats are beats of the song, so the planner finds them among them.
        for (int d : entry.downbeats) {
            EXPECT_TRUE(std::binary_search(entry.beats.begin(), entry.beats.end(), d)) << c.name;
        }
    }
}

TEST(SongBars, SongsInThreeAreCountedInThree) {
    TempDir dir;
    for (const MetreCase& c : kMetres) {
        const fixtures::BarsSong song =
            fixtures::MakeBarsSong(c.bpm, 48, 0.0, 11, 44100, 2, c.beatsPerBar);
        const AnalysisEntry entry = Analyse(dir, c.name, song.pcm);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << c.name;
        EXPECT_EQ(entry.beatsPerBar, c.beatsPerBar) << c.name;
        const std::vector<double> truth = Milliseconds(song.downbeats, song.pcm.rate);
        const Matches m = Match(entry.downbeats, truth, kTolerance, LastBeat(song));
        EXPECT_EQ(m.hit, static_cast<int>(truth.size())) << c.name;
        EXPECT_EQ(m.spare, 0) << c.name;
    }
}

// The snare's place against the bar the harmony and the kick give. A snare on
// 2 and 4 holds the bar where some chords arrive a beat early (every other
// bar's, as in a turnaround); where every chord comes early it does not, since
// a back beat that strong moves the bar of songs whose snare sits on 1 and 3.
struct DrumCase {
    const char* name;
    fixtures::BarPattern pattern;
};
const DrumCase kDrums[] = {
    {"early-chords", {.earlyChordEvery = 2}},
    {"snare-on-one-and-three", {.snareOnTwoAndFour = false, .kickOnTwoAndFour = 0.3}},
};

TEST(SongBars, TheSnaresPlaceDoesNotMoveTheBarOfHarmonyAndKick) {
    TempDir dir;
    for (const DrumCase& c : kDrums) {
        for (const double bpm : {100.0, 120.0}) {
            const fixtures::BarsSong song = fixtures::MakeDrumSong(c.pattern, bpm, 32, 7);
            const std::string name = c.name + std::to_string(static_cast<int>(bpm));
            const AnalysisEntry entry = Analyse(dir, name, song.pcm);
            ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << name;
            EXPECT_EQ(entry.beatsPerBar, 4) << name;
            const std::vector<double> truth = Milliseconds(song.downbeats, song.pcm.rate);
            const Matches m = Match(entry.downbeats, truth, kTolerance, LastBeat(song));
            EXPECT_GE(m.hit, static_cast<int>(truth.size()) - 1) << name;
            EXPECT_EQ(m.spare, 0) << name;
        }
    }
}

TEST(SongBars, PhrasesStartWhereTheTextureChanges) {
    TempDir dir;
    for (const BarsCase& c : kSongs) {
        const fixtures::BarsSong song = fixtures::MakeBarsSong(c.bpm, c.bars, c.quietSeconds, 9);
        const AnalysisEntry entry = Analyse(dir, c.name, song.pcm);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << c.name;
        EXPECT_EQ(entry.phraseBars, 16) << c.name;
        const std::vector<double> truth = Milliseconds(song.phrases, song.pcm.rate);
        const Matches m = Match(entry.phrases, truth, kTolerance, LastBeat(song));
        EXPECT_EQ(m.hit, static_cast<int>(truth.size())) << c.name;
        EXPECT_EQ(m.spare, 0) << c.name;
        for (int p : entry.phrases) {
            EXPECT_TRUE(std::binary_search(entry.downbeats.begin(), entry.downbeats.end(), p))
                << c.name;
        }
    }
}

TEST(SongBars, TheMusicStartsAtTheFirstDownbeatAfterAQuietLead) {
    TempDir dir;
    for (const BarsCase& c : kSongs) {
        const fixtures::BarsSong song = fixtures::MakeBarsSong(c.bpm, c.bars, c.quietSeconds, 3);
        const AnalysisEntry entry = Analyse(dir, c.name, song.pcm);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << c.name;
        if (c.quietSeconds == 0.0) {
            // Loud from the first beat: the start point stays the user's.
            EXPECT_EQ(entry.musicStart, -1) << c.name;
        } else {
            EXPECT_NEAR(entry.musicStart, song.downbeats.front() * 1000.0 / song.pcm.rate,
                        kTolerance)
                << c.name;
        }
    }
}

TEST(SongBars, NoBarsWithoutBeats) {
    TempDir dir;
    const AnalysisEntry entry = Analyse(dir, "noise", fixtures::WhiteNoise(20.0, 0.3, 4));
    EXPECT_EQ(entry.tempolinkStatus, kStatusFailed);
    EXPECT_EQ(entry.beatsPerBar, 0);
    EXPECT_TRUE(entry.downbeats.empty());
    EXPECT_TRUE(entry.phrases.empty());
    EXPECT_EQ(entry.musicStart, -1);
}

}  // namespace
