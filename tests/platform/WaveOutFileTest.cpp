/*
 * Tests the output device that writes what it plays to a WAV file, both offline and paced by the
 * clock. A test opens the device, queues buffers, waits for WOM_DONE, shuts the device down and
 * only then reads the file back, because the file is complete at the close. Offline, the device
 * can call an idle hook after it has played a buffer and before it hands that buffer back; Gate
 * and Ring use that moment to hold it still. The choice of device is global, so the tests end by
 * selecting the SDL device again.
 */
#include "WaveOutTesting.h"

#include "support/TempDir.h"

#include <sndfile.h>

#include <thread>

using namespace platform;

namespace {

// info must come in zeroed, since libsndfile wants the format field clear when it opens a file for
// reading; it goes out holding the file's rate, channels and format. A file that cannot be opened
// gives an empty vector.
std::vector<std::int16_t> ReadWav(const std::string& path, SF_INFO* info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) {
        return {};
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info->frames * info->channels));
    EXPECT_EQ(sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return samples;
}

std::vector<std::int16_t> Concat(const std::vector<std::unique_ptr<TestBuffer>>& buffers) {
    std::vector<std::int16_t> all;
    for (const auto& buffer : buffers) {
        all.insert(all.end(), buffer->samples.begin(), buffer->samples.end());
    }
    return all;
}

// An idle hook that holds each buffer until the test lets it go, and records how
// many buffers the program had got back when it was called.
struct Gate {
    static void Hook(void* context) {
        auto* self = static_cast<Gate*>(context);
        std::unique_lock lock(self->guard);
        // The count is taken before the wait, so it shows what had come back when the hook was
        // entered, whatever happens while it is held.
        self->doneAtEntry.push_back(self->recorder->Count(WOM_DONE));
        self->changed.notify_all();
        // Call number n goes on once there have been n releases. With two entries and one release
        // the second call still waits; a release made ahead of its call is kept and lets that call
        // straight through.
        self->changed.wait(lock, [&] { return self->released >= self->doneAtEntry.size(); });
        ++self->exits;
        self->changed.notify_all();
    }
    bool WaitForEntries(std::size_t count) {
        std::unique_lock lock(guard);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return doneAtEntry.size() >= count; });
    }
    void Release() {
        std::lock_guard lock(guard);
        ++released;
        changed.notify_all();
    }
    // Lets a test see the hook out before the Gate, a local of that test, is destroyed under it.
    void WaitForExits(std::size_t count) {
        std::unique_lock lock(guard);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return exits >= count; });
    }

    CallbackRecorder* recorder = nullptr;
    std::mutex guard;
    std::condition_variable changed;
    std::vector<std::size_t> doneAtEntry;
    std::size_t released = 0;
    std::size_t exits = 0;
};

class WaveOutFile : public testing::Test {
  protected:
    void TearDown() override { SelectWaveOutDevice(WaveOutDeviceKind::Sdl); }
    // The file, pacing and hook are set first, because waveOutOpen has no parameter for them and
    // works with what was set last. A test may change path before it calls Open.
    MMRESULT Open(bool paced, WaveOutIdleHook hook = nullptr, void* context = nullptr) {
        SetWaveOutFileDevice(path.c_str(), paced, hook, context);
        const WAVEFORMATEX format = CdFormat();
        return waveOutOpen(&device, WAVE_MAPPER, &format,
                           reinterpret_cast<DWORD_PTR>(&CallbackRecorder::Callback),
                           reinterpret_cast<DWORD_PTR>(&recorder), CALLBACK_FUNCTION);
    }

    TempDir dir;
    // Built from dir, so it has to be declared after it.
    std::string path = dir.File("out.wav");
    CallbackRecorder recorder;
    HWAVEOUT device = nullptr;
};

TEST_F(WaveOutFile, OfflineWritesExactlyTheBytesQueued) {
    ASSERT_EQ(Open(false), MMSYSERR_NOERROR);
    auto buffers = MakeBuffers(5, 441);
    WriteAll(device, buffers);
    ASSERT_TRUE(recorder.WaitForDone(5));
    EXPECT_EQ(recorder.DoneHeaders().back(), &buffers[4]->header);
    EXPECT_EQ(PositionOf(device), 5u * 441);
    ShutDown(device, buffers);

    SF_INFO info{};
    const auto samples = ReadWav(path, &info);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(samples, Concat(buffers));
}

