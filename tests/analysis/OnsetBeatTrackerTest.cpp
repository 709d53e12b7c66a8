// The whole-song stage through the song's analysis: tempos fitted to the beats,
// beats on the attacks of several click and drum sounds, a swing's beats rather
// than its off-beats (and no faint note taken for one), material without a
// steady beat left failed, the same result on every run, a stop that does not
// wait for the tracking, beats on sharp onsets rather than on notes scattered
// around the off-beats, a drifting tempo followed, a section at another tempo
// followed there and back, the tempo fitted on one side of a gap that moves
// the phase, and accents a beat and a half apart kept on their beat.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "analysis/OnsetBeatTracker.h"
#include "sources/OpenSongReader.h"
#include "sources/SmartCachingFile.h"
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

// The distance of each true onset (ms) to the nearest beat.
std::vector<double> OnsetErrors(const AnalysisEntry& entry, const fixtures::Pcm& pcm) {
    std::vector<double> errors;
    for (std::int64_t frame : pcm.beats) {
        const double ms = frame * 1000.0 / pcm.rate;
        double nearest = 1e9;
        for (int beat : entry.beats) nearest = std::min(nearest, std::abs(beat - ms));
        errors.push_back(nearest);
    }
    std::sort(errors.begin(), errors.end());
    return errors;
}

// Locked at bpm (within 0.1 %), nine onsets in ten within 5 ms of a beat, and
// no more beats than onsets.
void ExpectLockedOnTheOnsets(const AnalysisEntry& entry, const fixtures::Pcm& pcm, double bpm,
                             const std::string& label) {
    SCOPED_TRACE(label);
    ASSERT_EQ(entry.tempolinkStatus, kStatusOk);
    EXPECT_NEAR(entry.bpm, bpm, bpm * 0.001);
    const std::vector<double> errors = OnsetErrors(entry, pcm);
    EXPECT_LE(errors[errors.size() * 9 / 10], 5.0);
    EXPECT_LE(entry.beats.size(), pcm.beats.size());
}

struct SteadyCase {
    const char* name;
    double bpm;
    fixtures::Pcm pcm;
};

std::vector<SteadyCase> SteadySongs() {
    const fixtures::ClickSound bright{3000.0, 8.0, 0.8};
    const fixtures::ClickSound dull{400.0, 60.0, 0.8};
    const fixtures::ClickSound low{90.0, 45.0, 0.9};
    return {
        {"clicks-120", 120.0, fixtures::ClickTrack(120.0, 40.0, {}, 44100, 2, 0.25)},
        {"bright-128", 128.0, fixtures::ClickTrack(128.0, 40.0, bright, 44100, 2, 0.1)},
        {"bright-174", 174.0, fixtures::ClickTrack(174.0, 40.0, bright, 44100, 2, 0.3)},
        {"dull-125", 125.0, fixtures::ClickTrack(125.0, 40.0, dull, 44100, 2, 0.2)},
        {"dull-87", 87.0, fixtures::ClickTrack(87.0, 40.0, dull, 44100, 2, 0.05)},
        {"low-100", 100.0, fixtures::ClickTrack(100.0, 40.0, low, 44100, 2, 0.15)},
        {"drums-70", 70.0, fixtures::DrumPattern(70.0, 40.0, 13)},
        {"drums-124", 124.0, fixtures::DrumPattern(124.0, 40.0, 7)},
        {"drums-140", 140.0, fixtures::DrumPattern(140.0, 40.0, 11)},
    };
}

TEST(WholeSongStage, TempoFittedWithinATenthOfAPercent) {
    TempDir dir;
    for (const SteadyCase& song : SteadySongs()) {
        const AnalysisEntry entry = Analyse(dir, song.name, song.pcm);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << song.name;
        EXPECT_NEAR(entry.bpm, song.bpm, song.bpm * 0.001) << song.name;
        EXPECT_NE(entry.analysisStage, kStageNone) << song.name;
        EXPECT_GT(entry.confidence, 0.5) << song.name;
        EXPECT_GE(entry.coverage, 95) << song.name;
    }
}

