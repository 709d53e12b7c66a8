// The deck window's controls, driven as a user drives them: each button does
// what its row says, Shift, Ctrl and Alt choose the jump, the sliders and the
// position bar become the deck's operations, and the render's notices move
// the sliders without coming back as the user's moves.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/DeckWindow.h"
#include "engine/PartnerFileReader.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/FakePlayerHost.h"
#include "support/HeadlessDriver.h"
#include "support/MemoryFileReader.h"
#include "support/TempDir.h"
#include "toolkit/Button.h"
#include "toolkit/DrawingArea.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/TrackBar.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

constexpr int kRate = 44100;
constexpr int F = 4410;
constexpr int kSongFrames = 20 * kRate;

class DeckControlsTest : public testing::Test {
  protected:
    void SetUp() override {
        player.StartOffline();
        options.SetDefaults();
        entry = std::make_unique<SongEntry>(
            nullptr, fixtures::WriteWav(dir.File("Twenty.wav"), fixtures::Tone(330, 20.0, 0.3)),
            options);
        deck = player.AddDeck(entry.get(), entry->filename);
        entry->deck = deck;
        driver.RunUntilIdle();
    }
    DeckWindow& Window() { return deck->Window(); }
    void Render(int buffers = 1) {
        std::vector<std::int16_t> out(2 * F);
        for (int i = 0; i < buffers; ++i) player.RenderOffline(out.data());
    }
    // A click in the middle of the control, with the modifiers held.
    void Click(const Widget& control, unsigned modifiers = testing_support::kNoModifier) {
        const int x = const_cast<Widget&>(control).X() + control.Width() / 2;
        const int y = const_cast<Widget&>(control).Y() + control.Height() / 2;
        driver.Click(deck->hwnd, x, y, display::MouseButton::Left, modifiers);
        driver.RunUntilIdle();
    }
    // Playing from the frame, as after a render.
    void PlayFrom(int frame) {
        deck->JumpTo(frame);
        if (deck->IsWaiting()) deck->Play();
        Render();
    }
    std::vector<DeckEvent> EventsOfKind(int kind) {
        std::vector<DeckEvent> found;
        for (const DeckEvent& event : deck->Events()) {
            if (event.kind == kind) found.push_back(event);
        }
        return found;
    }

    HeadlessDriver driver;
    TempDir dir;
    Options options;
    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
    std::unique_ptr<SongEntry> entry;
    PartnerFileReader* deck = nullptr;
};

}  // namespace

TEST_F(DeckControlsTest, TheControlsStandWhereTheWindowsSizeLaysThemOut) {
    struct Place {
        const char* what;
        const Widget* control;
        RECT rect;
    };
    const Place places[] = {
        {"Stop", Window().stopButton, {10, 10, 30, 30}},
        {"Rew", Window().rewButton, {40, 10, 60, 30}},
        {"Play", Window().playButton, {70, 10, 90, 30}},
        {"Pause", Window().pauseButton, {100, 10, 120, 30}},
        {"Forward", Window().forwardButton, {130, 10, 150, 30}},
        {"Mute", Window().muteButton, {160, 10, 180, 30}},
        {"pitch", Window().pitchSlider, {180, 10, 260, 30}},
        {"reset pitch", Window().resetPitchButton, {260, 15, 270, 25}},
        {"info", Window().infoArea, {10, 40, 250, 210}},
        {"position", Window().positionBar, {10, 220, 250, 230}},
        {"volume", Window().volumeSlider, {255, 40, 275, 210}},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        const RECT rect{place.control->X(), place.control->Y(),
                        place.control->X() + place.control->Width(),
                        place.control->Y() + place.control->Height()};
        EXPECT_EQ(rect.left, place.rect.left);
        EXPECT_EQ(rect.top, place.rect.top);
        EXPECT_EQ(rect.right, place.rect.right);
        EXPECT_EQ(rect.bottom, place.rect.bottom);
    }
    // The sliders and the bar start from the deck: normal speed, full volume
    // (the top), the start of the song; 20 s and a page of bar.
    int low = 0;
    int high = 0;
    Window().pitchSlider->GetRange(low, high);
    EXPECT_EQ(low, 900);
    EXPECT_EQ(high, 1100);
    EXPECT_EQ(Window().pitchSlider->GetPos(), 1000);
    Window().volumeSlider->GetRange(low, high);
    EXPECT_EQ(high, 100);
    EXPECT_EQ(Window().volumeSlider->GetPos(), 0);
    Window().positionBar->GetRange(low, high);
    EXPECT_EQ(high, 200 + 100);
    EXPECT_EQ(Window().positionBar->GetPos(), 0);
}

