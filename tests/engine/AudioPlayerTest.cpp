// The sound output over the manual device: the ring, the output thread, the
// device callback, and starting and stopping with the decks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/MixQueue.h"
#include "engine/PartnerFileReader.h"
#include "platform/kernel/Kernel.h"
#include "platform/sound/WaveOut.h"
#include "sources/ThreadedFileReader.h"
#include "support/FakePlayerHost.h"
#include "support/MemoryFileReader.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

constexpr int kRate = 44100;
constexpr int F = 4410;

std::unique_ptr<FileReader> Song(int frames) {
    return std::make_unique<MemoryFileReader>(MemoryFileReader::Format{}, frames, RampSample, kRate,
                                              2, 2);
}

class Output : public testing::Test {
  protected:
    void SetUp() override { SelectWaveOutDevice(WaveOutDeviceKind::Manual); }
    void TearDown() override { SelectWaveOutDevice(WaveOutDeviceKind::Sdl); }

    // Waits (with a generous limit, so that a fault fails instead of hanging)
    // until the output thread has rendered count buffers.
    bool WaitRendered(int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            player.Lock("AudioPlayerTest", __LINE__);
            const int rendered = player.RenderedCount();
            player.Unlock();
            if (rendered >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::vector<std::int16_t> Complete(int buffers) {
        std::vector<BYTE> played;
        UINT completed = 0;
        EXPECT_EQ(CompleteWaveOutBuffers(player.Device(), buffers, &played, &completed),
                  MMSYSERR_NOERROR);
        EXPECT_EQ(completed, static_cast<UINT>(buffers));
        std::vector<std::int16_t> samples(played.size() / 2);
        std::memcpy(samples.data(), played.data(), played.size());
        return samples;
    }

    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
};

}  // namespace

TEST_F(Output, AddingADeckStartsTheRingAndTheSongFollowsItsSilence) {
    PartnerFileReader* deck = player.AddDeck(nullptr, Song(20 * F));
    ASSERT_TRUE(player.IsPlaying());
    EXPECT_TRUE(host.timerOn);
    EXPECT_EQ(player.FramesPerBuffer(), F);
    EXPECT_EQ(player.BufferCount(), 6);
    HWAVEOUT device = player.Device();
    ASSERT_NE(device, nullptr);
    player.StartAudio();  // running: nothing changes
    EXPECT_EQ(player.Device(), device);

    deck->Play();
    // The ring starts with six buffers of silence; each one played is rendered
    // again with the song.
    const auto silence = Complete(6);
    ASSERT_EQ(silence.size(), static_cast<std::size_t>(6 * 2 * F));
    for (std::int16_t sample : silence) ASSERT_EQ(sample, 0);
    ASSERT_TRUE(WaitRendered(6));

    const auto song = Complete(6);
    ASSERT_EQ(song.size(), static_cast<std::size_t>(6 * 2 * F));
    for (std::size_t i = 0; i < song.size(); ++i) {
        ASSERT_EQ(song[i], static_cast<std::int16_t>(RampSample(static_cast<int>(i / 2), i % 2)))
            << i;
    }
    ASSERT_TRUE(WaitRendered(12));
    player.Lock("AudioPlayerTest", __LINE__);
    EXPECT_EQ(player.DoneCount(), 12);
    // The device has played 12 buffers: the play position follows it.
    EXPECT_EQ(player.GetPlayPosition(), 12 * F);
    player.Unlock();

    // Removing the last deck stops the output.
    player.RemoveDeck(deck);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.Device(), nullptr);
    EXPECT_FALSE(host.timerOn);
    EXPECT_GE(host.resets, 1);
    EXPECT_TRUE(host.Warnings().empty());
}

TEST_F(Output, DeckPlacesAlternateBelowTheHostWindowAndNoneHidesAnother) {
    PartnerFileReader* first = player.AddDeck(nullptr, Song(F));
    PartnerFileReader* second = player.AddDeck(nullptr, Song(F));
    // Both places held: the third goes beside them.
    PartnerFileReader* third = player.AddDeck(nullptr, Song(F));
    EXPECT_EQ(first->X(), 100);
    EXPECT_EQ(second->X(), 100 + 280);
    EXPECT_EQ(third->X(), 100 + 2 * 280);
    EXPECT_EQ(first->Y(), 50 + 400);
    EXPECT_EQ(player.GetSingleDeck(), nullptr);
    // The first place is free again; the turn would give the second, held.
    player.RemoveDeck(first);
    PartnerFileReader* fourth = player.AddDeck(nullptr, Song(F));
    EXPECT_EQ(fourth->X(), 100);
    player.RemoveDeck(third);
    player.RemoveDeck(fourth);
    EXPECT_EQ(player.GetSingleDeck(), second);
    EXPECT_TRUE(player.IsPlaying());
    player.RemoveDeck(first);  // not in the list any more: ignored
    EXPECT_EQ(player.DeckCount(), 1);
}