// A kick on every beat and a quieter hat on every off-beat, at a tempo that
// changes with time (beats per minute at each second).
template <typename Tempo>
fixtures::Pcm KickAndHat(double seconds, Tempo bpmAt) {
    const fixtures::ClickSound kick{60.0, 150.0, 0.7};
    const fixtures::ClickSound hat{6000.0, 40.0, 0.3};
    const fixtures::Pcm oneKick = fixtures::ClickTrack(1.0, 0.3, kick, 44100, 2, 0.0);
    const fixtures::Pcm oneHat = fixtures::ClickTrack(1.0, 0.3, hat, 44100, 2, 0.0);
    fixtures::Pcm pcm = fixtures::WhiteNoise(seconds + 1.0, 0.05, 5);
    // Mixing in adds the click's own beat: the kicks are the beats.
    std::vector<std::int64_t> beats;
    for (double t = 0.25; t < seconds;) {
        const double bpm = bpmAt(t);
        beats.push_back(std::lround(t * 44100));
        fixtures::MixInto(pcm, oneKick, 1.0, beats.back());
        fixtures::MixInto(pcm, oneHat, 1.0, std::lround((t + 30.0 / bpm) * 44100));
        t += 60.0 / bpm;
    }
    pcm.beats = beats;
    return pcm;
}

// A kick on every beat and a hat on every off-beat while the tempo drifts by
// 2 to 4 % over a minute (a band playing without a click): the path follows
// the drift, each beat on its kick. (Tempos whose double lies beyond the
// tempos tracked.)
TEST(WholeSongStage, BeatsFollowATempoThatDrifts) {
    const double seconds = 60.0;
    const struct {
        double from;
        double to;
    } cases[] = {{128.0, 130.6}, {140.0, 137.2}, {150.0, 156.0}};
    TempDir dir;
    for (const auto& c : cases) {
        const fixtures::Pcm pcm =
            KickAndHat(seconds, [&](double t) { return c.from + (c.to - c.from) * t / seconds; });
        const AnalysisEntry entry = Analyse(dir, "drift", pcm);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << c.from;
        EXPECT_GT(entry.bpm, std::min(c.from, c.to)) << c.from;
        EXPECT_LT(entry.bpm, std::max(c.from, c.to)) << c.from;
        const std::vector<double> errors = OnsetErrors(entry, pcm);
        EXPECT_LE(errors[errors.size() * 9 / 10], 5.0) << c.from;
        EXPECT_LE(errors.back(), 10.0) << c.from;
        EXPECT_LE(entry.beats.size(), pcm.beats.size()) << c.from;
    }
}

// Nine in ten of the true onsets between two times (s) within 5 ms of a beat.
void ExpectOnTheOnsetsBetween(const AnalysisEntry& entry, const fixtures::Pcm& pcm, double from,
                              double to, const std::string& label) {
    SCOPED_TRACE(label);
    std::vector<double> errors;
    for (std::int64_t frame : pcm.beats) {
        const double ms = frame * 1000.0 / pcm.rate;
        if (ms < from * 1000.0 || ms >= to * 1000.0) continue;
        double nearest = 1e9;
        for (int beat : entry.beats) nearest = std::min(nearest, std::abs(beat - ms));
        errors.push_back(nearest);
    }
    ASSERT_FALSE(errors.empty());
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() * 9 / 10], 5.0) << from << " to " << to << " s";
}

