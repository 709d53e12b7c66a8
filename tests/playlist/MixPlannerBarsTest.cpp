// Hand-overs moved onto the bars and phrases of both songs: on songs with
// known bars given to the planner, and on generated songs through their
// analysis.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "playlist/MixPlanner.h"
#include "support/AnalysisHarness.h"
#include "support/AudioFixtures.h"
#include "support/MixSongs.h"
#include "support/TempDir.h"

namespace {

// Beats every interval ms from first to last; every perBar-th from the one at
// index barAt starts a bar, and every phraseBars-th bar from the first a phrase.
struct BarsInput {
    std::vector<std::int32_t> beats, downbeats, phrases;
    int perBar;

    BarsInput(int first, int interval, int last, int barAt, int phraseBars, int perBar = 4)
        : perBar(perBar) {
        for (int at = first, k = 0; at <= last; at += interval, ++k) {
            beats.push_back(at);
            if (k >= barAt && (k - barAt) % perBar == 0) {
                if ((k - barAt) / perBar % phraseBars == 0) phrases.push_back(at);
                downbeats.push_back(at);
            }
        }
    }
    void Into(MixInput& song, bool withBars = true) const {
        song.beats = beats;
        song.beatsPerBar = withBars ? perBar : 0;
        song.downbeats =
            withBars ? std::span<const std::int32_t>(downbeats) : std::span<const std::int32_t>();
        song.phraseBars = withBars ? 4 : 0;
        song.phrases =
            withBars ? std::span<const std::int32_t>(phrases) : std::span<const std::int32_t>();
    }
};

bool Has(const std::vector<std::int32_t>& values, std::int32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

struct PlanCase {
    const char* name;
    int curBarAt;  // Cur's first downbeat, as a beat index
    int nxtBarAt;
    int nxtStartAt;  // Nxt's start point, ms
    int stopAt;      // Cur's stop point
};

const PlanCase kPlanCases[] = {
    {"bars-on-the-beats-after-the-start", 1, 3, 1000, 0},
    {"bars-from-the-first-beats", 0, 0, 0, 0},
    {"an-earlier-stop", 2, 1, 3000, 51000},
};

TEST(BarPlan, NextSongEntersOnADownbeatOfBothAndTheOverlapEndsOnABarLine) {
    for (const PlanCase& c : kPlanCases) {
        MixInput cur = testing_support::MixSong(120);
        cur.useBarAlign = 1;
        cur.stopAt = c.stopAt;
        const BarsInput curBars(0, 500, 60000, c.curBarAt, 4);
        curBars.Into(cur);
        MixInput nxt = testing_support::MixSong(120);
        nxt.startAt = c.nxtStartAt;
        const BarsInput nxtBars(130, 500, 60000, c.nxtBarAt, 4);
        nxtBars.Into(nxt);
        MixInput beatsOnly = cur;
        beatsOnly.useBarAlign = 0;
        const MixPlan aligned = ComputeMixPlan(beatsOnly, nxt);
        ASSERT_EQ(aligned.aligned, 1) << c.name;

        const MixPlan plan = ComputeMixPlan(cur, nxt);
        ASSERT_EQ(plan.aligned, 1) << c.name;
        // Equal tempos and even beats: Nxt starts at the very beat of Cur it
        // meets, so the entry is a downbeat of both, and a phrase of Nxt.
        EXPECT_TRUE(Has(curBars.downbeats, plan.mixStart)) << c.name << " " << plan.mixStart;
        EXPECT_TRUE(Has(nxtBars.phrases, plan.nextStart)) << c.name << " " << plan.nextStart;
        EXPECT_TRUE(Has(curBars.downbeats, plan.end)) << c.name << " " << plan.end;
        EXPECT_TRUE(Has(nxtBars.downbeats, plan.nextMixEnd)) << c.name << " " << plan.nextMixEnd;
        // Moved by at most a phrase (16 beats) each way, never past Cur's end,
        // never before Nxt's start point, and no shorter an overlap.
        EXPECT_LE(plan.end, aligned.end) << c.name;
        EXPECT_LE(aligned.mixStart - plan.mixStart, 16 * 500) << c.name;
        EXPECT_GE(plan.nextStart, aligned.nextStart) << c.name;
        EXPECT_LE(plan.nextStart - aligned.nextStart, 16 * 500) << c.name;
        EXPECT_GE(plan.nextMixEnd - plan.nextStart, aligned.nextMixEnd - aligned.nextStart)
            << c.name;
        EXPECT_EQ(plan.speedNxt, 1000) << c.name;
        // The next song was got ready 20 s before the default plan's mix: the
        // moved mix leaves it at least 5 s of that.
        const int defaultMix = (c.stopAt > 0 ? c.stopAt : 60000) - cur.mixingLen;
        EXPECT_GE(plan.pitchStart, defaultMix - 15000) << c.name;
    }
}

// A short next song's own hand-over is got ready soon after it enters, and
// queuing that one keeps its entry (its glide back to normal speed and its
// fade-in) only where it begins after them: the move stays within that, the
// glide ending sooner where needed, down to half its 4 s. Nxt's phrases fall
// every 8 s from 0.13 s, its bars every 2 s; the overlap lasts 12 beats (6 s).
TEST(BarPlan, AShortNextSongIsMovedOntoAPhraseOnlyWhereItsEntryEndsBeforeItsOwnHandOver) {
    struct Case {
        int length;     // Nxt's length, ms
        int startAt;    // Nxt's start point
        int nextStart;  // where the plan starts Nxt
        int glideEnd;   // where it is back at normal speed
    };
    const Case cases[] = {
        // Got ready at 25 s, its own hand-over no sooner than 30 s: the phrase at
        // 16.13 s ends the entry at 26.13 s (refused while the entry had to end
        // before the song was got ready).
        {40000, 10000, 16130, 26130},
        // Got ready at 13 s, its hand-over from 18 s: the phrase at 8.13 s, its
        // glide ending 130 ms sooner.
        {28000, 1000, 8130, 18000},
        // Got ready at 9 s, its hand-over from 14 s: the phrase's overlap would
        // end after that; the bar at 2.13 s.
        {24000, 1000, 2130, 12130},
    };
    for (const Case& c : cases) {
        MixInput cur = testing_support::MixSong(120);
        cur.useBarAlign = 1;
        const BarsInput curBars(0, 500, 60000, 1, 4);
        curBars.Into(cur);
        MixInput nxt = testing_support::MixSong(120);
        nxt.songLength = c.length;
        nxt.startAt = c.startAt;
        const BarsInput nxtBars(130, 500, c.length, 0, 4);
        nxtBars.Into(nxt);
        const MixPlan plan = ComputeMixPlan(cur, nxt);
        ASSERT_EQ(plan.aligned, 1) << c.length;
        EXPECT_EQ(plan.nextStart, c.nextStart) << c.length;
        EXPECT_EQ(plan.nextPitchEnd, c.glideEnd) << c.length;
        // Nxt's own hand-over, planned from its default mix (10 s of lead and
        // half the preparation lead after it is got ready), begins after Nxt's
        // entry ends.
        const std::int32_t ownFloor =
            c.length - nxt.mixingLen - kPrepareLeadMs + kPrepareLeadMs / 2;
        EXPECT_LE(std::max(plan.nextPitchEnd, plan.nextFadeInEnd), ownFloor) << c.length;
    }
}

// Bars of four and of three meet every twelve beats: with a 12 s overlap at
// 130 BPM (27 beats) the overlap grows to 36 beats to end on a bar line of both.
TEST(BarPlan, BarsOfFourAndOfThreeEndTheOverlapOnABarLineOfBoth) {
    struct Case {
        int curPerBar, nxtPerBar;
    };
    for (const Case c : {Case{4, 3}, Case{3, 4}}) {
        MixInput cur = testing_support::MixSong(130);
        cur.mixingLen = 12000;
        cur.useBarAlign = 1;
        const BarsInput curBars(0, 461, 90000, 1, 4, c.curPerBar);
        curBars.Into(cur);
        cur.songLength = 90000;
        MixInput nxt = testing_support::MixSong(130);
        nxt.startAt = 1000;
        const BarsInput nxtBars(130, 461, 60000, 2, 4, c.nxtPerBar);
        nxtBars.Into(nxt);
        const MixPlan plan = ComputeMixPlan(cur, nxt);
        ASSERT_EQ(plan.aligned, 1) << c.curPerBar;
        EXPECT_TRUE(Has(curBars.downbeats, plan.mixStart)) << c.curPerBar << " " << plan.mixStart;
        EXPECT_TRUE(Has(nxtBars.downbeats, plan.nextStart)) << c.curPerBar << " " << plan.nextStart;
        EXPECT_TRUE(Has(curBars.downbeats, plan.end)) << c.curPerBar << " " << plan.end;
        EXPECT_TRUE(Has(nxtBars.downbeats, plan.nextMixEnd))
            << c.curPerBar << " " << plan.nextMixEnd;
        EXPECT_EQ(plan.nextMixEnd - plan.nextStart, 36 * 461) << c.curPerBar;
    }
}

// Beats found on their attacks scatter a few ms about the song's grid, and a
// downbeat whose instrument speaks later sits later than the rest: the next
// song enters where its grid puts that downbeat, and Cur's anchor moves with
// it so that the beats still meet (both on their grids within a few ms).
TEST(BarPlan, TheNextSongEntersOnItsGridNotOnOneBeatsOwnTiming) {
    struct Case {
        const char* name;
        double nxtBpm;
        std::vector<int> scatter;  // each beat's offset from the grid, repeating
        int curOff;                // how far Cur's anchor may lie off its downbeat
    };
    // At another tempo the speed comes from the first and last beats of the
    // overlap, which scatter too: the beats meet on average, a few ms apart at
    // the entry.
    const Case cases[] = {
        {"every downbeat 24 ms late", 120, {24, -8, -8, -8}, 4},
        {"every downbeat 22 ms early", 120, {-22, 7, 8, 7}, 4},
        {"scattered, at another tempo", 124, {21, -9, 3, -14, 11, -5, -7}, 12},
    };
    for (const Case& c : cases) {
        MixInput cur = testing_support::MixSong(120);
        cur.useBarAlign = 1;
        const BarsInput curBars(0, 500, 60000, 1, 4);
        curBars.Into(cur);
        const int interval = static_cast<int>(60000 / c.nxtBpm);
        BarsInput nxtBars(130, interval, 60000, 0, 4);
        std::vector<std::int32_t> grid = nxtBars.beats;
        for (std::size_t k = 0; k < nxtBars.beats.size(); ++k) {
            nxtBars.beats[k] += c.scatter[k % c.scatter.size()];
        }
        // The bars the analysis found are on the beats it found.
        nxtBars.downbeats.clear();
        nxtBars.phrases.clear();
        for (std::size_t k = 0; k < nxtBars.beats.size(); k += 4) {
            nxtBars.downbeats.push_back(nxtBars.beats[k]);
            if (k % 16 == 0) nxtBars.phrases.push_back(nxtBars.beats[k]);
        }
        MixInput nxt = testing_support::MixSong(c.nxtBpm);
        nxt.startAt = 1000;
        nxtBars.Into(nxt);
        const MixPlan plan = ComputeMixPlan(cur, nxt);
        ASSERT_EQ(plan.aligned, 1) << c.name;
        auto offGrid = [](const std::vector<std::int32_t>& beats, std::int32_t at) {
            std::int32_t best = at - beats.front();
            for (const std::int32_t beat : beats) {
                if (std::abs(at - beat) < std::abs(best)) best = at - beat;
            }
            return best;
        };
        EXPECT_LE(std::abs(offGrid(grid, plan.nextStart)), 4) << c.name << " " << plan.nextStart;
        EXPECT_LE(std::abs(offGrid(curBars.downbeats, plan.mixStart)), c.curOff)
            << c.name << " " << plan.mixStart;
        EXPECT_EQ(plan.nextFadeInEnd, plan.nextStart + nxt.fadingInLen) << c.name;
        EXPECT_EQ(plan.pitchStart, plan.mixStart) << c.name;
    }
}

TEST(BarPlan, SwitchedOffOrWithoutBarsThePlanIsTheBeatAlignedOne) {
    MixInput cur = testing_support::MixSong(120);
    const BarsInput curBars(0, 500, 60000, 1, 4);
    MixInput nxt = testing_support::MixSong(122);
    nxt.startAt = 1000;
    const BarsInput nxtBars(130, 492, 60000, 3, 4);
    // Today's plan: neither song has bars.
    curBars.Into(cur, false);
    nxtBars.Into(nxt, false);
    const MixPlan today = ComputeMixPlan(cur, nxt);
    ASSERT_EQ(today.aligned, 1);

    curBars.Into(cur);
    nxtBars.Into(nxt);
    cur.useBarAlign = 0;
    EXPECT_EQ(ComputeMixPlan(cur, nxt), today);
    cur.useBarAlign = 1;
    EXPECT_NE(ComputeMixPlan(cur, nxt), today);
    // The next song's own setting does not govern this hand-over.
    nxt.useBarAlign = 1;
    cur.useBarAlign = 0;
    EXPECT_EQ(ComputeMixPlan(cur, nxt), today);
    // Bars of one song only.
    cur.useBarAlign = 1;
    nxtBars.Into(nxt, false);
    EXPECT_EQ(ComputeMixPlan(cur, nxt), today);
    nxtBars.Into(nxt);
    curBars.Into(cur, false);
    EXPECT_EQ(ComputeMixPlan(cur, nxt), today);
}

TEST(BarPlan, NoBarsWithinAPhraseLeavesTheBeatAlignedPlan) {
    MixInput cur = testing_support::MixSong(120);
    cur.useBarAlign = 1;
    const BarsInput curBars(0, 500, 60000, 1, 4);
    curBars.Into(cur);
    // Cur's downbeats only in its first half: none within a phrase of its end.
    const std::vector<std::int32_t> early(curBars.downbeats.begin(),
                                          curBars.downbeats.begin() + 10);
    cur.downbeats = early;
    cur.phrases = {};
    MixInput nxt = testing_support::MixSong(120);
    nxt.startAt = 1000;
    const BarsInput nxtBars(130, 500, 60000, 3, 4);
    nxtBars.Into(nxt);
    MixInput off = cur;
    off.useBarAlign = 0;
    EXPECT_EQ(ComputeMixPlan(cur, nxt), ComputeMixPlan(off, nxt));
}

// Two generated songs of known bars, analysed as the player does: the next
// song enters on one of its phrase starts, on a downbeat of the current song.
TEST(BarPlan, AnalysedSongsHandOverOnTheirBars) {
    TempDir dir;
    const fixtures::BarsSong a = fixtures::MakeBarsSong(120.0, 48, 0.0, 21);
    const fixtures::BarsSong b = fixtures::MakeBarsSong(123.0, 48, 0.0, 22);
    auto analyse = [&](const std::string& name, const fixtures::BarsSong& song) {
        AnalysisEntry entry;
        entry.filename = fixtures::WriteWav(dir.File(name), song.pcm);
        AnalysisEntryHost host(entry);
        EXPECT_EQ(AnalyseSong(entry, host), 1);
        EXPECT_EQ(entry.tempolinkStatus, kStatusOk);
        return entry;
    };
    const AnalysisEntry ea = analyse("a.wav", a);
    const AnalysisEntry eb = analyse("b.wav", b);
    auto input = [](const AnalysisEntry& e) {
        MixInput song = testing_support::MixSong(e.bpm);
        song.mixingLen = 12000;
        song.songLength = e.songLength;
        song.startAt = 5000;
        song.useBarAlign = 1;
        song.beats = e.beats;
        song.beatsPerBar = e.beatsPerBar;
        song.downbeats = e.downbeats;
        song.phraseBars = e.phraseBars;
        song.phrases = e.phrases;
        return song;
    };
    MixInput cur = input(ea);
    // Stopping in the last bar that sounds: the songs end on two silent beats,
    // which the analysis may count as the start of one more bar.
    cur.stopAt = -2500;
    const MixInput nxt = input(eb);
    const MixPlan plan = ComputeMixPlan(cur, nxt);
    ASSERT_EQ(plan.aligned, 1);
    auto near = [](const std::vector<std::int64_t>& frames, double ms) {
        return std::any_of(frames.begin(), frames.end(), [&](std::int64_t f) {
            return std::abs(f * 1000.0 / 44100 - ms) <= 20.0;
        });
    };
    // Nxt's first beat sounds at the mix start, which is a bar start of Cur.
    EXPECT_TRUE(near(a.downbeats, plan.mixStart)) << plan.mixStart;
    EXPECT_TRUE(near(b.phrases, plan.nextStart)) << plan.nextStart;
    EXPECT_TRUE(near(a.downbeats, plan.end)) << plan.end;
    EXPECT_TRUE(near(b.downbeats, plan.nextMixEnd)) << plan.nextMixEnd;
}

}  // namespace

namespace {

TEST(BarPlan, ASongThatHandsOverOnTheBarsIsGotReadyTenSecondsSooner) {
    MixInput song = testing_support::MixSong(120);
    const std::int32_t plain = PreparePosition(60000, song, 44100);
    song.useBarAlign = 1;
    EXPECT_EQ(PreparePosition(60000, song, 44100), plain - FramesOf(kBarAlignLeadMs, 44100));
    // Never before the song's start.
    EXPECT_EQ(PreparePosition(20000, song, 44100), 0);
}

// The music stops 20 s before the song's end (a quiet tail): the aligned
// plan mixes before the last beat, 15 s before the default plan's mix.
TEST(BarPlan, ASongWhoseBeatsStopEarlyIsGotReadyBeforeThemAndStillMovesOntoTheBars) {
    MixInput cur = testing_support::MixSong(120);
    cur.useBarAlign = 1;
    const BarsInput curBars(0, 500, 40000, 1, 4);
    curBars.Into(cur);
    MixInput nxt = testing_support::MixSong(120);
    nxt.startAt = 1000;
    const BarsInput nxtBars(130, 500, 60000, 3, 4);
    nxtBars.Into(nxt);
    MixInput off = cur;
    off.useBarAlign = 0;
    const MixPlan aligned = ComputeMixPlan(off, nxt);
    ASSERT_EQ(aligned.aligned, 1);
    ASSERT_EQ(aligned.end, 40000);
    ASSERT_FALSE(Has(curBars.downbeats, aligned.mixStart));

    // Got ready 20 s before the last 5 s of beats, not before the end's 55 s.
    const std::int32_t prepare = PreparePosition(60000, cur, 44100);
    EXPECT_EQ(prepare, FramesOf(35000 - kPrepareLeadMs - kBarAlignLeadMs, 44100));
    const MixPlan plan = ComputeMixPlan(cur, nxt);
    ASSERT_EQ(plan.aligned, 1);
    EXPECT_TRUE(Has(curBars.downbeats, plan.mixStart)) << plan.mixStart;
    EXPECT_TRUE(Has(nxtBars.downbeats, plan.nextStart)) << plan.nextStart;
    EXPECT_TRUE(Has(curBars.downbeats, plan.end)) << plan.end;
    EXPECT_LE(plan.end, 40000);
    EXPECT_GE(FramesOf(plan.pitchStart, 44100), prepare + FramesOf(kPrepareLeadMs / 2, 44100));
}

// Without bar alignment the beat-aligned plan mixes before the song's last
// regular beats as well: where they stop well before the end, the next song
// is got ready the preparation lead before that mix, not after it began.
TEST(BarPlan, WithoutBarAlignmentASongIsGotReadyBeforeItsAlignedMix) {
    struct Case {
        int lastBeat;          // the song's beats stop here; it lasts 60 s
        std::int32_t prepare;  // ms
    };
    const Case cases[] = {
        {40000, 35000 - kPrepareLeadMs},         // the aligned mix at 35 s
        {60000, 60000 - 5000 - kPrepareLeadMs},  // beats to the end: as ever
    };
    for (const Case& c : cases) {
        MixInput cur = testing_support::MixSong(120);
        const BarsInput curBars(0, 500, c.lastBeat, 1, 4);
        curBars.Into(cur);
        MixInput nxt = testing_support::MixSong(120);
        nxt.startAt = 1000;
        const BarsInput nxtBars(130, 500, 60000, 3, 4);
        nxtBars.Into(nxt);
        const MixPlan plan = ComputeMixPlan(cur, nxt);
        ASSERT_EQ(plan.aligned, 1) << c.lastBeat;
        const std::int32_t prepare = PreparePosition(60000, cur, 44100);
        EXPECT_EQ(prepare, FramesOf(c.prepare, 44100)) << c.lastBeat;
        EXPECT_GE(FramesOf(plan.pitchStart, 44100), prepare + FramesOf(kPrepareLeadMs, 44100))
            << c.lastBeat;
    }
}

}  // namespace
