// The mixing render, buffer by buffer, without a device: decks over in-memory
// songs at the output format, 4410 frames per buffer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/DeckState.h"
#include "engine/PartnerFileReader.h"
#include "engine/PeakLimiter.h"
#include "support/FakePlayerHost.h"
#include "support/MemoryFileReader.h"

namespace {

constexpr int kRate = 44100;
constexpr int F = 4410;

using SampleFunction = std::function<int(int, int)>;

class Render : public testing::Test {
  protected:
    void SetUp() override { player.StartOffline(); }

    PartnerFileReader* Deck(int frames, SampleFunction sample) {
        auto reader = std::make_unique<MemoryFileReader>(MemoryFileReader::Format{}, frames, sample,
                                                         kRate, 2, 2);
        return player.AddDeck(nullptr, std::move(reader));
    }
    PartnerFileReader* PlayingDeck(int frames, SampleFunction sample) {
        PartnerFileReader* deck = Deck(frames, std::move(sample));
        deck->Play();
        return deck;
    }
    std::vector<std::int16_t> Next() {
        std::vector<std::int16_t> out(2 * F, 12345);
        player.RenderOffline(out.data());
        return out;
    }
    std::vector<FakePlayerHost::Post> Finished(PartnerFileReader* deck) {
        return {{WM_DECK_FINISHED, deck, false}};
    }

    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
};

// The ramp of the in-memory reader, as a 16-bit sample.
std::int16_t Ramp(int frame, int channel) {
    return static_cast<std::int16_t>(RampSample(frame, channel));
}

SampleFunction Constant(int left, int right) {
    return [=](int, int channel) { return channel == 0 ? left : right; };
}

}  // namespace

TEST_F(Render, OneDeckReproducesItsSongAndMasterFiftyHalvesIt) {
    PartnerFileReader* deck = PlayingDeck(20 * F, RampSample);
    for (int buffer = 0; buffer < 2; ++buffer) {
        const auto out = Next();
        for (int i = 0; i < 2 * F; ++i) {
            ASSERT_EQ(out[i], Ramp(buffer * F + i / 2, i % 2)) << buffer << " " << i;
        }
    }
    EXPECT_EQ(deck->Position(), 2 * F);

    host.masterVolume = 50;
    const auto half = Next();
    int negatives = 0;
    for (int i = 0; i < 2 * F; ++i) {
        const int sample = Ramp(2 * F + i / 2, i % 2);
        negatives += sample < 0 && sample % 2 != 0;
        ASSERT_EQ(half[i], sample / 2) << i;  // truncating toward zero
    }
    EXPECT_GT(negatives, 0);  // the rounding direction was exercised

    // A seek takes effect at the next buffer.
    deck->Seek(10);
    host.masterVolume = 100;
    const auto jumped = Next();
    EXPECT_EQ(jumped[0], Ramp(kRate, 0));
    EXPECT_EQ(deck->Position(), kRate + F);
}

TEST_F(Render, TwoFullScaleDecksAreLimitedSymmetricallyUnderFullScale) {
    PlayingDeck(10 * F, Constant(30000, -30000));
    PlayingDeck(10 * F, Constant(30000, -30000));
    const auto out = Next();
    for (int i = 0; i < 2 * F; i += 2) {
        ASSERT_EQ(out[i], PeakLimiter::kCeiling);
        ASSERT_EQ(out[i + 1], -PeakLimiter::kCeiling);
    }
}