// A song that goes to another tempo for a section of half a minute and more
// and comes back: the beats follow it there and back, and the song's tempo is
// the one it starts and ends at.
TEST(WholeSongStage, BeatsFollowASectionAtAnotherTempo) {
    const struct {
        double outer;
        double section;
        double from;  // the section, in seconds
        double to;
    } cases[] = {
        {120.0, 150.0, 40.0, 80.0}, {128.0, 104.0, 45.0, 85.0}, {140.0, 160.0, 50.0, 90.0}};
    TempDir dir;
    for (const auto& c : cases) {
        const double seconds = c.to + c.from;
        const fixtures::Pcm pcm = KickAndHat(
            seconds, [&](double t) { return t >= c.from && t < c.to ? c.section : c.outer; });
        const AnalysisEntry entry = Analyse(dir, "section", pcm);
        const std::string label = std::to_string(c.outer) + " -> " + std::to_string(c.section);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << label;
        EXPECT_NEAR(entry.bpm, c.outer, c.outer * 0.001) << label;
        ExpectOnTheOnsetsBetween(entry, pcm, 0.0, c.from, label + " before");
        ExpectOnTheOnsetsBetween(entry, pcm, c.from + 1.0, c.to, label + " in the section");
        ExpectOnTheOnsetsBetween(entry, pcm, c.to + 1.0, seconds, label + " after");
        EXPECT_LE(entry.beats.size(), pcm.beats.size()) << label;
    }
}

// A tempo that drifts a long way (a tenth and more over two minutes): the
// path follows it, beat for beat. Far from the middle tempo the beat's own
// period repeats less than 4/3 of it does over a kick and hat a half beat
// apart; taken for a section's tempo, that sent the path off the kicks.
TEST(WholeSongStage, BeatsFollowATempoThatDriftsFar) {
    const struct {
        double from;
        double to;
    } cases[] = {{120.0, 135.0}, {140.0, 124.0}, {150.0, 168.0}};
    const double seconds = 120.0;
    TempDir dir;
    for (const auto& c : cases) {
        const fixtures::Pcm pcm =
            KickAndHat(seconds, [&](double t) { return c.from + (c.to - c.from) * t / seconds; });
        const AnalysisEntry entry = Analyse(dir, "far", pcm);
        const std::string label = std::to_string(c.from) + " -> " + std::to_string(c.to);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << label;
        ExpectOnTheOnsetsBetween(entry, pcm, 0.0, seconds, label);
        EXPECT_LE(entry.beats.size(), pcm.beats.size()) << label;
    }
}

// A pattern, a silent gap that is no whole number of beats long, and the
// pattern again at the same tempo: counted across the gap, the second part's
// beats would lie a fraction of a beat off the line through the first's.
TEST(WholeSongStage, TempoFittedOnOneSideOfAGapThatMovesThePhase) {
    const struct {
        double bpm;
        double gapSeconds;
    } cases[] = {{128.0, 25.0}, {100.0, 10.9}, {140.0, 17.3}};
    TempDir dir;
    for (const auto& c : cases) {
        const fixtures::Pcm pcm =
            fixtures::Concatenate(fixtures::Concatenate(fixtures::DrumPattern(c.bpm, 15.0, 3),
                                                        fixtures::Silence(c.gapSeconds)),
                                  fixtures::DrumPattern(c.bpm, 20.0, 5));
        const AnalysisEntry entry = Analyse(dir, "gap", pcm);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << c.bpm;
        EXPECT_NEAR(entry.bpm, c.bpm, c.bpm * 0.001) << c.bpm;
    }
}

TEST(WholeSongStage, BeatsLieOnTheAttacksOfEveryClickSound) {
    TempDir dir;
    for (const SteadyCase& song : SteadySongs()) {
        const AnalysisEntry entry = Analyse(dir, song.name, song.pcm);
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << song.name;
        const std::vector<double> errors = OnsetErrors(entry, song.pcm);
        // Every onset has a beat; nearly all within 5 ms (beats are whole
        // milliseconds), none farther than 10 ms.
        EXPECT_LE(errors[errors.size() / 2], 3.0) << song.name;
        EXPECT_LE(errors[errors.size() * 9 / 10], 5.0) << song.name;
        EXPECT_LE(errors.back(), 10.0) << song.name;
        // And no beat between the onsets.
        EXPECT_LE(entry.beats.size(), song.pcm.beats.size()) << song.name;
    }
}