TEST_F(Output, ADeviceThatCannotOpenIsAWarningAndTheProgramGoesOnSilently) {
    TempDir dir;
    SetWaveOutFileDevice((dir.File("missing") + "/out.wav").c_str(), false, nullptr, nullptr);
    SelectWaveOutDevice(WaveOutDeviceKind::File);
    PartnerFileReader* deck = player.AddDeck(nullptr, Song(F));
    EXPECT_NE(deck, nullptr);
    EXPECT_FALSE(player.IsPlaying());
    const auto warnings = host.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("AudioPlayer::StartAudio failed because waveOutOpen returned ", 0),
              0u)
        << warnings[0];
    EXPECT_FALSE(host.timerOn);

    // A later start with a working device sizes the existing deck's buffers.
    SelectWaveOutDevice(WaveOutDeviceKind::Manual);
    player.StartAudio();
    EXPECT_TRUE(player.IsPlaying());
    deck->Play();
    Complete(6);
    EXPECT_TRUE(WaitRendered(6));
}

TEST_F(Output, ABufferBackOutOfOrderIsRenumberedNotCounted) {
    player.AddDeck(nullptr, Song(F));
    OutputBlock stray;
    stray.owner = &player;
    stray.sequence = 4;
    player.OnDeviceDone(&stray);
    // The callback raised the calling thread: this one, here.
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(stray.sequence, 0);
    player.Lock("AudioPlayerTest", __LINE__);
    EXPECT_EQ(player.DoneCount(), 0);
    player.Unlock();
}

TEST_F(Output, ARestartReadsTheOptionsAgainAndResizesTheDecks) {
    PartnerFileReader* deck = player.AddDeck(nullptr, Song(40 * F));
    player.StopAudio();
    EXPECT_FALSE(player.IsPlaying());
    player.StopAudio();  // stopped: nothing happens

    host.numLevelBuffers = 3;
    host.updatesPerSecond = 5;  // buffers twice as long as before
    player.StartAudio();
    ASSERT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.FramesPerBuffer(), 2 * F);
    deck->Play();
    Complete(3);
    ASSERT_TRUE(WaitRendered(3));
    const auto song = Complete(3);
    ASSERT_EQ(song.size(), static_cast<std::size_t>(3 * 2 * 2 * F));
    for (std::size_t i = 0; i < song.size(); ++i) {
        ASSERT_EQ(song[i], static_cast<std::int16_t>(RampSample(static_cast<int>(i / 2), i % 2)))
            << i;
    }
}

struct RingCase {
    int numLevelBuffers;
    int updatesPerSecond;
    int bufferCount;  // what the ring is made of
    int buffersPerSecond;
};