// Only one song as it is (volume 100, a gain of 1, master 100) may reach full
// scale; the same samples lifted by a gain, beside a second song or at volume
// 99 come out under it, within the ceiling.
TEST_F(Render, OnlyOneSongAsItIsReachesFullScale) {
    struct Case {
        const char* name;
        double gain;
        int volume;
        bool second;     // a quiet second song plays too
        bool fullScale;  // expected to reach full scale
    };
    const Case cases[] = {
        {"one song as it is", 1.0, 100, false, true},
        {"lifted by its gain", 1.41, 100, false, false},
        {"a hair over unity", 1.0 + 1.0 / DeckState::kGainOne, 100, false, false},
        {"beside a second song", 1.0, 100, true, false},
        {"at volume 99", 1.0, 99, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioPlayer fresh{&host, kRate, 2, 2};
        fresh.StartOffline();
        auto deck = [&](SampleFunction sample) {
            PartnerFileReader* d = fresh.AddDeck(
                nullptr, std::make_unique<MemoryFileReader>(MemoryFileReader::Format{}, 10 * F,
                                                            std::move(sample), kRate, 2, 2));
            d->Play();
            return d;
        };
        // Full scale on every 100th frame, a quieter pattern between.
        PartnerFileReader* loud = deck([](int frame, int channel) {
            return frame % 100 == 0 ? (channel == 0 ? 32767 : -32767) : (frame % 7) * 2000 - 6000;
        });
        loud->State().SetGain(c.gain);
        loud->SetVolume(c.volume);
        if (c.second) deck(Constant(300, -300));
        std::vector<std::int16_t> out(2 * F);
        fresh.RenderOffline(out.data());
        int loudest = 0;
        for (std::int16_t sample : out) loudest = std::max(loudest, std::abs(int{sample}));
        if (c.fullScale) {
            EXPECT_EQ(loudest, 32767);
        } else {
            EXPECT_LT(loudest, 32767);
            EXPECT_LE(loudest, PeakLimiter::kCeiling);
            EXPECT_GE(loudest, PeakLimiter::kCeiling - 1);  // limited, not turned down
        }
    }
}

// The weighted sum is what integers give: trunc(Σ volume × gain × sample /
// (kGainOne × 10000 / master)), toward zero, at any gains and master, for one,
// two and three songs at once.
TEST_F(Render, TheSumOfGainsAndMasterTruncatesTowardZeroExactly) {
    struct Song {
        double gain;
        int volume;
    };
    struct Case {
        std::vector<Song> songs;
        int master;
    };
    const Case cases[] = {
        {{{0.71, 37}}, 100},
        {{{0.5, 100}, {1.0, 100}}, 100},
        {{{0.71, 37}, {1.41, 80}}, 100},
        {{{2.0, 100}, {0.25, 3}}, 50},
        {{{1.19, 71}, {0.84, 71}, {1.0, 100}}, 33},
        {{{3.99, 100}, {1.0, 100}, {0.6, 50}}, 1},
    };
    auto song = [](int k) -> SampleFunction {
        return [k](int frame, int channel) {
            return ((frame * (7919 + 3571 * k) + channel * 104729) % (6001 - 1000 * k)) -
                   (3000 - 500 * k);
        };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.songs.size() << " songs, master " << c.master);
        AudioPlayer fresh{&host, kRate, 2, 2};
        fresh.StartOffline();
        host.masterVolume = c.master;
        std::vector<std::int64_t> weights;
        for (std::size_t k = 0; k < c.songs.size(); ++k) {
            PartnerFileReader* deck = fresh.AddDeck(
                nullptr,
                std::make_unique<MemoryFileReader>(MemoryFileReader::Format{}, 10 * F,
                                                   song(static_cast<int>(k)), kRate, 2, 2));
            deck->Play();
            deck->State().SetGain(c.songs[k].gain);
            deck->SetVolume(c.songs[k].volume);
            weights.push_back(std::int64_t{c.songs[k].volume} * deck->State().Gain());
        }
        std::vector<std::int16_t> out(2 * F);
        fresh.RenderOffline(out.data());
        const std::int64_t divisor = std::int64_t{DeckState::kGainOne} * (10000 / c.master);
        int negativeRemainders = 0;
        for (int i = 0; i < 2 * F; ++i) {
            std::int64_t sum = 0;
            for (std::size_t k = 0; k < weights.size(); ++k) {
                sum += weights[k] * song(static_cast<int>(k))(i / 2, i % 2);
            }
            negativeRemainders += sum < 0 && sum % divisor != 0;
            ASSERT_EQ(out[i], sum / divisor) << i;
        }
        EXPECT_GT(negativeRemainders, 0);  // truncation toward zero was exercised
    }
}