// Clicks on the beats and on swung off-beats, two thirds of the way to the
// next beat; beats lists only the beats.
fixtures::Pcm Swing(double bpm, const fixtures::ClickSound& beat,
                    const fixtures::ClickSound& offBeat) {
    const double first = 0.25;
    fixtures::Pcm pcm = fixtures::ClickTrack(bpm, 40.0, beat, 44100, 2, first);
    const std::vector<std::int64_t> beats = pcm.beats;
    const fixtures::Pcm off =
        fixtures::ClickTrack(bpm, 40.0, offBeat, 44100, 2, first + 60.0 / bpm * 2.0 / 3.0);
    fixtures::MixInto(pcm, off);
    pcm.beats = beats;
    return pcm;
}

TEST(WholeSongStage, SwungBeatsAreTheBeatsNotTheOffBeats) {
    const fixtures::ClickSound soft{400.0, 60.0, 0.3};
    const fixtures::ClickSound loud{2500.0, 20.0, 0.8};
    const struct {
        const char* name;
        double bpm;
        fixtures::Pcm pcm;
    } songs[] = {
        // The off-beats sound stronger than the beats: tracked on their own,
        // they would make the steadier, stronger row of onsets.
        {"loud-off-beats-120", 120.0, Swing(120.0, soft, loud)},
        {"loud-off-beats-135", 135.0, Swing(135.0, soft, loud)},
        // Beats stronger than the off-beats stay where they are.
        {"loud-beats-140", 140.0, Swing(140.0, loud, soft)},
    };
    TempDir dir;
    for (const auto& song : songs) {
        const AnalysisEntry entry = Analyse(dir, song.name, song.pcm);
        ExpectLockedOnTheOnsets(entry, song.pcm, song.bpm, song.name);
    }
}

TEST(WholeSongStage, NotesBetweenTheBeatsThatAreNoSwing) {
    // A bass drum with a bright attack on every beat and quieter notes after
    // it. Read as a swing's off-beats, the beats moved on by a third, onto
    // nothing.
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> notes;  // share of a beat, amplitude
    } patterns[] = {
        // Notes a sixth, a third and half a beat on, the one a third on the
        // loudest of them: the onsets between the beats are strongest a third
        // on, but stand out from none of their neighbours.
        {"busy", {{1.0 / 6.0, 0.3}, {1.0 / 3.0, 0.45}, {0.5, 0.3}}},
        // One faint note a third on (a ghost note, a shaker): it stands out
        // from everything between the beats, but it is no beat beside the
        // drum.
        {"ghost", {{1.0 / 3.0, 0.015}}},
    };
    const fixtures::ClickSound kick{90.0, 45.0, 0.9};
    const fixtures::ClickSound attack{3000.0, 8.0, 0.6};
    const double first = 0.25;
    TempDir dir;
    for (const auto& pattern : patterns) {
        for (const double bpm : {120.0, 132.0}) {
            fixtures::Pcm pcm = fixtures::ClickTrack(bpm, 40.0, kick, 44100, 2, first);
            const std::vector<std::int64_t> beats = pcm.beats;
            fixtures::MixInto(pcm, fixtures::ClickTrack(bpm, 40.0, attack, 44100, 2, first));
            for (const auto& [share, amplitude] : pattern.notes) {
                const fixtures::ClickSound note{1800.0, 25.0, amplitude};
                fixtures::MixInto(pcm, fixtures::ClickTrack(bpm, 40.0, note, 44100, 2,
                                                            first + share * 60.0 / bpm));
            }
            pcm.beats = beats;
            const AnalysisEntry entry = Analyse(dir, pattern.name, pcm);
            ExpectLockedOnTheOnsets(entry, pcm, bpm,
                                    std::string(pattern.name) + " " + std::to_string(bpm));
        }
    }
}

