#include "playlist/MixPlanner.h"

#include "support/MixSongs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

// Beats every `interval` ms from `first` up to `last` inclusive, leaving out the
// ones listed in `missing`.
std::vector<std::int32_t> Beats(int first, int interval, int last, std::vector<int> missing = {}) {
    std::vector<std::int32_t> beats;
    for (int at = first; at <= last; at += interval) {
        if (std::find(missing.begin(), missing.end(), at) == missing.end()) beats.push_back(at);
    }
    return beats;
}

// A 60-second song that mixes over 5 s, pitches over 4 s and fades over 3 s,
// analysed at the given tempo.
MixInput Song(double bpm, int status = 3) {
    return testing_support::MixSong(bpm, status);
}

}  // namespace

TEST(MixPlan, DefaultPlanFollowsTheSettings) {
    MixInput cur = Song(0, 0);
    cur.stopAt = -5000;
    MixInput nxt = Song(0, 0);
    nxt.startAt = 58000;  // near its own end: the overlap is cut to the song
    const MixPlan plan = ComputeMixPlan(cur, nxt);
    EXPECT_EQ(plan.end, 55000);
    EXPECT_EQ(plan.mixStart, 50000);
    EXPECT_EQ(plan.pitchStart, 50000);
    EXPECT_EQ(plan.fadeOutStart, 52000);
    EXPECT_EQ(plan.nextStart, 58000);
    EXPECT_EQ(plan.nextMixEnd, 60000);
    EXPECT_EQ(plan.nextPitchEnd, 60000);
    EXPECT_EQ(plan.nextFadeInEnd, 60000);
    EXPECT_EQ(plan.speedCur, 1000);
    EXPECT_EQ(plan.speedNxt, 1000);
    EXPECT_EQ(plan.aligned, 0);

    cur.splitPitching = 1;
    cur.stopAt = 20000;  // positive: an absolute end
    const MixPlan split = ComputeMixPlan(cur, nxt);
    EXPECT_EQ(split.end, 20000);
    EXPECT_EQ(split.pitchStart, 11000);
}

TEST(MixPlan, TempoMatchWithoutBeatsToAlign) {
    struct Case {
        double bpmCur, bpmNxt;
        int split;
        int speedCur, speedNxt;
    } cases[] = {
        {120, 125, 0, 1000, 960},   // Nxt brought to Cur's tempo
        {120, 125, 1, 1020, 980},   // both brought to the average
        {100, 120, 0, 1000, 1000},  // 833 would be more than 8 %: no change
        {100, 120, 1, 1000, 1000},
    };
    for (const Case& c : cases) {
        MixInput cur = Song(c.bpmCur);
        cur.splitPitching = c.split;
        const MixPlan plan = ComputeMixPlan(cur, Song(c.bpmNxt));
        EXPECT_EQ(plan.speedCur, c.speedCur) << c.bpmCur << " " << c.bpmNxt << " " << c.split;
        EXPECT_EQ(plan.speedNxt, c.speedNxt) << c.bpmCur << " " << c.bpmNxt << " " << c.split;
        EXPECT_EQ(plan.aligned, 0);
        EXPECT_EQ(plan.mixStart, 55000);
    }

    // Without tempolink on Cur, or with an unanalysed Nxt, nothing is matched.
    MixInput off = Song(120);
    off.useTempolink = 0;
    EXPECT_EQ(ComputeMixPlan(off, Song(125)).speedNxt, 1000);
    EXPECT_EQ(ComputeMixPlan(Song(120), Song(125, 4)).speedNxt, 1000);
}

TEST(MixPlan, FadesFollowDetectionOnlyForAnalysedSongs) {
    struct Case {
        int useFadeDetect, status, found, offset, useFade;
        bool faded;
    } cases[] = {
        {1, 3, 1, 0, 1, false},     // plays to its end and fades by itself
        {1, 3, 1, -5000, 0, true},  // stops early: faded although it has a fade
        {1, 3, 0, 0, 0, true},      // no natural fade: faded
        {1, 4, 1, 0, 0, false},     // not analysed: the switch decides
        {0, 3, 1, 0, 1, true},
    };
    for (const Case& c : cases) {
        MixInput cur = Song(0, c.status);
        cur.useFadeDetect = c.useFadeDetect;
        cur.fadeOutFound = c.found;
        cur.stopAt = c.offset;
        cur.useFadeOut = c.useFade;
        MixInput nxt = Song(0, c.status);
        nxt.useFadeDetect = c.useFadeDetect;
        nxt.fadeInFound = c.found;
        nxt.startAt = -c.offset;
        nxt.useFadeIn = c.useFade;
        const MixPlan plan = ComputeMixPlan(cur, nxt);
        EXPECT_EQ(plan.fadeOutCur, c.faded) << c.useFadeDetect << c.status << c.found << c.offset;
        EXPECT_EQ(plan.fadeInNxt, c.faded) << c.useFadeDetect << c.status << c.found << c.offset;
    }
}