TEST_F(Render, ASingleDeckNeverGivesMinus32768) {
    PlayingDeck(10 * F, Constant(-32768, 32767));
    const auto out = Next();
    EXPECT_EQ(out[0], -32767);
    EXPECT_EQ(out[1], 32767);
}

TEST_F(Render, MutedDecksAndMasterZeroAdvanceSilently) {
    PartnerFileReader* deck = PlayingDeck(10 * F, Constant(1000, 3000));
    deck->Mute();
    for (int buffer = 0; buffer < 2; ++buffer) {
        for (std::int16_t sample : Next()) ASSERT_EQ(sample, 0);
    }
    EXPECT_EQ(deck->Position(), 2 * F);
    // The muted deck still feeds its own display with its input.
    std::vector<std::int16_t> shown(512);
    int count = 512;
    int source = -1;
    deck->Signal().ReadFrom(count, shown.data(), F + 10, &source);
    EXPECT_EQ(count, 512);
    EXPECT_EQ(shown[0], 2000);
    EXPECT_EQ(source, F + 10);

    deck->Mute();
    host.masterVolume = 0;
    for (std::int16_t sample : Next()) ASSERT_EQ(sample, 0);
    EXPECT_EQ(deck->Position(), 3 * F);
}

TEST_F(Render, MainDisplayGetsTheMonoMixAtTheBufferStart) {
    PlayingDeck(10 * F, Constant(1001, -2000));
    host.showsDisplay = true;
    Next();
    Next();
    ASSERT_EQ(host.fed.size(), 2u);
    EXPECT_EQ(host.fed[1].first, F);
    ASSERT_EQ(host.fed[1].second.size(), static_cast<std::size_t>(F));
    EXPECT_EQ(host.fed[1].second[0], (1001 - 2000) / 2);
}

TEST_F(Render, PitchedDeckReadsCeilingFramesAndResamples) {
    PartnerFileReader* deck = PlayingDeck(20 * F, RampSample);
    deck->SetPitch(1100);
    for (int buffer = 0; buffer < 2; ++buffer) {
        const int first = buffer * 4851;
        // What 4851 frames from the deck's position become at 48510 Hz into 44100.
        std::vector<std::int16_t> input(2 * 4851);
        for (int i = 0; i < 2 * 4851; ++i) input[i] = Ramp(first + i / 2, i % 2);
        std::vector<std::int16_t> expected(2 * F + 100);
        int inCount = 4851;
        int outCount = F;
        FileReader::ApplyAPitch(48510, kRate, input.data(), expected.data(), &inCount, &outCount,
                                2);
        ASSERT_EQ(outCount, F);

        const auto out = Next();
        for (int i = 0; i < 2 * F; ++i) ASSERT_EQ(out[i], expected[i]) << buffer << " " << i;
        EXPECT_EQ(deck->Position(), first + 4851);
    }
}

TEST_F(Render, EventsTakeEffectForTheWholeBufferThatHoldsThem) {
    PartnerFileReader* deck = PlayingDeck(10 * F, Constant(10000, 10000));
    deck->AddEvent({2000, EventSetVolume, 50, nullptr});
    deck->AddEvent({F + 1, EventSetVolume, 20, nullptr});
    deck->AddEvent({F, EventSetPitch, 1000, nullptr});  // the limit itself is inside
    deck->AddEvent({2 * F, EventPrepareNext, 0, nullptr});
    deck->AddEvent({2 * F, 7, 0, nullptr});  // unknown kinds are dropped

    const auto first = Next();
    EXPECT_EQ(first.front(), 5000);
    EXPECT_EQ(first.back(), 5000);
    EXPECT_EQ(host.TakePosts(),
              (std::vector<FakePlayerHost::Post>{{WM_DECK_VOLUME_CHANGED, deck, true},
                                                 {WM_DECK_PITCH_CHANGED, deck, true}}));
    const auto second = Next();
    EXPECT_EQ(second.front(), 2000);
    EXPECT_EQ(second.back(), 2000);
    EXPECT_EQ(deck->Volume(), 20);
    EXPECT_EQ(host.TakePosts(),
              (std::vector<FakePlayerHost::Post>{{WM_DECK_VOLUME_CHANGED, deck, true},
                                                 {WM_DECK_PREPARE_NEXT, deck, false}}));
    EXPECT_TRUE(deck->Events().empty());
}