TEST_F(DeckControlsTest, EachTransportButtonDoesItsOperation) {
    // Play starts the waiting deck where it stands.
    Click(*Window().playButton);
    EXPECT_FALSE(deck->IsWaiting());
    Render(3);
    EXPECT_EQ(deck->Position(), 3 * F);
    // Pause holds it, and Pause again goes on.
    Click(*Window().pauseButton);
    Render();
    EXPECT_TRUE(deck->IsWaiting());
    EXPECT_EQ(deck->Position(), 3 * F);
    Click(*Window().pauseButton);
    Render();
    EXPECT_EQ(deck->Position(), 4 * F);
    // Play on a playing deck starts the song again.
    Click(*Window().playButton);
    Render();
    EXPECT_EQ(deck->Position(), F);
    // Mute silences it, shown by the button's second icon, and back.
    Click(*Window().muteButton);
    EXPECT_TRUE(deck->IsMuted());
    EXPECT_TRUE(Window().muteButton->GetState());
    Click(*Window().muteButton);
    EXPECT_FALSE(deck->IsMuted());
    EXPECT_FALSE(Window().muteButton->GetState());
    // Stop goes back to the start and waits.
    Click(*Window().stopButton);
    Render();
    EXPECT_TRUE(deck->IsWaiting());
    EXPECT_EQ(deck->Position(), 0);
    // Reset pitch: normal speed, the planned glide dropped, the slider back.
    deck->SetPitch(1060);
    deck->AddEvent({10 * F, EventSetPitch, 1030, nullptr});
    deck->AddEvent({10 * F, EventSetVolume, 70, nullptr});
    Window().pitchSlider->SetPos(1060);
    Window().pitchSlider->Apply();
    Click(*Window().resetPitchButton);
    EXPECT_EQ(deck->Pitch(), 1000);
    EXPECT_TRUE(EventsOfKind(EventSetPitch).empty());
    EXPECT_EQ(EventsOfKind(EventSetVolume).size(), 1u);
    EXPECT_EQ(Window().pitchSlider->GetPos(), 1000);
    // None of it went to the main window.
    EXPECT_TRUE(host.TakePosts().empty());
}

TEST_F(DeckControlsTest, ForwardAndRewJumpByTheStepTheModifierKeysChoose) {
    using testing_support::kAlt;
    using testing_support::kControl;
    using testing_support::kShift;
    struct Case {
        const char* keys;
        unsigned modifiers;
        bool analysed;  // at 100 BPM: a beat is 26460 frames
        int step;
    };
    const Case cases[] = {
        {"no key", testing_support::kNoModifier, true, 10 * kRate},
        {"Ctrl: one beat", kControl, true, 26460},
        {"Shift: eight beats", kShift, true, 8 * 26460},
        {"Shift and Ctrl: eight beats", kShift | kControl, true, 8 * 26460},
        {"Alt: an eighth of a beat", kAlt, true, 26460 / 8},
        {"Ctrl, not analysed: half a second", kControl, false, kRate / 2},
        {"Shift, not analysed: four seconds", kShift, false, 4 * kRate},
        {"Alt, not analysed", kAlt, false, kRate / 2 / 8},
    };
    const int from = 10 * kRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        entry->tempolinkStatus = c.analysed ? SongEntry::StatusOk : SongEntry::StatusFailed;
        entry->bpm = c.analysed ? 100 : 0;
        PlayFrom(from);
        Click(*Window().forwardButton, c.modifiers);
        EXPECT_EQ(deck->RequestedPosition(), from + c.step);
        EXPECT_TRUE(deck->IsSeekPending());
        // The bar shows where the jump goes, in tenths of a second.
        EXPECT_EQ(Window().positionBar->GetPos(),
                  static_cast<int>(static_cast<long long>(from + c.step) * 10 / kRate));
        PlayFrom(from);
        Click(*Window().rewButton, c.modifiers);
        EXPECT_EQ(deck->RequestedPosition(), from - c.step);
    }
    // Not past the ends of the song.
    PlayFrom(kSongFrames - kRate);
    Click(*Window().forwardButton);
    EXPECT_EQ(deck->RequestedPosition(), kSongFrames);
    PlayFrom(kRate);
    Click(*Window().rewButton);
    EXPECT_EQ(deck->RequestedPosition(), 0);
}