TEST(MixPlan, AlignsARegularRunOfBeats) {
    MixInput cur = Song(120);
    const auto curBeats = Beats(0, 500, 60000);
    cur.beats = curBeats;
    MixInput nxt = Song(120);
    nxt.startAt = 1000;
    const auto nxtBeats = Beats(130, 500, 60000);
    nxt.beats = nxtBeats;

    const MixPlan plan = ComputeMixPlan(cur, nxt);
    ASSERT_EQ(plan.aligned, 1);
    // Ten intervals ending at Cur's last beat, against ten from Nxt's first beat
    // at or after its start.
    EXPECT_EQ(plan.mixStart, 55000);
    EXPECT_EQ(plan.end, 60000);
    EXPECT_EQ(plan.nextStart, 1130);
    EXPECT_EQ(plan.nextMixEnd, 6130);
    EXPECT_EQ(plan.nextPitchEnd, 10130);
    EXPECT_EQ(plan.nextFadeInEnd, 3130);
    EXPECT_EQ(plan.speedNxt, 1000);
}

TEST(MixPlan, AMissingBeatMovesTheRunBeforeTheGap) {
    MixInput cur = Song(120);
    const auto curBeats = Beats(0, 500, 60000, {57000});
    cur.beats = curBeats;
    MixInput nxt = Song(120);
    const auto nxtBeats = Beats(0, 500, 60000, {1500});  // Nxt's run starts after its gap
    nxt.beats = nxtBeats;

    const MixPlan plan = ComputeMixPlan(cur, nxt);
    ASSERT_EQ(plan.aligned, 1);
    EXPECT_EQ(plan.end, 56500);
    EXPECT_EQ(plan.mixStart, 51500);
    EXPECT_EQ(plan.fadeOutStart, 53500);
    EXPECT_EQ(plan.nextStart, 2000);
    EXPECT_EQ(plan.nextMixEnd, 7000);
}

TEST(MixPlan, MeasuredSpeedsAndOffsetOfUnevenBeats) {
    // Cur at 120 BPM; Nxt's beats at 480 ms, its second beat 24 ms late.
    MixInput cur = Song(120);
    const auto curBeats = Beats(0, 500, 60000);
    cur.beats = curBeats;
    MixInput nxt = Song(125);
    std::vector<std::int32_t> nxtBeats = {100};
    for (int m = 1; m <= 20; ++m) nxtBeats.push_back(100 + 480 * m + 24);
    nxt.beats = nxtBeats;

    const MixPlan plan = ComputeMixPlan(cur, nxt);
    ASSERT_EQ(plan.aligned, 1);
    EXPECT_EQ(plan.speedCur, 1000);
    EXPECT_EQ(plan.speedNxt, 964);  // 4824 ms of Nxt against 5000 of Cur
    // Nxt's beats come later than Cur's by trunc((480m + 24) x 1000 / 964) - 500m
    // for m = 1..9, that is 22, 20, ..., 6: sum 126, offset trunc(12.6) = 12, so
    // Nxt starts 12 ms before Cur's anchor.
    EXPECT_EQ(plan.mixStart, 54988);
    EXPECT_EQ(plan.nextStart, 100);
    EXPECT_EQ(plan.nextMixEnd, 4924);
}

// After the plan, where each beat of the two runs is heard, in milliseconds of
// real time from the start of the overlap. Cur's run starts at its beat nearest
// the start of the overlap (the offset may put it a little before or after).
struct HeardBeats {
    std::vector<double> cur, nxt;
};

HeardBeats Heard(const MixPlan& plan, std::span<const std::int32_t> c,
                 std::span<const std::int32_t> d) {
    HeardBeats heard;
    for (std::int32_t beat : c) {
        if (beat >= plan.mixStart - 100 && beat <= plan.end) {
            heard.cur.push_back((beat - plan.mixStart) * 1000.0 / plan.speedCur);
        }
    }
    for (std::int32_t beat : d) {
        if (beat >= plan.nextStart && beat <= plan.nextMixEnd) {
            heard.nxt.push_back((beat - plan.nextStart) * 1000.0 / plan.speedNxt);
        }
    }
    return heard;
}