TEST_F(Render, WaitingDecksTakeTheirEventsButDoNotMove) {
    PartnerFileReader* deck = Deck(10 * F, Constant(10000, 10000));
    deck->AddEvent({0, EventSetVolume, 0, nullptr});
    deck->AddEvent({3 * F, EventSetVolume, 100, nullptr});
    for (std::int16_t sample : Next()) ASSERT_EQ(sample, 0);
    EXPECT_EQ(deck->Volume(), 0);
    EXPECT_EQ(deck->Position(), 0);
    EXPECT_EQ(deck->Events().size(), 1u);
}

// A short song's plan puts its partner's start and its own finish at its very
// start: they wait until it plays, so the song after it starts in its turn.
TEST_F(Render, AWaitingDeckNeitherStartsItsPartnerNorFinishes) {
    PartnerFileReader* deck = Deck(10 * F, Constant(0, 0));
    PartnerFileReader* partner = Deck(10 * F, Constant(0, 0));
    deck->AddEvent({0, EventSetVolume, 40, nullptr});
    deck->AddEvent({0, EventStartPartner, 0, partner});
    deck->AddEvent({100, EventFinished, 0, nullptr});
    deck->AddEvent({200, EventSetVolume, 60, nullptr});
    auto finishes = [&] {
        int count = 0;
        for (const FakePlayerHost::Post& post : host.TakePosts()) {
            count += post.message == WM_DECK_FINISHED && post.deck == deck;
        }
        return count;
    };
    for (int buffer = 0; buffer < 2; ++buffer) Next();
    EXPECT_EQ(deck->Volume(), 40);
    EXPECT_TRUE(partner->IsWaiting());
    EXPECT_EQ(finishes(), 0);
    EXPECT_EQ(deck->Events().size(), 3u);

    deck->Play();
    Next();
    EXPECT_FALSE(partner->IsWaiting());
    EXPECT_EQ(deck->Volume(), 60);
    EXPECT_EQ(finishes(), 1);
}

TEST_F(Render, PartnerStartsPartWayIntoABufferAfterASilentLead) {
    PartnerFileReader* cur = PlayingDeck(10 * F, Constant(0, 0));
    // Muted, so that the next song is heard alone, as it is, up to full scale.
    cur->Mute();
    PartnerFileReader* nxt = Deck(10 * F, RampSample);
    cur->AddEvent({F / 2, EventStartPartner, 0, nxt});

    const auto first = Next();
    for (int i = 0; i < F; ++i) ASSERT_EQ(first[i], 0) << i;
    for (int i = F; i < 2 * F; ++i) ASSERT_EQ(first[i], Ramp(i / 2 - F / 2, i % 2)) << i;
    EXPECT_FALSE(nxt->IsWaiting());

    // The next buffer goes on exactly where the lead left off.
    const auto second = Next();
    for (int i = 0; i < 2 * F; ++i) ASSERT_EQ(second[i], Ramp(F / 2 + i / 2, i % 2)) << i;
    EXPECT_EQ(nxt->Position(), F + F / 2);
}

TEST_F(Render, PartnerAlreadyPlayingOrGoneIsLeftAlone) {
    PartnerFileReader* cur = PlayingDeck(10 * F, Constant(0, 0));
    PartnerFileReader* playing = PlayingDeck(10 * F, Constant(0, 0));
    auto* gone = reinterpret_cast<PartnerFileReader*>(&host);
    cur->AddEvent({0, EventStartPartner, 3000, playing});
    cur->AddEvent({0, EventStartPartner, 3000, gone});
    Next();
    EXPECT_EQ(playing->Position(), F);
    EXPECT_TRUE(cur->Events().empty());
}

