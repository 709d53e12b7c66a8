// The deck's event list and transport operations, applied by the render.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "support/FakePlayerHost.h"
#include "support/MemoryFileReader.h"

namespace {

// Treats a deck's transport calls as requests that the next render carries out: a test makes a
// call, renders one buffer and reads the position and state. The song is a ramp in memory, 100
// buffers or ten seconds long, so no file or song entry is needed. Event list, pitch, volume and
// requested position can be read straight after the call, without a render. The jump sizes are
// checked apart, as plain arithmetic.
constexpr int kRate = 44100;
// A tenth of a second at kRate, and how far one render moves a playing deck at normal pitch. The
// expected positions are all built on it.
constexpr int F = 4410;

class Deck : public testing::Test {
  protected:
    void SetUp() override {
        player.StartOffline();
        deck = player.AddDeck(
            nullptr, std::make_unique<MemoryFileReader>(MemoryFileReader::Format{}, 100 * F,
                                                        RampSample, kRate, 2, 2));
    }
    void Render() {
        // Two samples for each of the F frames. The sound is thrown away, as the tests look at
        // what rendering does to the deck.
        std::vector<std::int16_t> out(2 * F);
        player.RenderOffline(out.data());
    }

    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
    PartnerFileReader* deck = nullptr;
};

}  // namespace

TEST_F(Deck, EventsStaySortedAndEqualPositionsKeepTheirOrder) {
    // The values serve as labels for the order of adding. Sorted by position, 100, 100, 500, 500,
    // 900, they must read 2, 990, 1, 3, 980.
    deck->AddEvent({500, EventSetVolume, 1, nullptr});
    deck->AddEvent({100, EventSetVolume, 2, nullptr});
    deck->AddEvent({500, EventSetVolume, 3, nullptr});
    deck->AddEvent({100, EventSetPitch, 990, nullptr});
    deck->AddEvent({900, EventSetPitch, 980, nullptr});
    std::vector<int> values;
    for (const DeckEvent& event : deck->Events()) values.push_back(event.value);
    EXPECT_EQ(values, (std::vector<int>{2, 990, 1, 3, 980}));

    DeckEvent event;
    // An event is due once the given frame has reached its position: at 99 the one at 100 stays in
    // the list, at 100 it is taken out.
    EXPECT_FALSE(deck->State().PopEvent(event, 99));
    ASSERT_TRUE(deck->State().PopEvent(event, 100));
    EXPECT_EQ(event.value, 2);

    // Two volume events stand at 500, so the value must count in the match: 3 goes and 1 stays.
    // Removing the pitch events then takes 990 and 980.
    deck->RemoveEvent({500, EventSetVolume, 3, nullptr});
    deck->RemoveEventsOfKind(EventSetPitch);
    ASSERT_EQ(deck->Events().size(), 1u);
    EXPECT_EQ(deck->Events()[0].value, 1);
    deck->ClearEvents();
    EXPECT_TRUE(deck->Events().empty());
}

TEST_F(Deck, PlayStartsWhereItStandsAndRestartsAPlayingDeck) {
    EXPECT_TRUE(deck->IsWaiting());
    // Seek counts in tenths of a second, so 5 is frame 22050.
    deck->Seek(5);  // 0.5 s
    Render();
    EXPECT_EQ(deck->Position(), kRate / 2);  // a waiting deck takes the jump but stays
    deck->Play();
    Render();
    EXPECT_EQ(deck->Position(), kRate / 2 + F);

    deck->Play();  // playing: back to the start
    EXPECT_TRUE(deck->IsSeekPending());
    Render();
    EXPECT_EQ(deck->Position(), F);
    // One entry for each 512 frames begun: 4410 frames fill 8 blocks and part of a ninth. Entries
    // kept from before the restart would make it more.
    EXPECT_EQ(deck->Signal().UsedCount(), (F + 511) / 512);  // the history began again

    deck->Pause();
    Render();
    EXPECT_EQ(deck->Position(), F);
    // Pause is a toggle: the first call held the position at F, this one lets the deck run on from
    // there.
    deck->Pause();
    Render();
    EXPECT_EQ(deck->Position(), 2 * F);

    // Unlike a pause, stopping also returns to the start, so the next Play begins at frame 0.
    deck->Stop();
    Render();
    EXPECT_TRUE(deck->IsWaiting());
    EXPECT_EQ(deck->Position(), 0);
    deck->Play();
    Render();
    EXPECT_EQ(deck->Position(), F);
}

TEST_F(Deck, SettingThePitchOrVolumeDropsTheirScheduledChanges) {
    // Nothing is rendered in this test, so an event can leave the list only through the setters.
    deck->AddEvent({10 * F, EventSetPitch, 1010, nullptr});
    deck->AddEvent({10 * F, EventSetVolume, 50, nullptr});
    deck->SetPitch(950);
    EXPECT_EQ(deck->Pitch(), 950);
    ASSERT_EQ(deck->Events().size(), 1u);
    EXPECT_EQ(deck->Events()[0].kind, EventSetVolume);

    deck->AddEvent({10 * F, EventSetPitch, 1010, nullptr});
    deck->ResetPitch();
    EXPECT_EQ(deck->Pitch(), 1000);
    EXPECT_EQ(deck->Events().size(), 1u);
    // A volume set by hand stops a fade the same way.
    deck->AddEvent({10 * F, EventSetPitch, 1010, nullptr});
    deck->SetVolume(30);
    EXPECT_EQ(deck->Volume(), 30);
    ASSERT_EQ(deck->Events().size(), 1u);
    EXPECT_EQ(deck->Events()[0].kind, EventSetPitch);
}

TEST_F(Deck, JumpsStopAtTheEndsOfTheSong) {
    deck->Play();
    Render();
    // With no analysis the step is half a second, and Shift takes eight of them: 8 × 22050 =
    // 176400 frames, four seconds.
    deck->Forward(PartnerFileReader::JumpFrames(kRate, false, 0, PartnerFileReader::kShift));
    // From where the last buffer began: four seconds on.
    EXPECT_EQ(deck->RequestedPosition(), 4 * kRate);
    Render();
    EXPECT_EQ(deck->Position(), 4 * kRate + F);
    deck->Rew(20 * kRate);
    EXPECT_EQ(deck->RequestedPosition(), 0);
    deck->Forward(200 * kRate);
    // No render came between the two jumps, so this request replaces the one to 0. It is held at
    // the song's last position, 441000, where the next render sets the deck waiting.
    EXPECT_EQ(deck->RequestedPosition(), 100 * F);
    Render();
    EXPECT_TRUE(deck->IsWaiting());
}

TEST(DeckJump, StepsByBeatOrHalfSecondAndModifierKeys) {
    using D = PartnerFileReader;
    struct Case {
        bool analysed;
        double bpm;
        int modifiers;
        // At 120 BPM a beat is 44100 × 60 / 120 = 22050 frames, the same as the half second used
        // without analysis. Shift multiplies that by eight, with Ctrl or with Alt. Alt alone
        // divides it by eight, and 2756.25 is cut to 2756.
        int frames;
    } cases[] = {
        {false, 0, 0, 441000},         // no key: 10 seconds
        {true, 120, D::kCtrl, 22050},  // one beat
        {true, 120, D::kShift | D::kCtrl, 176400},
        {true, 120, D::kAlt, 2756},   // an eighth of a beat
        {false, 0, D::kCtrl, 22050},  // half a second
        {false, 0, D::kShift | D::kAlt, 176400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(D::JumpFrames(kRate, c.analysed, c.bpm, c.modifiers), c.frames)
            << c.analysed << " " << c.modifiers;
    }
}
