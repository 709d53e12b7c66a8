// A plan turned into the two decks' events, in the order they are queued.

#include "engine/MixQueue.h"

#include "support/MixSongs.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

constexpr int kRate = 44100;

// A 60-second song that mixes over 5 s, pitches over 4 s and fades over 3 s,
// analysed at the given tempo.
MixInput Song(double bpm, int status = 3) {
    return testing_support::MixSong(bpm, status);
}

}  // namespace

TEST(MixEvents, PitchAndFadeRampsInQueueOrder) {
    MixInput cur = Song(120);
    MixInput nxt = Song(125);
    const MixPlan plan = ComputeMixPlan(cur, nxt);
    auto* partner = reinterpret_cast<PartnerFileReader*>(0x1234);
    const MixEvents events = PlanEvents(plan, cur, kRate, 2646000, partner);

    // Cur: start, the fade-out's steps, finish.
    ASSERT_GE(events.cur.size(), 1u + 101u + 1u);
    EXPECT_EQ(events.cur.front(), (DeckEvent{2425500, EventStartPartner, 0, partner}));
    EXPECT_EQ(events.cur[1], (DeckEvent{2425500, EventSetVolume, 100, nullptr}));  // 55.0 s
    EXPECT_EQ(events.cur.back(), (DeckEvent{2646000, EventFinished, 0, nullptr}));
    EXPECT_EQ(events.cur[events.cur.size() - 2], (DeckEvent{2646000, EventSetVolume, 0, nullptr}));

    // Nxt: starts at 960, glides back 960..1000 from 5 s to 9 s, then the fade-in.
    ASSERT_GE(events.nxt.size(), 1u + 41u + 1u + 101u);
    EXPECT_EQ(events.nxt[0], (DeckEvent{0, EventSetPitch, 960, nullptr}));
    EXPECT_EQ(events.nxt[1], (DeckEvent{220500, EventSetPitch, 960, nullptr}));
    EXPECT_EQ(events.nxt[21], (DeckEvent{308700, EventSetPitch, 980, nullptr}));
    EXPECT_EQ(events.nxt[41], (DeckEvent{396900, EventSetPitch, 1000, nullptr}));
    EXPECT_EQ(events.nxt[42], (DeckEvent{0, EventSetVolume, 0, nullptr}));
    EXPECT_EQ(events.nxt[43], (DeckEvent{0, EventSetVolume, 0, nullptr}));
    // Nxt's last step is Cur's last (60 s, 4.8 s into Nxt at 960), where Cur is gone.
    EXPECT_EQ(events.nxt.back(), (DeckEvent{211680, EventSetVolume, 100, nullptr}));

    // Split pitching: Cur glides 1000..1020 over the 4 s before the overlap.
    cur.splitPitching = 1;
    const MixEvents split = PlanEvents(ComputeMixPlan(cur, nxt), cur, kRate, 2646000, partner);
    ASSERT_GE(split.cur.size(), 1u + 21u + 101u + 1u);
    EXPECT_EQ(split.cur[1], (DeckEvent{2249100, EventSetPitch, 1000, nullptr}));   // 51 s
    EXPECT_EQ(split.cur[11], (DeckEvent{2337300, EventSetPitch, 1010, nullptr}));  // 53 s
    EXPECT_EQ(split.cur[21], (DeckEvent{2425500, EventSetPitch, 1020, nullptr}));  // 55 s
    EXPECT_EQ(split.nxt[0], (DeckEvent{0, EventSetPitch, 980, nullptr}));
    EXPECT_EQ(split.nxt[21], (DeckEvent{396900, EventSetPitch, 1000, nullptr}));
}

TEST(MixEvents, EdgeCasesOfTheQueue) {
    // No mixing length and no stop: the partner starts at the reader's last
    // frame, not at the frame of the millisecond length.
    MixInput cur = Song(0, 0);
    cur.mixingLen = 0;
    cur.useFadeOut = 0;
    MixInput nxt = Song(0, 0);
    nxt.useFadeIn = 0;
    nxt.startAt = 59000;  // a start past what 32-bit frames × rate can hold
    const MixEvents ends = PlanEvents(ComputeMixPlan(cur, nxt), cur, kRate, 2646003, nullptr);
    ASSERT_EQ(ends.cur.size(), 2u);
    EXPECT_EQ(ends.cur[0].position, 2646003);
    EXPECT_EQ(ends.cur[0].value, 2601900);
    EXPECT_TRUE(ends.nxt.empty());

    // No pitching length: no pitch events, though the speeds differ.
    MixInput flat = Song(120);
    flat.pitchingLen = 0;
    flat.splitPitching = 1;
    MixInput next = Song(125);
    next.startAt = 50000;
    const MixPlan plan = ComputeMixPlan(flat, next);
    ASSERT_NE(plan.speedCur, 1000);
    const MixEvents none = PlanEvents(plan, flat, kRate, 2646000, nullptr);
    for (const DeckEvent& event : none.cur) EXPECT_NE(event.kind, EventSetPitch);
    for (const DeckEvent& event : none.nxt) EXPECT_NE(event.kind, EventSetPitch);

    // Nxt's first pitch event sits at its start even beyond 48 s.
    next.pitchingLen = 0;
    const MixEvents late =
        PlanEvents(ComputeMixPlan(Song(120), next), Song(120), kRate, 0, nullptr);
    ASSERT_FALSE(late.nxt.empty());
    EXPECT_EQ(late.nxt[0], (DeckEvent{2205000, EventSetPitch, 960, nullptr}));
}