TEST_F(Output, RingOptionsOutsideTheirRangesMakeTheNearestRingThatFits) {
    // Ends of 32 bits and values that overflowed the sizes of the ring or of a
    // deck's read-ahead, or that took gigabytes.
    const RingCase cases[] = {
        {2147483647, 10, 10, 10},
        {1000000, 10, 10, 10},
        {100000, 10, 10, 10},
        {-2147483647 - 1, 10, 3, 10},
        {0, 10, 3, 10},
        {6, 0, 6, 1},
        {6, -1, 6, 1},
        {6, 2147483647, 6, 20},
        {6, 44101, 6, 20},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.numLevelBuffers << " buffers, " << c.updatesPerSecond << " per second");
        FakePlayerHost options;
        options.numLevelBuffers = c.numLevelBuffers;
        options.updatesPerSecond = c.updatesPerSecond;
        AudioPlayer ring(&options, kRate, 2, 2);
        PartnerFileReader* deck = ring.AddDeck(nullptr, Song(60 * kRate));
        ASSERT_TRUE(ring.IsPlaying());
        EXPECT_TRUE(options.Warnings().empty());
        const int frames = kRate / c.buffersPerSecond;
        EXPECT_EQ(ring.BufferCount(), c.bufferCount);
        EXPECT_EQ(ring.BuffersPerSecond(), c.buffersPerSecond);
        EXPECT_EQ(ring.FramesPerBuffer(), frames);
        EXPECT_EQ(deck->ReadAhead().AheadFrames(), (c.bufferCount + 3) * frames);

        // The ring's silence, then the song from its first frame.
        deck->Play();
        std::vector<BYTE> played;
        UINT completed = 0;
        ASSERT_EQ(CompleteWaveOutBuffers(ring.Device(), c.bufferCount, &played, &completed),
                  MMSYSERR_NOERROR);
        ASSERT_EQ(played.size(), static_cast<std::size_t>(c.bufferCount * frames * 4));
        for (BYTE byte : played) ASSERT_EQ(byte, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            ring.Lock("AudioPlayerTest", __LINE__);
            const int rendered = ring.RenderedCount();
            ring.Unlock();
            if (rendered >= c.bufferCount || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        played.clear();
        ASSERT_EQ(CompleteWaveOutBuffers(ring.Device(), 1, &played, &completed), MMSYSERR_NOERROR);
        ASSERT_EQ(played.size(), static_cast<std::size_t>(frames * 4));
        std::vector<std::int16_t> samples(played.size() / 2);
        std::memcpy(samples.data(), played.data(), played.size());
        // The mix never gives -32768.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const int expected =
                std::max(-32767, RampSample(static_cast<int>(i / 2), static_cast<int>(i % 2)));
            ASSERT_EQ(samples[i], expected) << i;
        }
        ring.RemoveDeck(deck);
        EXPECT_FALSE(ring.IsPlaying());
    }
}

// The lock order of player and decks: decks in the order they were made,
// which is the render's. A next song's deck made before the current one (the
// user loaded it first) is still queued on without breaking the order.
TEST_F(Output, AHandOverOntoADeckMadeEarlierKeepsTheLockOrder) {
    host.numLevelBuffers = 6;
    PartnerFileReader* nxt = player.AddDeck(nullptr, Song(60 * kRate));
    PartnerFileReader* cur = player.AddDeck(nullptr, Song(60 * kRate));
    EXPECT_LT(player.Rank(), nxt->State().Rank());
    EXPECT_LT(nxt->State().Rank(), cur->State().Rank());
    EXPECT_EQ(InLockOrder(*cur, *nxt), std::make_pair(nxt, cur));
    MixInput song;
    song.songLength = 60000;
    song.mixingLen = 1000;
    QueueMixPlan(player, *cur, *nxt, ComputeMixPlan(song, song), song);
    EXPECT_EQ(cur->Events().front().partner, nxt);
}

TEST(DeckLockOrderDeathTest, TwoDecksTakenAgainstTheirOrderEndTheProcess) {
#ifdef NDEBUG
    GTEST_SKIP() << "the lock order is checked in debug builds";
#else
    SelectWaveOutDevice(WaveOutDeviceKind::Manual);
    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
    player.StartOffline();
    PartnerFileReader* first = player.AddDeck(nullptr, Song(F));
    PartnerFileReader* second = player.AddDeck(nullptr, Song(F));
    // In order, and again while held, is fine.
    {
        ScopedLock playerHold(player, "AudioPlayerTest", __LINE__);
        ScopedLock firstHold(first->State(), "AudioPlayerTest", __LINE__);
        ScopedLock secondHold(second->State(), "AudioPlayerTest", __LINE__);
        ScopedLock again(first->State(), "AudioPlayerTest", __LINE__);
    }
    EXPECT_DEATH(
        {
            ScopedLock secondHold(second->State(), "Later", 20);
            ScopedLock firstHold(first->State(), "Earlier", 10);
        },
        "lock order broken at Earlier, 10: takes rank 1 while holding rank 2 \\(got at Later, "
        "20\\)");
    // The player after a deck breaks it too.
    EXPECT_DEATH(
        {
            ScopedLock firstHold(first->State(), "Deck", 30);
            ScopedLock playerHold(player, "Player", 40);
        },
        "lock order broken at Player, 40");
    SelectWaveOutDevice(WaveOutDeviceKind::Sdl);
#endif
}
