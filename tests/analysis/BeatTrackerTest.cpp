#include "analysis/BeatTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "analysis/TempoMatcher.h"
#include "support/AnalysisSource.h"
#include "support/AudioFixtures.h"

namespace {

constexpr int kRate = kAnalysisRate;
constexpr int kPeriod120 = 11025;  // frames per beat at 120 beats per minute

fixtures::Pcm Clicks(double bpm, double seconds, double firstBeat = 0.1) {
    return fixtures::ClickTrack(bpm, seconds, {}, kRate, 1, firstBeat);
}

// The lock of a steady 120 beats per minute click track whose clicks fall on
// 0.1 s + k * 0.5 s, found by the matcher.
TempoLock LockAt120() {
    auto source = MakeAnalysisSource(Clicks(120.0, 10.0));
    TempoMatcher matcher(source.get(), 0, nullptr);
    EXPECT_EQ(matcher.Run(), TempoMatcher::kLocked);
    return matcher;
}

// A click track at 120 on the same grid with the given seconds silenced.
fixtures::Pcm ClicksWithSilence(double seconds, double silenceFrom, double silenceTo) {
    fixtures::Pcm pcm = Clicks(120.0, seconds);
    for (std::size_t i = static_cast<std::size_t>(silenceFrom * kRate);
         i < static_cast<std::size_t>(silenceTo * kRate) && i < pcm.samples.size(); ++i) {
        pcm.samples[i] = 0;
    }
    return pcm;
}

TempoLock LockWithoutBands(double bpm, int beatPosition) {
    TempoLock lock;
    lock.bpm = bpm;
    lock.beatPosition = beatPosition;
    return lock;
}

TEST(BeatTracker, MinimumBandsIsHalfTheVotingBands) {
    auto source = MakeAnalysisSource(fixtures::Silence(1.0, kRate, 1));
    const struct {
        int bands;
        int minimum;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {7, 3}, {63, 31}};
    for (const auto& c : cases) {
        TempoLock lock = LockWithoutBands(120.0, 0);
        for (int b = 1; b <= c.bands; ++b) lock.bandWeights[b] = 0.5;
        BeatTracker tracker(source.get(), 1, lock, nullptr, 0);
        EXPECT_EQ(tracker.minBands, c.minimum) << c.bands;
        EXPECT_EQ(tracker.cursor, 0);
        EXPECT_EQ(tracker.tempo, 120.0);
    }
}

TEST(BeatTracker, WithoutVotingBandsEveryBeatIsWhereItIsExpected) {
    auto source = MakeAnalysisSource(fixtures::Silence(10.0, kRate, 1));
    const int length = source->Length();

    BeatTracker forward(source.get(), 1, LockWithoutBands(120.0, 1000), nullptr, length);
    EXPECT_EQ(forward.Run(), BeatTracker::kLimitReached);
    ASSERT_FALSE(forward.beatList.empty());
    for (std::size_t k = 0; k < forward.beatList.size(); ++k) {
        EXPECT_EQ(forward.beatList[k].position, 1000 + kPeriod120 * static_cast<int>(k + 1));
        EXPECT_EQ(forward.beatList[k].interval, kPeriod120);
    }
    // The pass ends when the next search range would reach past the song: its
    // end, rounded up to the 10 ms grid, plus one step.
    const int next = forward.beatList.back().position + kPeriod120;
    const int tolerance = kPeriod120 * 15 / 100;
    EXPECT_GT(220 * ((110 + tolerance + next) / 220) + 220, length);
    EXPECT_LE(220 * ((110 + tolerance + next - kPeriod120) / 220) + 220, length);
    EXPECT_EQ(forward.tempo, 120.0);

    // Backward the first beat is the lock itself; the pass stops before the
    // search range crosses the limit.
    BeatTracker backward(source.get(), -1, LockWithoutBands(120.0, 50000), nullptr, 0);
    EXPECT_EQ(backward.Run(), BeatTracker::kLimitReached);
    const std::vector<int> expected = {50000, 38975, 27950, 16925, 5900};
    ASSERT_EQ(backward.beatList.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(backward.beatList[k].position, expected[k]);
    }
    EXPECT_EQ(backward.lastBeat, 5900);
}

TEST(BeatTracker, BackwardPassStartingBeforeTheLimitFindsNothing) {
    auto source = MakeAnalysisSource(Clicks(120.0, 5.0));
    // The first range starts 15 % of a period before the lock, before frame 0.
    BeatTracker backward(source.get(), -1, LockWithoutBands(120.0, 1000), nullptr, 0);
    EXPECT_EQ(backward.Run(), BeatTracker::kLimitReached);
    EXPECT_TRUE(backward.beatList.empty());
}

TEST(BeatTracker, StepsOverSilenceEnterLostModeAfterMoreThanThreeMissingBeats) {
    const TempoLock lock = LockAt120();
    ASSERT_GT(lock.beatPosition, 0);
    // Clicks up to 6 s, then silence: the last click is at 5.6 s.
    const fixtures::Pcm pcm = ClicksWithSilence(12.0, 5.8, 12.0);
    const int lastClick = static_cast<int>(5.6 * kRate);
    auto source = MakeAnalysisSource(pcm);

    // The limit lets three weak steps run: still tracking.
    BeatTracker three(source.get(), 1, lock, nullptr, lastClick + 7 * kPeriod120 / 2);
    EXPECT_EQ(three.Run(), BeatTracker::kLimitReached);
    EXPECT_EQ(three.lost, 0);
    EXPECT_NEAR(three.lastBeat, lastClick, 1024);

    // A fourth weak step finds four beats missing and is lost.
    BeatTracker four(source.get(), 1, lock, nullptr, lastClick + 9 * kPeriod120 / 2);
    EXPECT_EQ(four.Run(), BeatTracker::kLimitReached);
    EXPECT_EQ(four.lost, 1);
    EXPECT_EQ(four.prevExpected, four.lastBeat);
    EXPECT_EQ(four.lastBeat, three.lastBeat);
    EXPECT_EQ(four.beatList.size(), three.beatList.size());
}

TEST(BeatTracker, DigitalSilenceIsGivenUpAfterTwentyWholeSeconds) {
    TempoLock lock = LockWithoutBands(120.0, 500);
    lock.bandWeights[10] = 1.0;  // one band must vote: minBands 1
    auto source = MakeAnalysisSource(fixtures::Silence(25.0, kRate, 1));
    BeatTracker tracker(source.get(), 1, lock, nullptr, source->Length());
    EXPECT_EQ(tracker.Run(), BeatTracker::kBeatLost);
    EXPECT_TRUE(tracker.beatList.empty());
    EXPECT_EQ(tracker.lastBeat, 500);
    EXPECT_EQ(tracker.lost, 1);
    // 42 periods are 21 whole seconds: the step expecting that beat gives up,
    // and the cursor stays at the step before it.
    EXPECT_EQ(tracker.cursor, 500 + 41 * kPeriod120);
}

TEST(BeatTracker, IsolatedBeatsDoNotEndLostMode) {
    // Regular clicks to 7.6 s, then from 10.1 s one click every fifth beat: each
    // is a good step, but never seven come in a row, so 20 s after the last
    // stored beat the pass gives up.
    fixtures::Pcm pcm = ClicksWithSilence(40.0, 8.0, 40.0);
    const fixtures::Pcm clicks = Clicks(120.0, 40.0);
    for (std::size_t k = 20; k < clicks.beats.size(); k += 5) {
        const std::int64_t at = clicks.beats[k];
        for (std::int64_t i = at; i < at + 660 && i < pcm.Frames(); ++i) {
            pcm.samples[static_cast<std::size_t>(i)] = clicks.samples[static_cast<std::size_t>(i)];
        }
    }
    auto source = MakeAnalysisSource(pcm);
    BeatTracker tracker(source.get(), 1, LockAt120(), nullptr, source->Length());
    EXPECT_EQ(tracker.Run(), BeatTracker::kBeatLost);
    EXPECT_LT(tracker.lastBeat, 8 * kRate);
    EXPECT_GT(tracker.lastBeat, 7 * kRate);
    for (const auto& beat : tracker.beatList) EXPECT_LT(beat.position, 8 * kRate);
    EXPECT_GT(tracker.cursor - tracker.lastBeat, 20 * kRate);
    EXPECT_LT(tracker.cursor - tracker.lastBeat, 21 * kRate);
}

TEST(BeatTracker, RecoveryFillsTheLostStretchEvenly) {
    // 6 s without clicks inside the song: lost after four missing beats, found
    // again at the seventh good step, and the whole stretch is filled in.
    const fixtures::Pcm pcm = ClicksWithSilence(24.0, 8.0, 14.0);
    auto source = MakeAnalysisSource(pcm);
    BeatTracker tracker(source.get(), 1, LockAt120(), nullptr, source->Length());
    EXPECT_EQ(tracker.Run(), BeatTracker::kLimitReached);
    EXPECT_EQ(tracker.lost, 0);

    // The fillers share one interval, |D| / n, and are evenly spaced; they run
    // from the last beat before the silence into the clicks after it, up to
    // the seventh click after it.
    const auto& beats = tracker.beatList;
    std::size_t first = beats.size();
    std::size_t last = 0;
    for (std::size_t k = 1; k < beats.size(); ++k) {
        if (beats[k].interval == beats[k - 1].interval && beats[k].position > 8 * kRate &&
            beats[k].position < 18 * kRate) {
            first = std::min(first, k - 1);
            last = std::max(last, k);
        }
    }
    ASSERT_LT(first, last);
    const int count = static_cast<int>(last - first + 1);
    EXPECT_GE(count, 17);  // 12 missing beats and 6 good steps, less the ends
    const double interval = beats[first].interval;
    EXPECT_NEAR(interval, kPeriod120, 30);
    for (std::size_t k = first + 1; k <= last; ++k) {
        EXPECT_EQ(beats[k].interval, interval);
        EXPECT_NEAR(beats[k].position - beats[k - 1].position, interval, 1);
    }
    // Before and after, one beat per click.
    for (std::size_t k = 1; k < beats.size(); ++k) {
        EXPECT_NEAR(beats[k].position - beats[k - 1].position, kPeriod120, 250) << k;
    }
    EXPECT_GT(beats.back().position, 23 * kRate);
}

TEST(BeatTracker, StopsWhenAsked) {
    auto source = MakeAnalysisSource(Clicks(120.0, 10.0));
    std::atomic<int> keepRunning{0};
    BeatTracker tracker(source.get(), 1, LockAt120(), &keepRunning, source->Length());
    EXPECT_EQ(tracker.Run(), BeatTracker::kStopped);
    EXPECT_TRUE(tracker.beatList.empty());
}

TEST(BeatTracker, TempoFollowsTheMeasuredIntervals) {
    // A lock 1 % off: after the fifth beat the tempo is that of the clicks.
    TempoLock lock = LockAt120();
    lock.bpm *= 1.01;
    auto source = MakeAnalysisSource(Clicks(120.0, 20.0));
    BeatTracker tracker(source.get(), 1, lock, nullptr, source->Length());
    EXPECT_EQ(tracker.Run(), BeatTracker::kLimitReached);
    ASSERT_GT(tracker.beatList.size(), 20u);
    double total = 0.0;
    for (const auto& beat : tracker.beatList) total += beat.interval;
    EXPECT_DOUBLE_EQ(tracker.tempo, kRate * 60 / (total / tracker.beatList.size()));
    EXPECT_NEAR(tracker.tempo, 120.0, 0.6);
}

}  // namespace