TEST_F(WaveOutFile, OfflineHandsEachBufferBackOnlyAfterTheIdleHook) {
    Gate gate;
    gate.recorder = &recorder;
    ASSERT_EQ(Open(false, &Gate::Hook, &gate), MMSYSERR_NOERROR);
    auto buffers = MakeBuffers(3, 100);
    WriteAll(device, buffers);
    // On the first pass the hook is in its first call, no buffer has come back and the position is
    // already 100; one release then brings the count to 1. Waiting for that hand-back keeps test
    // and device in step.
    for (std::size_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(gate.WaitForEntries(i));
        // Held by the hook: played, but not yet handed back.
        EXPECT_EQ(recorder.Count(WOM_DONE), i - 1);
        EXPECT_EQ(PositionOf(device), i * 100);
        gate.Release();
        ASSERT_TRUE(recorder.WaitForDone(i));
    }
    EXPECT_EQ(gate.doneAtEntry, (std::vector<std::size_t>{0, 1, 2}));
    ShutDown(device, buffers);
    SF_INFO info{};
    EXPECT_EQ(ReadWav(path, &info), Concat(buffers));
}

// The program stops its output from the thread that the hook waits for: the
// stop must not wait for the hook.
TEST_F(WaveOutFile, StopWhileTheHookWaitsDoesNotWaitForIt) {
    Gate gate;
    gate.recorder = &recorder;
    ASSERT_EQ(Open(false, &Gate::Hook, &gate), MMSYSERR_NOERROR);
    auto buffers = MakeBuffers(3, 100);
    WriteAll(device, buffers);
    ASSERT_TRUE(gate.WaitForEntries(1));
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    ShutDown(device, buffers);
    const auto done = recorder.DoneHeaders();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0], &buffers[0]->header);
    EXPECT_EQ(recorder.Records().back().message, WOM_CLOSE);
    // The file is complete at the close, with what was played.
    SF_INFO info{};
    EXPECT_EQ(ReadWav(path, &info), buffers[0]->samples);
    gate.Release();
    gate.WaitForExits(1);
    // The hook's late return must not hand the first buffer back a second time.
    EXPECT_EQ(recorder.Count(WOM_DONE), 3u);
}

TEST_F(WaveOutFile, PacedPlaysByTheClockWithSilenceInTheGaps) {
    ASSERT_EQ(Open(true), MMSYSERR_NOERROR);
    // At 44100 frames a second each buffer lasts 50 ms and the four together 200 ms, which gives
    // the polling below time to catch the position part of the way.
    auto first = MakeBuffers(4, 2205);
    WriteAll(device, first);
    // The position moves on by steps, not all at once.
    const DWORD total = 4 * 2205;
    bool sawPart = false;
    DWORD last = 0;
    while (recorder.Count(WOM_DONE) < 4) {
        const DWORD now = PositionOf(device);
        EXPECT_GE(now, last);
        sawPart = sawPart || (now > 0 && now < total);
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sawPart);
    EXPECT_EQ(PositionOf(device), total);

    // Paused, it plays nothing.
    auto second = MakeBuffers(1, 441);
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    WriteAll(device, second);
    // The buffer lasts 10 ms, so 30 ms would be enough to move the position if the pause did not
    // hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(PositionOf(device), total);
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder.WaitForDone(5));
    ShutDown(device, first);
    EXPECT_EQ(waveOutUnprepareHeader(nullptr, &second[0]->header, sizeof(WAVEHDR)),
              MMSYSERR_INVALHANDLE);

    // The file holds the first buffers, then whatever silence the gap took, then
    // the last one, then silence until the close.
    SF_INFO info{};
    const auto samples = ReadWav(path, &info);
    const auto expected = Concat(first);
    // Without this length check the comparison and the search below could run past the end of the
    // samples.
    ASSERT_GE(samples.size(), expected.size() + second[0]->samples.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), samples.begin()));
    // The length of the gap depends on timing, so the second buffer is searched for instead of
    // expected at a fixed place.
    const auto found =
        std::search(samples.begin() + static_cast<std::ptrdiff_t>(expected.size()), samples.end(),
                    second[0]->samples.begin(), second[0]->samples.end());
    ASSERT_NE(found, samples.end());
    EXPECT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(expected.size()), found,
                            [](std::int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::all_of(found + static_cast<std::ptrdiff_t>(second[0]->samples.size()),
                            samples.end(), [](std::int16_t s) { return s == 0; }));
}