TEST(WholeSongStage, BeatsKeepToTheBeatThroughAStretchOfLoudOffBeats) {
    // Soft clicks on every beat of 40 s; from 14 s on, for a while, loud clicks
    // on the off-beats as well. The path may not leave the beat for them and
    // come back: the off-beats' onsets are stronger, but only for a while.
    const struct {
        double beatAmplitude;
        double offBeatSeconds;
    } cases[] = {{0.1, 12.0}, {0.2, 20.0}, {0.1, 20.0}};
    const fixtures::ClickSound loud{2500.0, 20.0, 0.8};
    const double bpm = 120.0;
    TempDir dir;
    for (const auto& c : cases) {
        const fixtures::ClickSound soft{400.0, 60.0, c.beatAmplitude};
        fixtures::Pcm pcm = fixtures::ClickTrack(bpm, 40.0, soft, 44100, 2, 0.25);
        const std::vector<std::int64_t> beats = pcm.beats;
        const fixtures::Pcm off = fixtures::ClickTrack(bpm, c.offBeatSeconds, loud, 44100, 2, 0.25);
        fixtures::MixInto(pcm, off, 1.0, static_cast<std::int64_t>((14.0 + 30.0 / bpm) * 44100));
        pcm.beats = beats;
        const AnalysisEntry entry = Analyse(dir, "off-beats", pcm);
        ExpectLockedOnTheOnsets(entry, pcm, bpm, std::to_string(c.beatAmplitude));
    }
}

// A bar of beatsPerBar beats at bpm, its clicks at the given beats of it (the
// first one low, the others alternately bright and dull), over white noise.
fixtures::Pcm Bars(double bpm, int beatsPerBar, const std::vector<double>& clicks, double noise) {
    const fixtures::ClickSound low{90.0, 45.0, 0.9};
    const fixtures::ClickSound bright{3000.0, 8.0, 0.8};
    const fixtures::ClickSound dull{400.0, 60.0, 0.8};
    const double seconds = 60.0;
    fixtures::Pcm pcm = fixtures::WhiteNoise(seconds, noise, 3);
    for (std::size_t k = 0; k < clicks.size(); ++k) {
        const fixtures::ClickSound& sound = k == 0 ? low : k % 2 == 1 ? bright : dull;
        fixtures::MixInto(pcm, fixtures::ClickTrack(bpm / beatsPerBar, seconds, sound, 44100, 2,
                                                    0.25 + clicks[k] * 60.0 / bpm));
    }
    return pcm;
}

// A soft sharp click on every beat; around each off-beat four louder notes
// scattered up to 20 ms either side, as a strum or a busy melody. A path that
// may shift a few milliseconds at every beat finds a strong note near each
// off-beat and out-scores the beats, which have one onset each.
TEST(WholeSongStage, BeatsAreTheSharpOnsetsNotNotesScatteredAroundTheOffBeats) {
    const fixtures::ClickSound click{400.0, 40.0, 0.15};
    const fixtures::ClickSound note{1500.0, 40.0, 0.3};
    const double seconds = 40.0;
    const double first = 0.25;
    TempDir dir;
    for (const double bpm : {120.0, 128.0, 140.0}) {
        fixtures::Pcm pcm = fixtures::WhiteNoise(seconds, 0.05, 5);
        fixtures::MixInto(pcm, fixtures::ClickTrack(bpm, seconds, click, 44100, 2, first));
        const std::vector<std::int64_t> beats = pcm.beats;
        const fixtures::Pcm one = fixtures::ClickTrack(1.0, 0.1, note, 44100, 2, 0.0);
        std::uint32_t seed = 12345;
        auto scatter = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return ((seed >> 8) / 16777216.0 * 2.0 - 1.0) * 0.020;
        };
        for (double t = first + 30.0 / bpm; t < seconds - 0.2; t += 60.0 / bpm) {
            for (int k = 0; k < 4; ++k) {
                fixtures::MixInto(pcm, one, 1.0, std::lround((t + scatter()) * 44100));
            }
        }
        pcm.beats = beats;
        const AnalysisEntry entry = Analyse(dir, "scattered", pcm);
        ExpectLockedOnTheOnsets(entry, pcm, bpm, std::to_string(bpm));
    }
}