TEST_F(DeckControlsTest, ThePositionBarSeeksOnlyWhereTheThumbIsDropped) {
    PlayFrom(0);
    ScrollBar& bar = *Window().positionBar;
    // The thumb stands at the start of the track, right of the left arrow.
    const int y = bar.Y() + bar.Height() / 2;
    const int grab = bar.X() + bar.Height() + 3;
    driver.MouseDown(deck->hwnd, grab, y);
    driver.RunUntilIdle();
    for (int step = 1; step <= 6; ++step) {
        driver.MouseMove(deck->hwnd, grab + 10 * step, y);
        driver.RunUntilIdle();
        Render();
        // Playback goes on; nothing is asked of the deck while the thumb moves.
        EXPECT_FALSE(deck->IsSeekPending()) << step;
        EXPECT_EQ(deck->Position(), (step + 1) * F) << step;
    }
    driver.MouseUp(deck->hwnd, grab + 60, y);
    driver.RunUntilIdle();
    const int tenths = bar.GetPos();
    EXPECT_GT(tenths, 50);
    EXPECT_TRUE(deck->IsSeekPending());
    EXPECT_EQ(deck->RequestedPosition(), kRate * tenths / 10);
    Render();
    EXPECT_EQ(deck->Position(), kRate * tenths / 10 + F);

    // A click in the track beyond the thumb pages on, a page of 10 s.
    driver.Click(deck->hwnd, bar.X() + bar.Width() - bar.Height() - 2, y);
    driver.RunUntilIdle();
    EXPECT_EQ(bar.GetPos(), tenths + 100);
    EXPECT_EQ(deck->RequestedPosition(), kRate * (tenths + 100) / 10);
}

// A song over 54.6 minutes has more tenths of a second than a scroll message's
// 16 bits hold: the thumb dropped at its end still seeks there.
TEST_F(DeckControlsTest, ThePositionBarSeeksWhereTheThumbIsDroppedOnASongOverAnHour) {
    // 70 minutes, held small: 2000 Hz mono 8-bit, delivered at 44100 Hz.
    constexpr int kMinutes = 70;
    PartnerFileReader* long_ =
        player.AddDeck(nullptr, std::make_unique<MemoryFileReader>(
                                    MemoryFileReader::Format{2000, 1, 8}, kMinutes * 60 * 2000,
                                    [](int, int) { return 128; }, kRate, 2, 2));
    driver.RunUntilIdle();
    ScrollBar& bar = *long_->Window().positionBar;
    const int y = bar.Y() + bar.Height() / 2;
    const int grab = bar.X() + bar.Height() + 3;
    for (const int x : {grab, bar.X() + bar.Width() / 2, bar.X() + bar.Width() + 50}) {
        if (x == grab) {
            driver.MouseDown(long_->hwnd, x, y);
        } else {
            driver.MouseMove(long_->hwnd, x, y);
        }
        driver.RunUntilIdle();
    }
    driver.MouseUp(long_->hwnd, bar.X() + bar.Width() + 50, y);
    driver.RunUntilIdle();
    // The thumb's last place: a page of 100 over a range to the song's tenths + 100.
    const int last = kMinutes * 600 + 1;
    EXPECT_EQ(bar.GetPos(), last);
    EXPECT_TRUE(long_->IsSeekPending());
    EXPECT_EQ(long_->RequestedPosition(), kRate / 10 * last);
}