TEST_F(WaveOutFile, UnwritablePathFailsTheOpen) {
    path = dir.File("missing/out.wav");
    EXPECT_EQ(Open(false), MMSYSERR_ERROR);
    EXPECT_EQ(device, nullptr);
    EXPECT_TRUE(recorder.Records().empty());
    // The manual device's test calls refuse other devices.
    path = dir.File("out.wav");
    ASSERT_EQ(Open(false), MMSYSERR_NOERROR);
    UINT completed = 0;
    EXPECT_EQ(CompleteWaveOutBuffers(device, 1, nullptr, &completed), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

}  // namespace

namespace {

// A ring of buffers kept queued by an output thread that refills each one as
// it comes back, stopped the way the player stops: the file holds every
// rendered buffer once, in order.
class Ring {
  public:
    static constexpr int kBuffers = 6;
    static constexpr DWORD kFrames = 441;

    Ring() : buffers(MakeBuffers(kBuffers, kFrames)) {
        for (int i = 0; i < kBuffers; ++i) {
            Fill(i);
        }
    }
    static void Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
        auto* self = reinterpret_cast<Ring*>(instance);
        std::lock_guard lock(self->guard);
        // After a stop is asked for, buffers still come back through the reset without having been
        // played; counting them would tell the output thread to refill them.
        if (message == WOM_DONE && !self->stopRequested) {
            ++self->doneCount;
            self->changed.notify_all();
        }
    }
    // Stands for the user-interface thread catching up: the output thread has
    // refilled every buffer that came back.
    static void Idle(void* context) {
        auto* self = static_cast<Ring*>(context);
        std::unique_lock lock(self->guard);
        // Offline, the device does not wait for the clock. Holding it here until each returned
        // buffer is queued again keeps the ring from running dry; a stop also ends the wait, or
        // the hook could block for good once the output thread has left.
        self->changed.wait(
            lock, [&] { return self->stopRequested || self->renderedCount >= self->doneCount; });
    }
    void OutputThread(HWAVEOUT device) {
        std::unique_lock lock(guard);
        for (;;) {
            changed.wait(lock, [&] { return stopRequested || renderedCount < doneCount; });
            if (stopRequested) {
                return;
            }
            // Refill r goes to slot r % 6 and carries r + 6. The first refill puts 6 into slot 0
            // and the eighth, r = 7, puts 13 into slot 1, so a buffer's value is its place in the
            // file.
            const int slot = renderedCount % kBuffers;
            Fill(slot, renderedCount + kBuffers);
            // The lock is held from here through the write, so Idle cannot see the new count
            // before the buffer is queued, and once RequestStop has returned no further write can
            // start.
            ++renderedCount;
            EXPECT_EQ(waveOutWrite(device, &buffers[slot]->header, sizeof(WAVEHDR)),
                      MMSYSERR_NOERROR);
            changed.notify_all();
        }
    }
    void Fill(int slot, int sequence = -1) {
        std::fill(buffers[slot]->samples.begin(), buffers[slot]->samples.end(),
                  static_cast<std::int16_t>(sequence < 0 ? slot : sequence));
    }
    bool WaitForRendered(int count) {
        std::unique_lock lock(guard);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return renderedCount >= count; });
    }
    void RequestStop() {
        std::lock_guard lock(guard);
        stopRequested = true;
        changed.notify_all();
    }

    std::vector<std::unique_ptr<TestBuffer>> buffers;
    std::mutex guard;
    std::condition_variable changed;
    int doneCount = 0;
    int renderedCount = 0;
    bool stopRequested = false;
};

TEST(WaveOutFileRing, OfflineRingRendersEveryBufferOnceAndStopsCleanly) {
    TempDir dir;
    const std::string path = dir.File("ring.wav");
    Ring ring;
    SetWaveOutFileDevice(path.c_str(), false, &Ring::Idle, &ring);
    const WAVEFORMATEX format = CdFormat();
    HWAVEOUT device = nullptr;
    ASSERT_EQ(
        waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Ring::Callback),
                    reinterpret_cast<DWORD_PTR>(&ring), CALLBACK_FUNCTION | WAVE_ALLOWSYNC),
        MMSYSERR_NOERROR);
    // Paused until the whole ring is queued and the output thread is started, so that playing
    // begins with six buffers waiting.
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    WriteAll(device, ring.buffers);
    std::thread output([&] { ring.OutputThread(device); });
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    EXPECT_TRUE(ring.WaitForRendered(40));

    ring.RequestStop();
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    output.join();
    for (auto& buffer : ring.buffers) {
        ASSERT_EQ(waveOutUnprepareHeader(device, &buffer->header, sizeof(WAVEHDR)),
                  MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    SelectWaveOutDevice(WaveOutDeviceKind::Sdl);

    SF_INFO info{};
    const auto samples = ReadWav(path, &info);
    ASSERT_EQ(samples.size() % (2 * Ring::kFrames), 0u);
    const std::size_t played = samples.size() / (2 * Ring::kFrames);
    // A refill needs a buffer that has come back, so 40 refills mean at least 40 buffers played.
    EXPECT_GE(played, 40u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A stereo buffer holds 882 samples: samples 0 to 881 must be 0, samples 882 to 1763 must
        // be 1, and so on. A buffer lost, repeated or out of order breaks the sequence.
        ASSERT_EQ(samples[i], static_cast<std::int16_t>(i / (2 * Ring::kFrames))) << i;
    }
}

}  // namespace