TEST(WholeSongStage, SongsInThreeAndFiveLockAtTheirBeat) {
    const struct {
        const char* name;
        int beatsPerBar;
        std::vector<double> clicks;  // in beats from the bar's start
        double noise;
    } songs[] = {
        // Judged at four beats alone, these read as their bar split in four
        // (96 beats per minute) or, with little at the beat itself, at half
        // the tempo with too little confidence to lock.
        {"five-3-2", 5, {0.0, 1.5, 2.5, 4.0}, 0.4},
        {"five-2-3", 5, {0.0, 1.0, 2.5, 3.0}, 0.3},
        {"five-3-1-1", 5, {0.0, 1.5, 3.0, 4.0}, 0.6},
        {"waltz", 3, {0.0, 1.0, 2.0}, 0.5},
    };
    const double bpm = 120.0;
    TempDir dir;
    for (const auto& song : songs) {
        const AnalysisEntry entry =
            Analyse(dir, song.name, Bars(bpm, song.beatsPerBar, song.clicks, song.noise));
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << song.name;
        EXPECT_NEAR(entry.bpm, bpm, bpm * 0.001) << song.name;
        EXPECT_GE(entry.confidence, OnsetBeatTracker::kMinConfidence) << song.name;
    }
}

// A bass drum on the beat, open hats and a chord stab on the off-beats: the
// off-beats rise in more bands and make the stronger row of onsets, yet the
// beat is where the bass drum is. (Tempos whose double lies beyond the
// tempos tracked: these off-beats are as strong as beats.)
TEST(WholeSongStage, BeatsAreOnTheBassDrumNotOnLouderOffBeats) {
    const fixtures::ClickSound kick{60.0, 150.0, 0.7};
    const fixtures::ClickSound hat{6000.0, 120.0, 0.6};
    const fixtures::ClickSound stab{800.0, 80.0, 0.5};
    TempDir dir;
    for (const double bpm : {128.0, 140.0, 160.0}) {
        const double first = 0.3;
        fixtures::Pcm pcm = fixtures::ClickTrack(bpm, 40.0, kick, 44100, 2, first);
        const std::vector<std::int64_t> beats = pcm.beats;
        const double offBeat = first + 30.0 / bpm;
        fixtures::MixInto(pcm, fixtures::ClickTrack(bpm, 40.0, hat, 44100, 2, offBeat));
        fixtures::MixInto(pcm, fixtures::ClickTrack(bpm, 40.0, stab, 44100, 2, offBeat));
        pcm.beats = beats;
        const AnalysisEntry entry = Analyse(dir, "kick-and-hats", pcm);
        ExpectLockedOnTheOnsets(entry, pcm, bpm, std::to_string(bpm));
    }
}

TEST(WholeSongStage, ASlowSongsTempoDoesNotDependOnWhereItsPeriodFallsBetweenSteps) {
    // A kick and three clicks to a bar of four, below 100 beats per minute
    // (where the bar counts and two bars do not); the tempo is searched in
    // steps of kTempoHops hops, and a period half a step off a whole number of
    // them has its bar two steps off four times its step. Read from the step
    // alone, these songs went to twice their tempo.
    const double perStep =
        60.0 * kAnalysisRate / (OnsetBeatTracker::kHopFrames * OnsetBeatTracker::kTempoHops);
    TempDir dir;
    for (double steps : {60.0, 60.5, 65.0, 65.5}) {
        const double bpm = perStep / steps;
        const AnalysisEntry entry = Analyse(dir, "steps", Bars(bpm, 4, {0.0, 1.0, 2.0, 3.0}, 0.2));
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << steps;
        EXPECT_NEAR(entry.bpm, bpm, bpm * 0.001) << steps;
    }
}

