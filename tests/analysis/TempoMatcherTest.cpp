#include "analysis/TempoMatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "analysis/BeatTracker.h"
#include "support/AnalysisSource.h"
#include "support/AudioFixtures.h"

namespace {

constexpr int kRate = kAnalysisRate;
constexpr int kStep = 220;         // 10 ms
constexpr int kRunFrames = 88000;  // 400 windows
// Windows per minute: the grid a band's tempo is measured on.
constexpr double kWindowsPerMinute = 60.0 * kRate / kStep;

fixtures::Pcm Clicks(double bpm, double seconds, double firstBeat = 0.1) {
    return fixtures::ClickTrack(bpm, seconds, {}, kRate, 1, firstBeat);
}

// A click track whose tempo changes at the given frames: each piece is
// (frames, bpm), its first click 0.1 s into it, so that no click straddles the
// start of a piece.
fixtures::Pcm Pieces(const std::vector<std::pair<int, double>>& pieces) {
    fixtures::Pcm all;
    all.rate = kRate;
    all.channels = 1;
    for (const auto& [frames, bpm] : pieces) {
        fixtures::Pcm piece = Clicks(bpm, static_cast<double>(frames) / kRate, 0.1);
        piece.samples.resize(static_cast<std::size_t>(frames));
        all = all.samples.empty() ? piece : fixtures::Concatenate(all, piece);
    }
    return all;
}

// The period in grid windows that a tempo stands for.
double PeriodInWindows(double bpm) {
    return kWindowsPerMinute / bpm;
}

// The result of locking a song and tracking it both ways from the lock, as the
// first search of the analysis does.
struct Tracked {
    int matcherResult = 0;
    TempoLock lock;
    int startPosition = 0;
    int backwardResult = 0;
    int forwardResult = 0;
    double forwardTempo = 0.0;
    std::vector<int> beats;  // frames, ascending
};

Tracked Track(const fixtures::Pcm& pcm) {
    auto source = MakeAnalysisSource(pcm);
    Tracked out;
    TempoMatcher matcher(source.get(), 0, nullptr);
    out.matcherResult = matcher.Run();
    out.startPosition = matcher.startPosition;
    if (out.matcherResult != TempoMatcher::kLocked) return out;
    out.lock = matcher;
    BeatTracker backward(source.get(), -1, matcher, nullptr, 0);
    out.backwardResult = backward.Run();
    BeatTracker forward(source.get(), 1, matcher, nullptr, source->Length());
    out.forwardResult = forward.Run();
    out.forwardTempo = forward.tempo;
    for (const auto& beat : backward.beatList) out.beats.push_back(beat.position);
    for (const auto& beat : forward.beatList) out.beats.push_back(beat.position);
    std::sort(out.beats.begin(), out.beats.end());
    return out;
}

std::vector<int> InMilliseconds(const std::vector<int>& frames) {
    std::vector<int> ms;
    for (int f : frames) ms.push_back(static_cast<int>(f * kMillisecondsPerAnalysisFrame));
    return ms;
}

// Each beat's distance to its nearest onset.
std::vector<int> Offsets(const std::vector<int>& beats, const std::vector<std::int64_t>& onsets) {
    std::vector<int> offsets;
    for (int beat : beats) {
        std::int64_t best = onsets.front();
        for (std::int64_t onset : onsets) {
            if (std::llabs(onset - beat) < std::llabs(best - beat)) best = onset;
        }
        offsets.push_back(static_cast<int>(beat - best));
    }
    return offsets;
}

// Every beat lies within 10 ms of the mean offset of its two neighbours, and the
// offsets are those of a window that holds the onset (at most one window early).
void ExpectSteadyOffsets(const std::vector<int>& offsets, int windowSize) {
    ASSERT_GE(offsets.size(), 3u);
    for (std::size_t k = 1; k + 1 < offsets.size(); ++k) {
        const double neighbours = (offsets[k - 1] + offsets[k + 1]) / 2.0;
        EXPECT_LE(std::abs(offsets[k] - neighbours), kStep) << "beat " << k;
    }
    for (int offset : offsets) {
        EXPECT_GT(offset, -windowSize);
        EXPECT_LE(offset, kStep);
    }
}

class ClickTempo : public testing::TestWithParam<double> {};

TEST_P(ClickTempo, LocksAndTracksEveryClick) {
    const double bpm = GetParam();
    const fixtures::Pcm pcm = Clicks(bpm, 18.0);
    const Tracked tracked = Track(pcm);
    ASSERT_EQ(tracked.matcherResult, TempoMatcher::kLocked);
    // Band tempos are whole windows apart; the lock lies within one window of
    // the true period.
    EXPECT_NEAR(PeriodInWindows(tracked.lock.bpm), PeriodInWindows(bpm), 1.0);
    EXPECT_GE(tracked.lock.beatPosition, 0);
    EXPECT_EQ(tracked.backwardResult, BeatTracker::kLimitReached);
    EXPECT_EQ(tracked.forwardResult, BeatTracker::kLimitReached);
    // The tracker's tempo follows the mean measured interval.
    EXPECT_NEAR(tracked.forwardTempo, bpm, bpm * 0.005);

    // One beat per click, except for clicks so near an end of the song that the
    // search range around them (15 % of a period) would pass it.
    ExpectSteadyOffsets(Offsets(tracked.beats, pcm.beats), 1024);
    const int period = static_cast<int>(kRate * 60 / bpm);
    for (std::int64_t click : pcm.beats) {
        if (click < period / 5 || click > pcm.Frames() - period / 5 - 2 * kStep) continue;
        EXPECT_EQ(
            std::count_if(tracked.beats.begin(), tracked.beats.end(),
                          [&](int beat) { return beat > click - 1024 && beat <= click + kStep; }),
            1)
            << "click at " << click;
    }
    EXPECT_GE(BeatCoverage(InMilliseconds(tracked.beats), tracked.lock.bpm,
                           static_cast<int>(pcm.Frames())),
              85);
}

INSTANTIATE_TEST_SUITE_P(Tempos, ClickTempo,
                         testing::Values(66.0, 75.0, 90.0, 100.0, 110.0, 128.0, 140.0, 150.0, 174.0,
                                         200.0));

TEST(TempoMatcher, ClickTrackAt120IsLockedAndFullyCovered) {
    const fixtures::Pcm pcm = Clicks(120.0, 20.0);
    const Tracked tracked = Track(pcm);
    ASSERT_EQ(tracked.matcherResult, TempoMatcher::kLocked);
    // 50 windows give 120.27, 49 give 122.7: the run's tempo is their mean.
    EXPECT_GE(tracked.lock.bpm, kWindowsPerMinute / 50.5);
    EXPECT_LE(tracked.lock.bpm, kWindowsPerMinute / 49);
    EXPECT_EQ(tracked.beats.size(), pcm.beats.size());
    ExpectSteadyOffsets(Offsets(tracked.beats, pcm.beats), 1024);
    const int coverage = BeatCoverage(InMilliseconds(tracked.beats), tracked.lock.bpm,
                                      static_cast<int>(pcm.Frames()));
    EXPECT_GE(coverage, 97);
    EXPECT_LE(coverage, 100);
    // Some bands took part, and band 0 never does.
    EXPECT_EQ(tracked.lock.bandWeights[0], 0.0);
    EXPECT_GT(std::count_if(std::begin(tracked.lock.bandWeights),
                            std::end(tracked.lock.bandWeights), [](double w) { return w > 0; }),
              1);
}

TEST(TempoMatcher, SixtyBeatsPerMinuteIsTooSlowForARun) {
    // Four clicks in a 4-second run give three intervals; a band needs four.
    const fixtures::Pcm pcm = Clicks(60.0, 12.0);
    auto source = MakeAnalysisSource(pcm);
    TempoMatcher matcher(source.get(), 0, nullptr);
    EXPECT_EQ(matcher.Run(), TempoMatcher::kEndOfSong);
}

TEST(TempoMatcher, TempoOf300OrMoreIsNeverLocked) {
    auto source = MakeAnalysisSource(Clicks(320.0, 16.0));
    TempoMatcher matcher(source.get(), 0, nullptr);
    EXPECT_EQ(matcher.Run(), TempoMatcher::kEndOfSong);
}

TEST(TempoMatcher, DrumPatternWithBassAndNoise) {
    const double bpm = 124.0;
    fixtures::Pcm pcm = fixtures::DrumPattern(bpm, 16.0, 7, kRate, 1);
    const Tracked tracked = Track(pcm);
    ASSERT_EQ(tracked.matcherResult, TempoMatcher::kLocked);
    EXPECT_NEAR(PeriodInWindows(tracked.lock.bpm), PeriodInWindows(bpm), 1.0);
    EXPECT_EQ(tracked.forwardResult, BeatTracker::kLimitReached);
    EXPECT_NEAR(tracked.forwardTempo, bpm, bpm * 0.01);
    ExpectSteadyOffsets(Offsets(tracked.beats, pcm.beats), 1024);
    EXPECT_GE(BeatCoverage(InMilliseconds(tracked.beats), tracked.lock.bpm,
                           static_cast<int>(pcm.Frames())),
              90);
}

TEST(TempoMatcher, DisagreeingRunsStartTheHistoryAgain) {
    // 118 then 125: 125 * 100 > 118 * 102, so the 118 entry goes and 125 is
    // discarded; two more runs at 125 are needed.
    auto changing = MakeAnalysisSource(Pieces({{kRunFrames, 118.0},
                                               {kRunFrames, 125.0},
                                               {kRunFrames, 125.0},
                                               {kRunFrames, 125.0},
                                               {kRunFrames, 125.0}}));
    TempoMatcher matcher(changing.get(), 0, nullptr);
    ASSERT_EQ(matcher.Run(), TempoMatcher::kLocked);
    EXPECT_EQ(matcher.startPosition, 4 * kRunFrames);
    EXPECT_NEAR(PeriodInWindows(matcher.bpm), PeriodInWindows(125.0), 1.0);
    EXPECT_EQ(matcher.historyCount, 0);

    // The same first run followed by an agreeing one locks at once.
    auto steady =
        MakeAnalysisSource(Pieces({{kRunFrames, 118.0}, {kRunFrames, 118.0}, {kRunFrames, 118.0}}));
    TempoMatcher control(steady.get(), 0, nullptr);
    ASSERT_EQ(control.Run(), TempoMatcher::kLocked);
    EXPECT_EQ(control.startPosition, 2 * kRunFrames);
    EXPECT_NEAR(PeriodInWindows(control.bpm), PeriodInWindows(118.0), 1.0);
}

TEST(TempoMatcher, StartsWhereItIsTold) {
    // Silence, then clicks from 10 s on: the lock and its beat lie in the clicks.
    fixtures::Pcm pcm = fixtures::Silence(10.0, kRate, 1);
    pcm = fixtures::Concatenate(pcm, Clicks(120.0, 10.0, 0.0));
    auto source = MakeAnalysisSource(pcm);
    const int start = 9 * kRate;
    TempoMatcher matcher(source.get(), start, nullptr);
    ASSERT_EQ(matcher.Run(), TempoMatcher::kLocked);
    EXPECT_GE(matcher.startPosition, start + 2 * kRunFrames);
    EXPECT_EQ((matcher.startPosition - start) % kRunFrames, 0);
    EXPECT_GE(matcher.beatPosition, 10 * kRate - 1024);
}

TEST(TempoMatcher, MaterialWithoutABeatGivesNoLock) {
    struct Case {
        const char* name;
        fixtures::Pcm pcm;
    };
    const Case cases[] = {
        {"digital silence", fixtures::Silence(12.0, kRate, 1)},
        {"full-scale noise", fixtures::WhiteNoise(12.0, 1.0, 42, kRate, 1)},
        {"constant DC offset", fixtures::DcOffset(12000, 12.0, kRate, 1)},
        {"steady tone", fixtures::Tone(440.0, 12.0, 0.5, kRate, 1)},
    };
    for (const Case& c : cases) {
        auto source = MakeAnalysisSource(c.pcm);
        TempoMatcher matcher(source.get(), 0, nullptr);
        EXPECT_EQ(matcher.Run(), TempoMatcher::kEndOfSong) << c.name;
        // Windows were read up to the last whole step of the song.
        const int length = static_cast<int>(c.pcm.Frames());
        EXPECT_GT(matcher.startPosition + kStep, length) << c.name;
        EXPECT_LE(matcher.startPosition, length) << c.name;
    }
}

TEST(TempoMatcher, SongsShorterThanTwoRunsEndWithoutLock) {
    // 4 seconds hold one run at most; the second cannot complete.
    for (double seconds : {0.5, 3.9, 4.0, 7.9}) {
        auto source = MakeAnalysisSource(Clicks(120.0, seconds));
        TempoMatcher matcher(source.get(), 0, nullptr);
        EXPECT_EQ(matcher.Run(), TempoMatcher::kEndOfSong) << seconds;
    }
    // 88219 frames (less than 401 steps) do not complete a run.
    fixtures::Pcm pcm = Clicks(120.0, 5.0);
    pcm.samples.resize(kRunFrames - 1);
    auto source = MakeAnalysisSource(pcm);
    TempoMatcher matcher(source.get(), 0, nullptr);
    EXPECT_EQ(matcher.Run(), TempoMatcher::kEndOfSong);
    EXPECT_EQ(matcher.startPosition, kRunFrames - kStep);
}

TEST(TempoMatcher, StopsBeforeReading) {
    auto source = MakeAnalysisSource(Clicks(120.0, 12.0));
    std::atomic<int> keepRunning{0};
    TempoMatcher matcher(source.get(), 0, &keepRunning);
    EXPECT_EQ(matcher.Run(), TempoMatcher::kStopped);
    EXPECT_EQ(matcher.startPosition, 0);
    // With the flag up it runs as without one.
    keepRunning = 1;
    TempoMatcher running(source.get(), 0, &keepRunning);
    EXPECT_EQ(running.Run(), TempoMatcher::kLocked);
}

}  // namespace
