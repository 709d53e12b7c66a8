// The deck's displays show what the device plays now, not what the render made
// a buffer ago: a click song played on the manual device in small pieces, as a
// sound card takes it, with a paint after each piece; the song frame each paint
// shows is held against the frame the device was playing then.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/DeckWindow.h"
#include "engine/PartnerFileReader.h"
#include "platform/sound/WaveOut.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/FakePlayerHost.h"
#include "support/HeadlessDriver.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

constexpr int kRate = 44100;

// The frames at which a click starts: the first sample above the threshold
// after at least a tenth of a second below it.
std::vector<std::int64_t> Onsets(const std::vector<std::int16_t>& stereo) {
    std::vector<std::int64_t> onsets;
    std::int64_t quietSince = -kRate;
    const auto frames = static_cast<std::int64_t>(stereo.size() / 2);
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        if (std::abs(stereo[2 * frame]) < 2000) continue;
        if (frame - quietSince >= kRate / 10) onsets.push_back(frame);
        quietSince = frame;
    }
    return onsets;
}

class DeckDisplayLag : public testing::Test {
  protected:
    void SetUp() override { SelectWaveOutDevice(WaveOutDeviceKind::Manual); }
    void TearDown() override { SelectWaveOutDevice(WaveOutDeviceKind::Sdl); }
    // Until the output thread has refilled every buffer the device finished
    // by the time it had played the frames, so that the ring never runs dry.
    bool CaughtUp(std::int64_t frames) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            player.Lock("DeckDisplayLagTest", __LINE__);
            const std::int64_t rendered = player.RenderedCount();
            const std::int64_t finished = frames / player.FramesPerBuffer();
            player.Unlock();
            if (rendered >= finished) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    testing_support::HeadlessDriver driver;
    TempDir dir;
    Options options;
    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
    std::unique_ptr<SongEntry> entry;
};

}  // namespace

TEST_F(DeckDisplayLag, APaintShowsTheFrameTheDeviceIsPlaying) {
    options.SetDefaults();
    fixtures::ClickSound click;
    click.frequency = 2000;
    const fixtures::Pcm song = fixtures::ClickTrack(120, 8.0, click);
    entry = std::make_unique<SongEntry>(nullptr, fixtures::WriteWav(dir.File("clicks.wav"), song),
                                        options);
    PartnerFileReader* deck = player.AddDeck(entry.get(), entry->filename);
    entry->deck = deck;
    ASSERT_TRUE(player.IsPlaying());
    deck->Play();
    const HWAVEOUT device = player.Device();

    // About 6 s through the device, in pieces of 1024 frames (what the
    // sound card takes at a time), each followed by a paint.
    constexpr int kPiece = 1024;
    std::vector<BYTE> played;
    struct Paint {
        std::int64_t heard;  // device frames played
        int shown;           // the song frame the paint showed
    };
    std::vector<Paint> paints;
    std::int64_t heard = 0;
    while (heard < 6 * kRate) {
        DWORD got = 0;
        ASSERT_EQ(PlayWaveOutFrames(device, kPiece, &played, &got), MMSYSERR_NOERROR);
        heard += got;
        ASSERT_TRUE(CaughtUp(heard));
        deck->RefreshDrawingAreas();
        paints.push_back({heard, deck->Window().shownFrame});
    }

    // Where each click of the song sounded on the device: the song frame
    // heard at any device frame follows from the click before it.
    std::vector<std::int16_t> output(played.size() / 2);
    std::memcpy(output.data(), played.data(), played.size());
    const std::vector<std::int64_t> sounded = Onsets(output);
    const std::vector<std::int64_t> inSong = Onsets(song.samples);
    ASSERT_GE(sounded.size(), 8u);
    ASSERT_GE(inSong.size(), sounded.size());
    double worstMs = 0;
    double sumMs = 0;
    int measured = 0;
    for (const Paint& paint : paints) {
        auto after = std::upper_bound(sounded.begin(), sounded.end(), paint.heard);
        if (after == sounded.begin()) continue;  // before the song's first click
        const auto k = static_cast<std::size_t>(after - sounded.begin() - 1);
        const std::int64_t songFrame = inSong[k] + (paint.heard - sounded[k]);
        const double lagMs = (songFrame - paint.shown) * 1000.0 / kRate;
        worstMs = std::max(worstMs, std::abs(lagMs));
        sumMs += std::abs(lagMs);
        ++measured;
    }
    ASSERT_GT(measured, 200);
    std::printf(
        "display lag over %d paints: mean %.2f ms, worst %.2f ms (one display period: 40 ms)\n",
        measured, sumMs / measured, worstMs);
    RecordProperty("worstLagMs", static_cast<int>(worstMs));
    // Within one display period; the device's own position is exact here.
    EXPECT_LT(worstMs, 40.0);
    EXPECT_LT(worstMs, 1.0);
}