TEST(MixPlan, JitteredBeatsLandOnEachOtherOnAverage) {
    // Cur's beats are regular; Nxt's are 0 to 40 ms late, each by its own
    // seeded amount, at 480 ms. Lined up, the beats heard together differ by
    // their jitter around a mean of (nearly) 0; an offset of the wrong sign moves
    // Nxt the other way and leaves them twice their mean lateness apart.
    MixInput cur = Song(120);
    const auto curBeats = Beats(0, 500, 60000);
    cur.beats = curBeats;
    std::uint32_t seed = 12345;
    std::vector<std::int32_t> nxtBeats;
    for (int m = 0; m <= 120; ++m) {
        seed = seed * 1664525u + 1013904223u;
        nxtBeats.push_back(200 + 480 * m + static_cast<std::int32_t>(seed >> 16) % 41);
    }
    for (int split = 0; split <= 1; ++split) {
        cur.splitPitching = split;
        for (std::int32_t startAt : {0, 1500, 7000}) {
            MixInput nxt = Song(125);
            nxt.startAt = startAt;
            nxt.beats = nxtBeats;
            const MixPlan plan = ComputeMixPlan(cur, nxt);
            ASSERT_EQ(plan.aligned, 1) << split << " " << startAt;
            const HeardBeats heard = Heard(plan, curBeats, nxtBeats);
            const std::size_t n = std::min(heard.cur.size(), heard.nxt.size());
            ASSERT_GE(n, 10u);
            double mean = 0.0;
            for (std::size_t m = 0; m < n; ++m) mean += heard.nxt[m] - heard.cur[m];
            mean /= static_cast<double>(n);
            EXPECT_LT(std::abs(mean), 2.0) << split << " " << startAt;
        }
    }
}

// Beats of a steady tempo from `first` ms to the end of a 60-second song.
std::vector<std::int32_t> TempoBeats(double bpm, double first) {
    std::vector<std::int32_t> beats;
    for (double at = first; at <= 60000.0; at += 60000.0 / bpm) {
        beats.push_back(static_cast<std::int32_t>(std::lround(at)));
    }
    return beats;
}

TEST(MixPlan, TemposTwoToOneApartMatchEveryOtherBeat) {
    struct Case {
        double curBpm, nxtBpm;
    };
    const Case cases[] = {{174.0, 87.6}, {87.0, 174.0}, {140.0, 71.0}, {70.0, 140.0}};
    for (const Case& c : cases) {
        for (int split = 0; split <= 1; ++split) {
            MixInput cur = Song(c.curBpm);
            cur.splitPitching = split;
            cur.useHalfDouble = 1;
            const auto curBeats = TempoBeats(c.curBpm, 40.0);
            cur.beats = curBeats;
            MixInput nxt = Song(c.nxtBpm);
            nxt.startAt = 1000;
            const auto nxtBeats = TempoBeats(c.nxtBpm, 170.0);
            nxt.beats = nxtBeats;
            const MixPlan plan = ComputeMixPlan(cur, nxt);
            const std::string at = std::to_string(c.curBpm) + " " + std::to_string(split);
            ASSERT_EQ(plan.aligned, 1) << at;
            // The tempos meet at 2:1: Nxt's speed brings its tempo to twice or
            // half Cur's (at Cur's own, or shared, speed).
            const double curHeard = c.curBpm * plan.speedCur / 1000.0;
            const double nxtHeard = c.nxtBpm * plan.speedNxt / 1000.0;
            const double ratio = std::max(curHeard, nxtHeard) / std::min(curHeard, nxtHeard);
            EXPECT_NEAR(ratio, 2.0, 0.01) << at;
            // Every beat of the slower song is heard on a beat of the faster one,
            // and between two of them lies exactly one more beat of the faster.
            const HeardBeats heard = Heard(plan, curBeats, nxtBeats);
            const bool curFaster = c.curBpm > c.nxtBpm;
            const std::vector<double>& slow = curFaster ? heard.nxt : heard.cur;
            const std::vector<double>& fast = curFaster ? heard.cur : heard.nxt;
            ASSERT_GE(slow.size(), 4u) << at;
            int together = 0;
            for (double beat : slow) {
                for (double other : fast) {
                    if (std::abs(other - beat) <= 6.0) ++together;
                }
            }
            const double window = std::min(slow.back(), fast.back());
            const auto inWindow = static_cast<int>(
                std::count_if(slow.begin(), slow.end(), [&](double b) { return b <= window; }));
            EXPECT_GE(together, inWindow - 1) << at;
            const auto fastInWindow = std::count_if(fast.begin(), fast.end(), [&](double b) {
                return b >= slow.front() - 6.0 && b <= slow[3] + 6.0;
            });
            EXPECT_EQ(fastInWindow, 7) << at;
        }
    }
}