TEST_F(Render, APartnerStartedAtTheEndOfAFastDecksBufferSoundsFromItsLastFrames) {
    // Cur fast and the partner slow: the event lies at the last song frame Cur
    // reads, which it reaches at the buffer's end.
    PartnerFileReader* cur = PlayingDeck(10 * F, Constant(0, 0));
    cur->SetPitch(1080);
    PartnerFileReader* nxt = Deck(10 * F, Constant(8000, 8000));
    nxt->SetPitch(920);
    const int limit = (1080 * F + 999) / 1000;
    cur->AddEvent({limit, EventStartPartner, 0, nxt});

    const auto first = Next();
    for (int i = 0; i < 2 * (F - 2); ++i) ASSERT_EQ(first[i], 0) << i;
    EXPECT_EQ(nxt->Position(), -limit * 920 / 1080 + 920 * F / 1000);
    const auto second = Next();
    EXPECT_EQ(second.front(), 8000);
    EXPECT_EQ(second.back(), 8000);
}

// A partner started inside a buffer sounds its planned frame at the moment
// the deck before it reaches its event, whatever the two pitches: a click at
// the partner's frame value + 441 sounds 441 of its frames (at its pitch)
// after the event's moment (at the deck's pitch), within 2 frames.
TEST_F(Render, APartnerStartsOnTimeAtAnyPitches) {
    struct Case {
        int curPitch, nxtPitch, eventAt, value;
    };
    const Case cases[] = {
        {1000, 1000, F / 2, 0},   {1000, 960, F / 2, 0},    {1000, 960, F - 10, 0},
        {1000, 1040, F / 3, 0},   {1040, 960, F / 2, 0},    {960, 1040, 4000, 0},
        {1000, 960, F / 2, 3000}, {1040, 960, F / 4, 3000}, {1000, 1080, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.curPitch << " " << c.nxtPitch << " " << c.eventAt << " " << c.value);
        AudioPlayer fresh{&host, kRate, 2, 2};
        fresh.StartOffline();
        const int click = c.value + 441;
        auto make = [&](SampleFunction sample) {
            return fresh.AddDeck(
                nullptr, std::make_unique<MemoryFileReader>(MemoryFileReader::Format{}, 10 * F,
                                                            sample, kRate, 2, 2));
        };
        PartnerFileReader* cur = make(Constant(0, 0));
        cur->SetPitch(c.curPitch);
        cur->Play();
        PartnerFileReader* nxt =
            make([click](int frame, int) { return frame == click ? 30000 : 0; });
        nxt->SetPitch(c.nxtPitch);
        nxt->JumpTo(c.value);
        // A buffer for the waiting partner to take its jump, as it does long
        // before its start in a hand-over.
        std::vector<std::int16_t> out(4 * F, 0);
        fresh.RenderOffline(out.data());
        cur->AddEvent({cur->Position() + c.eventAt, EventStartPartner, c.value, nxt});
        fresh.RenderOffline(out.data());
        fresh.RenderOffline(out.data() + 2 * F);
        // The click's peak, between the output frames its neighbours share.
        int peak = 0;
        for (int frame = 1; frame < 2 * F; ++frame) {
            if (out[2 * frame] > out[2 * peak]) peak = frame;
        }
        const double expected = c.eventAt * 1000.0 / c.curPitch + 441 * 1000.0 / c.nxtPitch;
        EXPECT_NEAR(peak, expected, 2.0);
    }
}

TEST_F(Render, ASongEndingInsideABufferIsFollowedBySilenceAndFinished) {
    const int length = F + 1590;
    PartnerFileReader* deck = PlayingDeck(length, Constant(7000, -7000));
    Next();
    EXPECT_TRUE(host.TakePosts().empty());

    const auto last = Next();
    EXPECT_EQ(last[2 * 1589], 7000);
    EXPECT_EQ(last[2 * 1589 + 1], -7000);
    for (int i = 2 * 1590; i < 2 * F; ++i) ASSERT_EQ(last[i], 0) << i;
    EXPECT_TRUE(deck->IsWaiting());
    EXPECT_EQ(deck->Position(), length);
    EXPECT_EQ(host.TakePosts(), Finished(deck));

    for (int buffer = 0; buffer < 2; ++buffer) {
        for (std::int16_t sample : Next()) ASSERT_EQ(sample, 0);
        EXPECT_EQ(host.TakePosts(), Finished(deck));
    }
    player.RemoveDeck(deck);
    Next();
    EXPECT_TRUE(host.TakePosts().empty());
}