TEST(WholeSongStage, AFastSongsTempoDoesNotDependOnWhereItsPeriodFallsBetweenSteps) {
    // From 100 to 170 beats per minute, songs whose period lies half a step
    // off a whole number of steps: at the step either side of it the
    // correlation sees only the slopes of its peak, while twice the period is a
    // whole number of steps and correlates fully. Read from the steps alone,
    // these went to half their tempo (the drums at 121.6 to 5/4 of it).
    const double perStep =
        60.0 * kAnalysisRate / (OnsetBeatTracker::kHopFrames * OnsetBeatTracker::kTempoHops);
    enum Kind { kClicks, kBrightClicks, kDrums, kBars };
    auto song = [](Kind kind, double bpm) {
        switch (kind) {
            case kClicks:
                return fixtures::ClickTrack(bpm, 40.0, {}, 44100, 2, 0.25);
            case kBrightClicks:
                return fixtures::ClickTrack(bpm, 40.0, {3000.0, 8.0, 0.8}, 44100, 2, 0.1);
            case kDrums:
                return fixtures::DrumPattern(bpm, 40.0, 7);
            case kBars:
                break;
        }
        return Bars(bpm, 4, {0.0, 1.0, 2.0, 3.0}, 0.2);
    };
    const struct {
        Kind kind;
        double steps;
    } songs[] = {{kClicks, 30.5}, {kClicks, 34.5}, {kBrightClicks, 31.5}, {kBrightClicks, 33.5},
                 {kDrums, 36.5},  {kDrums, 42.5},  {kBars, 47.5},         {kBars, 50.5}};
    TempDir dir;
    for (const auto& c : songs) {
        const double bpm = perStep / c.steps;
        const AnalysisEntry entry = Analyse(dir, "steps", song(c.kind, bpm));
        ASSERT_EQ(entry.tempolinkStatus, kStatusOk) << c.kind << " " << c.steps;
        EXPECT_NEAR(entry.bpm, bpm, bpm * 0.001) << c.kind << " " << c.steps;
    }
}

TEST(WholeSongStage, NoSteadyBeatLeavesTheSongFailed) {
    TempDir dir;
    const fixtures::Pcm songs[] = {
        fixtures::Pad(40.0, 1),
        fixtures::Pad(40.0, 2),
        fixtures::NoiseSwells(60.0, 3),
        fixtures::NoiseSwells(60.0, 4),
        fixtures::RubatoNotes(60.0, 5),
        fixtures::RubatoNotes(60.0, 6),
        fixtures::WhiteNoise(30.0, 0.3, 9),
        fixtures::Silence(30.0),
    };
    int index = 0;
    for (const fixtures::Pcm& pcm : songs) {
        const AnalysisEntry entry = Analyse(dir, "beatless-" + std::to_string(index), pcm);
        EXPECT_EQ(entry.tempolinkStatus, kStatusFailed) << index;
        EXPECT_EQ(entry.analysisStage, kStageNone) << index;
        EXPECT_TRUE(entry.beats.empty()) << index;
        EXPECT_LT(entry.confidence, OnsetBeatTracker::kMinConfidence) << index;
        ++index;
    }
}

TEST(WholeSongStage, TheSameSongGivesTheSameResult) {
    TempDir dir;
    fixtures::Pcm pcm = fixtures::DrumPattern(128.0, 30.0, 21);
    fixtures::FadeIn(pcm, 4.0);
    const AnalysisEntry first = Analyse(dir, "once", pcm);
    const AnalysisEntry second = Analyse(dir, "twice", pcm);
    ASSERT_EQ(first.tempolinkStatus, kStatusOk);
    EXPECT_EQ(std::memcmp(&first.bpm, &second.bpm, sizeof first.bpm), 0);
    EXPECT_EQ(first.beats, second.beats);
    EXPECT_EQ(first.confidence, second.confidence);
    EXPECT_EQ(first.analysisStage, second.analysisStage);
}