TEST(MixPlan, TwoToOneIsAPlainCrossfadeWhenSwitchedOff) {
    MixInput cur = Song(174.0);
    const auto curBeats = TempoBeats(174.0, 0.0);
    cur.beats = curBeats;
    MixInput nxt = Song(87.0);
    const auto nxtBeats = TempoBeats(87.0, 0.0);
    nxt.beats = nxtBeats;
    MixPlan plan = ComputeMixPlan(cur, nxt);
    EXPECT_EQ(plan.aligned, 0);
    EXPECT_EQ(plan.speedCur, 1000);
    EXPECT_EQ(plan.speedNxt, 1000);
    EXPECT_EQ(plan.mixStart, 55000);
    // Three to two is no match either way.
    cur.useHalfDouble = 1;
    nxt.bpm = 116.0;
    const auto third = TempoBeats(116.0, 0.0);
    nxt.beats = third;
    plan = ComputeMixPlan(cur, nxt);
    EXPECT_EQ(plan.aligned, 0);
    EXPECT_EQ(plan.speedNxt, 1000);
}

TEST(MixPlan, NoRunWhenBeatsAreTooFewOrSpeedsOutOfRange) {
    MixInput cur = Song(120);
    const auto few = Beats(58000, 500, 60000);  // only four intervals, anchor at index 0
    cur.beats = few;
    MixInput nxt = Song(125);
    const auto nxtBeats = Beats(0, 480, 60000);
    nxt.beats = nxtBeats;
    MixPlan plan = ComputeMixPlan(cur, nxt);
    EXPECT_EQ(plan.aligned, 0);
    EXPECT_EQ(plan.speedNxt, 960);  // the tempo match stays in force

    // Beats measured much wider than the tempo says: speeds fall back to 1000.
    const auto curBeats = Beats(0, 500, 60000);
    cur.beats = curBeats;
    const auto wide = Beats(0, 900, 60000);
    nxt.bpm = 121;
    nxt.beats = wide;
    plan = ComputeMixPlan(cur, nxt);
    EXPECT_EQ(plan.aligned, 0);
    EXPECT_EQ(plan.speedCur, 1000);
    EXPECT_EQ(plan.speedNxt, 1000);
    EXPECT_EQ(plan.mixStart, 55000);
}

TEST(MixPlanner, PreparePositionComesTenSecondsBeforeTheMix) {
    MixInput song = Song(0, 0);
    EXPECT_EQ(PreparePosition(60000, song, kRate), FramesOf(45000, kRate));
    song.splitPitching = 1;
    EXPECT_EQ(PreparePosition(60000, song, kRate), FramesOf(41000, kRate));
    // A song shorter than its mix plus ten seconds is prepared at once.
    EXPECT_EQ(PreparePosition(12000, song, kRate), 0);
    EXPECT_EQ(PreparePosition(3000, song, kRate), 0);
}

// Times that lie outside a song (an entry not brought into range): the next
// song never starts at or past its end, and the current one never stops
// before its start or past its end.
TEST(MixPlan, TimesOutsideTheSongsAreBroughtInside) {
    struct Case {
        int curLength, stopAt, nxtLength, startAt;
        int end, nextStart;
    };
    for (const Case c : {
             Case{60000, -5000, 60000, 5000, 55000, 5000},  // inside: as they are
             Case{3000, -5000, 5000, 5000, 3000, 0},        // a start at the very end
             Case{3000, 4000, 3, 5000, 3000, 0},            // a stop past the end
             Case{60000, 0, 1000, -200, 60000, 0},          // a start before the song
         }) {
        MixInput cur = Song(0, 0);
        cur.songLength = c.curLength;
        cur.stopAt = c.stopAt;
        cur.mixingLen = 1000;
        MixInput nxt = Song(0, 0);
        nxt.songLength = c.nxtLength;
        nxt.startAt = c.startAt;
        const MixPlan plan = ComputeMixPlan(cur, nxt);
        SCOPED_TRACE(testing::Message()
                     << c.curLength << " " << c.stopAt << " " << c.nxtLength << " " << c.startAt);
        EXPECT_EQ(plan.end, c.end);
        EXPECT_EQ(plan.mixStart, c.end - 1000);
        EXPECT_EQ(plan.nextStart, c.nextStart);
        EXPECT_LE(plan.nextMixEnd, c.nxtLength);
        EXPECT_LE(plan.nextFadeInEnd, c.nxtLength);
    }
}