namespace {

// A deck's volume at a song time (ms), from its volume steps; 100 before the first.
double VolumeAt(const std::vector<DeckEvent>& events, double ms) {
    double volume = 100;
    for (const DeckEvent& event : events) {
        if (event.kind == EventSetVolume && event.position <= FramesOf(ms, kRate)) {
            volume = event.value;
        }
    }
    return volume / 100.0;
}

struct FadeCase {
    const char* name;
    std::int32_t mixingLen, fadingInLen, fadingOutLen;
    double nxtBpm;
    bool split;
};

}  // namespace

// Through the overlap the two songs' powers add up to one song's at full volume
// (uncorrelated songs at the same loudness keep their level): a straight
// crossfade dips by 3 dB in its middle, and fades at opposite ends of a long
// overlap leave both at full volume, 3 dB up. The ramps keep their positions.
TEST(MixEvents, FadesHoldOneSongsPowerThroughTheOverlap) {
    const FadeCase cases[] = {
        {"fades at both ends", 5000, 2000, 3000, 125, false},
        {"fades over the whole overlap", 6000, 6000, 6000, 120, false},
        {"split pitching", 8000, 3000, 3000, 124, true},
        {"long overlap, short fades", 12000, 5000, 5000, 118, false},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MixInput cur = Song(120);
        cur.mixingLen = c.mixingLen;
        cur.fadingOutLen = c.fadingOutLen;
        cur.splitPitching = c.split;
        MixInput nxt = Song(c.nxtBpm);
        nxt.fadingInLen = c.fadingInLen;
        const MixPlan plan = ComputeMixPlan(cur, nxt);
        const MixEvents events = PlanEvents(plan, cur, kRate, 2646000, nullptr);

        // The ramps' own 101 steps are all there.
        for (int f = 0; f <= 100; ++f) {
            const auto at =
                FramesOf(plan.fadeOutStart + (plan.end - plan.fadeOutStart) * f * 0.01, kRate);
            EXPECT_TRUE(std::ranges::any_of(events.cur, [&](const DeckEvent& e) {
                return e.kind == EventSetVolume && e.position == at;
            })) << f;
        }

        const double overlap = (plan.end - plan.mixStart) * 1000.0 / plan.speedCur;
        double lowest = 2;
        double highest = 0;
        for (double t = 0; t <= overlap; t += 10) {
            const double a = VolumeAt(events.cur, plan.mixStart + t * plan.speedCur / 1000.0);
            const double b = VolumeAt(events.nxt, plan.nextStart + t * plan.speedNxt / 1000.0);
            lowest = std::min(lowest, a * a + b * b);
            highest = std::max(highest, a * a + b * b);
        }
        EXPECT_GT(lowest, 0.97);
        EXPECT_LT(highest, 1.03);
        EXPECT_EQ(VolumeAt(events.cur, plan.end), 0.0);
        EXPECT_EQ(VolumeAt(events.nxt, plan.nextStart + overlap * plan.speedNxt / 1000.0), 1.0);
    }
}

// A song that fades alone (the other fades by itself) keeps its own steps,
// along a quarter sine: 71 % half-way where a straight line gives 50 %.
TEST(MixEvents, ALoneFadeFollowsAQuarterSine) {
    MixInput cur = Song(120);
    MixInput nxt = Song(125);
    nxt.useFadeIn = 0;
    const MixEvents events = PlanEvents(ComputeMixPlan(cur, nxt), cur, kRate, 2646000, nullptr);
    ASSERT_EQ(events.cur.size(), 1u + 101u + 1u);
    EXPECT_EQ(events.cur[1], (DeckEvent{2513700, EventSetVolume, 100, nullptr}));  // 57.0 s
    EXPECT_EQ(events.cur[51], (DeckEvent{2579850, EventSetVolume, 71, nullptr}));  // 58.5 s
    EXPECT_EQ(events.cur[101], (DeckEvent{2646000, EventSetVolume, 0, nullptr}));  // 60.0 s
    for (const DeckEvent& event : events.nxt) EXPECT_NE(event.kind, EventSetVolume);

    cur.useFadeOut = 0;
    nxt.useFadeIn = 1;
    const MixEvents in = PlanEvents(ComputeMixPlan(cur, nxt), cur, kRate, 2646000, nullptr);
    ASSERT_EQ(in.nxt.size(), 1u + 41u + 1u + 101u);
    EXPECT_EQ(in.nxt[43], (DeckEvent{0, EventSetVolume, 0, nullptr}));
    EXPECT_EQ(in.nxt[93], (DeckEvent{44100, EventSetVolume, 71, nullptr}));  // 1.0 s
    EXPECT_EQ(in.nxt[143], (DeckEvent{88200, EventSetVolume, 100, nullptr}));
}
