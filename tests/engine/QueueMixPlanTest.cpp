// A plan queued on real decks and carried out by the render.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/MixQueue.h"
#include "engine/PartnerFileReader.h"
#include "support/FakePlayerHost.h"
#include "support/MemoryFileReader.h"

namespace {

constexpr int kRate = 44100;
constexpr int F = 4410;

class Queue : public testing::Test {
  protected:
    void SetUp() override { player.StartOffline(); }

    PartnerFileReader* Deck(int frames, int level) {
        return player.AddDeck(nullptr, std::make_unique<MemoryFileReader>(
                                           MemoryFileReader::Format{}, frames,
                                           [level](int, int) { return level; }, kRate, 2, 2));
    }
    std::vector<std::int16_t> Next() {
        std::vector<std::int16_t> out(2 * F);
        player.RenderOffline(out.data());
        return out;
    }

    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
};

MixInput Song(int lengthMs) {
    MixInput song;
    song.songLength = lengthMs;
    song.mixingLen = 1000;
    song.pitchingLen = 4000;
    return song;
}

}  // namespace

TEST_F(Queue, ResetsCurAndQueuesBothDecksInOrder) {
    PartnerFileReader* cur = Deck(60 * kRate, 0);
    PartnerFileReader* nxt = Deck(60 * kRate, 0);
    cur->SetPitch(1040);
    cur->SetVolume(60);
    cur->AddEvent({100, EventSetPitch, 1030, nullptr});
    cur->AddEvent({200, EventSetVolume, 50, nullptr});
    cur->AddEvent({300, EventPrepareNext, 0, nullptr});

    MixInput from = Song(60000);
    from.useTempolink = 1;
    from.tempolinkStatus = 3;
    from.bpm = 120;
    MixInput to = Song(60000);
    to.tempolinkStatus = 3;
    to.bpm = 125;
    to.startAt = 1000;
    to.useFadeIn = 1;
    to.fadingInLen = 2000;
    const MixPlan plan = ComputeMixPlan(from, to);
    QueueMixPlan(player, *cur, *nxt, plan, from);

    EXPECT_EQ(cur->Pitch(), 1000);
    EXPECT_EQ(cur->Volume(), 100);
    EXPECT_EQ(host.TakePosts(),
              (std::vector<FakePlayerHost::Post>{{WM_DECK_PITCH_CHANGED, cur, true},
                                                 {WM_DECK_VOLUME_CHANGED, cur, true}}));
    const auto curEvents = cur->Events();
    ASSERT_EQ(curEvents.size(), 3u);  // the prepare event stays
    EXPECT_EQ(curEvents[0], (DeckEvent{300, EventPrepareNext, 0, nullptr}));
    EXPECT_EQ(curEvents[1], (DeckEvent{FramesOf(59000, kRate), EventStartPartner, kRate, nxt}));
    EXPECT_EQ(curEvents[2], (DeckEvent{60 * kRate, EventFinished, 0, nullptr}));

    EXPECT_TRUE(nxt->IsSeekPending());
    EXPECT_EQ(nxt->RequestedPosition(), kRate);
    const auto nxtEvents = nxt->Events();
    ASSERT_EQ(nxtEvents.size(), 1u + 41u + 1u + 101u);
    // Sorted by position; at the start, the queue order is kept.
    EXPECT_EQ(nxtEvents[0], (DeckEvent{0, EventSetVolume, 0, nullptr}));
    EXPECT_EQ(nxtEvents[1], (DeckEvent{kRate, EventSetPitch, 960, nullptr}));
    EXPECT_EQ(nxtEvents[2], (DeckEvent{kRate, EventSetVolume, 0, nullptr}));
    EXPECT_EQ(nxtEvents[3].kind, EventSetVolume);
    for (std::size_t i = 1; i < nxtEvents.size(); ++i) {
        ASSERT_LE(nxtEvents[i - 1].position, nxtEvents[i].position) << i;
    }
}