TEST(WholeSongStage, TrackingStopsWhenAsked) {
    TempDir dir;
    const std::string path =
        fixtures::WriteWav(dir.File("drums.wav"), fixtures::DrumPattern(124.0, 40.0, 7));
    SmartCachingFile source(OpenSongReader(path, kAnalysisFormat), kAnalysisRate,
                            SmartCachingFile::kWholeSong);
    std::atomic<int> keepRunning{1};
    OnsetBeatTracker tracker(&source, &keepRunning);
    ASSERT_EQ(tracker.Run(), OnsetBeatTracker::kDone);
    ASSERT_GT(tracker.beats.size(), 60u);
    // Asked again at another tempo with the stop asked: it stops instead of
    // tracking the whole song first, and leaves no beats behind.
    keepRunning = 0;
    EXPECT_EQ(tracker.TrackAt(62.0), OnsetBeatTracker::kStopped);
    EXPECT_TRUE(tracker.beats.empty());
    EXPECT_EQ(tracker.bpm, 0.0);
    keepRunning = 1;
    EXPECT_EQ(tracker.TrackAt(124.0), OnsetBeatTracker::kDone);
    EXPECT_NEAR(tracker.bpm, 124.0, 0.124);
}

}  // namespace

// Accents a beat and a half apart (dotted quarters: 3-3-3-3-4 and 3-3-2 in
// eighths) over a soft click on every beat, in cycles of two bars: the
// envelope repeats most at a beat and a half, and these read at 2/3 of their
// tempo, but a row of beats at the beat lies on stronger onsets.
TEST(WholeSongStage, DottedQuarterAccentsKeepTheirBeat) {
    const fixtures::ClickSound kick{90.0, 45.0, 0.9};
    const fixtures::ClickSound accent{3000.0, 8.0, 0.8};
    const fixtures::ClickSound click{1200.0, 10.0, 0.1};
    const double seconds = 40.0;
    const double first = 0.25;
    const struct {
        std::vector<double> accents;  // in beats from the cycle's start
        double bpm;
    } songs[] = {
        {{0.0, 1.5, 3.0, 4.5, 6.0}, 150.0},      {{0.0, 1.5, 3.0, 4.5, 6.0}, 165.0},
        {{0.0, 1.5, 3.0, 4.5, 6.0}, 180.0},      {{0.0, 1.5, 3.0, 4.5, 6.0, 7.0}, 150.0},
        {{0.0, 1.5, 3.0, 4.5, 6.0, 7.0}, 180.0}, {{0.0, 1.5, 3.0, 4.0, 5.5, 7.0}, 165.0},
    };
    TempDir dir;
    for (const auto& song : songs) {
        fixtures::Pcm pcm = fixtures::WhiteNoise(seconds, 0.05, 3);
        fixtures::MixInto(pcm, fixtures::ClickTrack(song.bpm, seconds, click, 44100, 2, first));
        const std::vector<std::int64_t> beats = pcm.beats;
        for (const double at : song.accents) {
            fixtures::MixInto(
                pcm, fixtures::ClickTrack(song.bpm / 8.0, seconds, at == 0.0 ? kick : accent, 44100,
                                          2, first + at * 60.0 / song.bpm));
        }
        pcm.beats = beats;
        const AnalysisEntry entry = Analyse(dir, "dotted-quarters", pcm);
        ExpectLockedOnTheOnsets(
            entry, pcm, song.bpm,
            std::to_string(song.accents.size()) + " accents at " + std::to_string(song.bpm));
    }
}