TEST_F(DeckControlsTest, DraggingTheSlidersTakesOverFromAPlannedGlideAndFade) {
    PlayFrom(0);
    // A hand-over under way: a glide and a fade are planned further on.
    for (int k = 1; k <= 5; ++k) {
        deck->AddEvent({k * 4 * F, EventSetPitch, 1000 + 10 * k, nullptr});
        deck->AddEvent({k * 4 * F, EventSetVolume, 100 - 10 * k, nullptr});
    }
    deck->AddEvent({30 * F, EventFinished, 0, nullptr});

    // The pitch thumb, at 1000 in the middle of its channel, dragged left.
    TrackBar& pitch = *Window().pitchSlider;
    const int px = pitch.X() + pitch.Width() / 2;
    const int py = pitch.Y() + pitch.Height() / 2;
    driver.MouseDown(deck->hwnd, px, py);
    driver.MouseMove(deck->hwnd, px - 15, py);
    driver.RunUntilIdle();
    EXPECT_LT(deck->Pitch(), 1000);
    EXPECT_GE(deck->Pitch(), 900);
    EXPECT_EQ(deck->Pitch(), pitch.GetPos());
    EXPECT_TRUE(EventsOfKind(EventSetPitch).empty());
    driver.MouseUp(deck->hwnd, px - 15, py);
    driver.RunUntilIdle();
    const int dragged = deck->Pitch();
    EXPECT_EQ(dragged, pitch.GetPos());
    // The fade still runs: the render changes the volume, the notice moves
    // the slider, and that is no user's move: the fade goes on.
    for (int i = 0; i < 10 && deck->Volume() == 100; ++i) Render();
    EXPECT_EQ(deck->Volume(), 90);
    SendMessage(deck->hwnd, WM_DECK_VOLUME_CHANGED, 0, 0);
    EXPECT_EQ(Window().volumeSlider->GetPos(), 10);
    EXPECT_EQ(EventsOfKind(EventSetVolume).size(), 4u);
    EXPECT_EQ(deck->Pitch(), dragged);

    // The user takes the volume down (a press on the channel below the thumb
    // pages it down): the fade stops where the user holds it; the song still
    // ends where the plan ends it.
    TrackBar& volume = *Window().volumeSlider;
    const int vx = volume.X() + volume.Width() / 2;
    const int vy = volume.Y() + volume.Height() - 20;
    driver.MouseDown(deck->hwnd, vx, vy);
    driver.RunUntilIdle();
    const int held = deck->Volume();
    EXPECT_EQ(held, 85);
    EXPECT_EQ(held, 100 - volume.GetPos());
    EXPECT_TRUE(EventsOfKind(EventSetVolume).empty());
    EXPECT_EQ(EventsOfKind(EventFinished).size(), 1u);
    driver.MouseUp(deck->hwnd, vx, vy);
    driver.RunUntilIdle();
    Render(8);
    EXPECT_EQ(deck->Volume(), 100 - volume.GetPos());
    EXPECT_EQ(deck->Pitch(), dragged);

    // A glide the render carries out moves the pitch slider without feeding
    // back: the plan's later steps stay.
    deck->AddEvent({deck->Position() + 1, EventSetPitch, 1040, nullptr});
    deck->AddEvent({deck->Position() + 8 * F, EventSetPitch, 1050, nullptr});
    Render();
    SendMessage(deck->hwnd, WM_DECK_PITCH_CHANGED, 0, 0);
    EXPECT_EQ(pitch.GetPos(), 1040);
    EXPECT_EQ(deck->Pitch(), 1040);
    EXPECT_EQ(EventsOfKind(EventSetPitch).size(), 1u);
}