TEST_F(Queue, TheRenderCarriesOutTheHandOver) {
    PartnerFileReader* cur = Deck(3 * kRate, 10000);
    PartnerFileReader* nxt = Deck(5 * kRate, 5000);
    QueuePrepareNext(player, *cur, 3000, Song(3000));  // at once: the song is short
    QueueMixPlan(player, *cur, *nxt, ComputeMixPlan(Song(3000), Song(5000)), Song(3000));
    cur->Play();

    // The prepare event comes with the first buffer.
    Next();
    EXPECT_EQ(host.TakePosts(),
              (std::vector<FakePlayerHost::Post>{{WM_DECK_PREPARE_NEXT, cur, false}}));
    // Nxt starts at 2.0 s, exactly at buffer 20: buffer 19 holds its start event
    // and gives it a silent lead of the whole buffer.
    for (int buffer = 1; buffer < 20; ++buffer) {
        const auto out = Next();
        ASSERT_EQ(out.front(), 10000) << buffer;
        ASSERT_EQ(out.back(), 10000) << buffer;
    }
    EXPECT_FALSE(nxt->IsWaiting());
    const auto overlap = Next();
    EXPECT_EQ(overlap.front(), 15000);
    EXPECT_EQ(nxt->Position(), F);
    EXPECT_TRUE(host.TakePosts().empty());

    // Buffer 29 holds Cur's finish event and plays its last frame; both say so.
    for (int buffer = 21; buffer < 29; ++buffer) Next();
    EXPECT_TRUE(host.TakePosts().empty());
    Next();
    EXPECT_EQ(host.TakePosts(),
              (std::vector<FakePlayerHost::Post>{{WM_DECK_FINISHED, cur, false},
                                                 {WM_DECK_FINISHED, cur, false}}));
    EXPECT_TRUE(cur->IsWaiting());
    const auto after = Next();
    EXPECT_EQ(after.front(), 5000);
    EXPECT_EQ(host.TakePosts(),
              (std::vector<FakePlayerHost::Post>{{WM_DECK_FINISHED, cur, false}}));
}

// A short song's next hand-over is queued while it still glides back to normal
// speed from its own entry: where that hand-over begins after the glide, the
// glide goes on; where it begins within it, the rest of the glide is drawn
// together to end before (it reset the song at once: a jump in speed).
TEST_F(Queue, ASongStillGlidingInKeepsItsGlideUntilItsOwnHandOverBegins) {
    // B's length, ms; its own hand-over mixes 1 s before its end.
    for (const int nxtLength : {30000, 4500}) {
        AudioPlayer own{&host, kRate, 2, 2};
        own.StartOffline();
        auto deck = [&](int ms) {
            return own.AddDeck(nullptr, std::make_unique<MemoryFileReader>(
                                            MemoryFileReader::Format{}, FramesOf(ms, kRate),
                                            [](int, int) { return 1000; }, kRate, 2, 2));
        };
        PartnerFileReader* a = deck(3000);
        PartnerFileReader* b = deck(nxtLength);
        PartnerFileReader* after = deck(30000);
        // A at 120 BPM into B at 125: B starts at 960 and glides back to 1000
        // over the 4 s after the 1 s overlap, from 1 s to 5 s of B.
        MixInput from = Song(3000);
        from.useTempolink = 1;
        from.tempolinkStatus = 3;
        from.bpm = 120;
        MixInput to = Song(nxtLength);
        to.tempolinkStatus = 3;
        to.bpm = 125;
        QueueMixPlan(own, *a, *b, ComputeMixPlan(from, to), from);
        a->Play();
        std::vector<std::int16_t> out(2 * F);
        // A mixes at 2 s; 3 s on, B is 1.9 s into its song, in its glide.
        for (int buffer = 0; buffer < 50; ++buffer) own.RenderOffline(out.data());
        const int pitch = b->Pitch();
        ASSERT_GT(pitch, 960);
        ASSERT_LT(pitch, 1000);

        const MixInput next = Song(nxtLength);
        const MixPlan itsOwn = ComputeMixPlan(next, Song(30000));
        QueueMixPlan(own, *b, *after, itsOwn, next);
        // The new hand-over is queued either way.
        const auto events = b->Events();
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const DeckEvent& e) {
            return e.kind == EventStartPartner && e.partner == after;
        })) << nxtLength;
        // Its speed goes on from where it was.
        EXPECT_EQ(b->Pitch(), pitch) << nxtLength;
        // B's speed from here on: rising to 1000 by 5 s of its song, and before
        // its own hand-over begins.
        const std::int32_t backBy = FramesOf(
            std::min({5000, itsOwn.mixStart, itsOwn.fadeOutStart, itsOwn.pitchStart}), kRate);
        int last = b->Pitch();
        bool rising = true;
        bool backInTime = b->Pitch() == 1000;
        while (b->Position() < FramesOf(5100, kRate) && !b->IsWaiting()) {
            own.RenderOffline(out.data());
            rising = rising && b->Pitch() >= last;
            last = b->Pitch();
            if (b->Position() <= backBy + F) backInTime = b->Pitch() == 1000;
        }
        EXPECT_TRUE(rising) << nxtLength;
        EXPECT_TRUE(backInTime) << nxtLength;
        EXPECT_EQ(b->Pitch(), 1000) << nxtLength;
        host.TakePosts();
    }
}
