/*
 * Tests the waveOut layer on the manual device, which plays only when a test calls
 * PlayWaveOutFrames or CompleteWaveOutBuffers, so that positions, counts and order can be checked
 * exactly. The fixture opens one device with a recorder, a test queues buffers and plays them by
 * hand, and TearDown shuts down what is still open. Callbacks run on a thread of the layer, so a
 * test waits on the recorder before it expects their results; a reset or close made outside the
 * callback returns when they have run. Two tests open further devices with callbacks of their own.
 */
#include "WaveOutTesting.h"

#include <future>

using namespace platform;

namespace {

class WaveOutManual : public testing::Test {
  protected:
    void SetUp() override {
        SelectWaveOutDevice(WaveOutDeviceKind::Manual);
        const WAVEFORMATEX format = CdFormat();
        ASSERT_EQ(
            waveOutOpen(&device, WAVE_MAPPER, &format,
                        reinterpret_cast<DWORD_PTR>(&CallbackRecorder::Callback),
                        reinterpret_cast<DWORD_PTR>(&recorder), CALLBACK_FUNCTION | WAVE_ALLOWSYNC),
            MMSYSERR_NOERROR);
    }
    // A test that has closed the device itself sets device to null, so that it is not shut down a
    // second time here.
    void TearDown() override {
        if (device != nullptr) {
            ShutDown(device, buffers);
        }
        SelectWaveOutDevice(WaveOutDeviceKind::Sdl);
    }
    void Close() {
        ShutDown(device, buffers);
        device = nullptr;
    }
    std::vector<BYTE> Concat(std::initializer_list<int> indices) {
        std::vector<BYTE> bytes;
        for (int i : indices) {
            auto part = buffers[i]->Bytes();
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
    }

    CallbackRecorder recorder;
    HWAVEOUT device = nullptr;
    std::vector<std::unique_ptr<TestBuffer>> buffers;
};

TEST_F(WaveOutManual, CallbacksComeInOrderOnOneThreadOfTheLayer) {
    buffers = MakeBuffers(3, 100);
    WriteAll(device, buffers);
    std::vector<BYTE> played;
    UINT completed = 0;
    ASSERT_EQ(CompleteWaveOutBuffers(device, 2, &played, &completed), MMSYSERR_NOERROR);
    EXPECT_EQ(completed, 2u);
    EXPECT_EQ(played, Concat({0, 1}));
    ASSERT_TRUE(recorder.WaitForDone(2));
    // The third buffer is still queued, so a plain close is refused and Close has to get that
    // buffer back first.
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    Close();

    const auto records = recorder.Records();
    ASSERT_EQ(records.size(), 5u);
    const UINT expected[] = {WOM_OPEN, WOM_DONE, WOM_DONE, WOM_DONE, WOM_CLOSE};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].message, expected[i]) << i;
        EXPECT_EQ(records[i].threadId, records[0].threadId) << i;
    }
    EXPECT_NE(records[0].threadId, GetCurrentThreadId());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[1 + i].header, &buffers[i]->header);
        EXPECT_EQ(buffers[i]->header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
}

TEST_F(WaveOutManual, PositionCountsFramesHeardNotFramesQueued) {
    buffers = MakeBuffers(2, 1000);
    WriteAll(device, buffers);
    EXPECT_EQ(PositionOf(device), 0u);

    std::vector<BYTE> played;
    DWORD frames = 0;
    // 1500 frames use up the first buffer and half of the second, so one buffer comes back while
    // the other is still being played.
    ASSERT_EQ(PlayWaveOutFrames(device, 1500, &played, &frames), MMSYSERR_NOERROR);
    EXPECT_EQ(frames, 1500u);
    EXPECT_EQ(PositionOf(device), 1500u);
    // Whole division: 1500000 / 44100 gives 34 ms.
    EXPECT_EQ(PositionOf(device, TIME_MS), 1500u * 1000 / 44100);
    MMTIME time{};
    // The device does not count in SMPTE time. It answers in bytes instead and says so by changing
    // wType, so a caller must look at wType before it reads the union; 1500 frames of 4 bytes are
    // 6000.
    time.wType = TIME_SMPTE;
    ASSERT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.wType, TIME_BYTES);
    EXPECT_EQ(time.u.cb, 1500u * 4);
    ASSERT_TRUE(recorder.WaitForDone(1));
    EXPECT_EQ(recorder.Count(WOM_DONE), 1u);

    // Asked for more than is queued, the device plays what there is and then
    // silence, which the position does not count.
    ASSERT_EQ(PlayWaveOutFrames(device, 1000, &played, &frames), MMSYSERR_NOERROR);
    EXPECT_EQ(frames, 500u);
    EXPECT_EQ(PositionOf(device), 2000u);
    EXPECT_EQ(played, Concat({0, 1}));
    ASSERT_TRUE(recorder.WaitForDone(2));
    WaveOutStatistics statistics{};
    ASSERT_EQ(GetWaveOutStatistics(device, &statistics), MMSYSERR_NOERROR);
    EXPECT_EQ(statistics.framesPlayed, 2000u);
    EXPECT_EQ(statistics.underrunFrames, 500u);
    EXPECT_EQ(statistics.underruns, 1u);
}

TEST_F(WaveOutManual, PauseStopsConsumptionAndRestartGoesOnFromThere) {
    buffers = MakeBuffers(1, 300);
    WriteAll(device, buffers);
    std::vector<BYTE> played;
    DWORD frames = 0;
    ASSERT_EQ(PlayWaveOutFrames(device, 100, &played, &frames), MMSYSERR_NOERROR);

    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    ASSERT_EQ(PlayWaveOutFrames(device, 100, &played, &frames), MMSYSERR_NOERROR);
    EXPECT_EQ(frames, 0u);
    // Starts at 1, so the 0 expected below can only come from the call.
    UINT completed = 1;
    ASSERT_EQ(CompleteWaveOutBuffers(device, 1, &played, &completed), MMSYSERR_NOERROR);
    EXPECT_EQ(completed, 0u);
    EXPECT_EQ(PositionOf(device), 100u);

    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    ASSERT_EQ(PlayWaveOutFrames(device, 200, &played, &frames), MMSYSERR_NOERROR);
    EXPECT_EQ(frames, 200u);
    // The 100 frames before the pause and the 200 after it join up to the whole buffer, with
    // nothing skipped or played twice.
    EXPECT_EQ(played, Concat({0}));
    EXPECT_TRUE(recorder.WaitForDone(1));
}

TEST_F(WaveOutManual, ResetHandsBackEveryQueuedBufferBeforeItReturns) {
    buffers = MakeBuffers(4, 200);
    WriteAll(device, buffers);
    std::vector<BYTE> played;
    DWORD frames = 0;
    // Stops inside the first buffer, so the reset has to return one buffer that is partly played
    // and three that are untouched.
    ASSERT_EQ(PlayWaveOutFrames(device, 150, &played, &frames), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);

    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    // No waiting: the callbacks have all run when the reset returns.
    const auto done = recorder.DoneHeaders();
    ASSERT_EQ(done.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(done[i], &buffers[i]->header);
        EXPECT_EQ(buffers[i]->header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    EXPECT_EQ(PositionOf(device), 0u);

    // A buffer written again after the reset plays from its start.
    ASSERT_EQ(waveOutWrite(device, &buffers[0]->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    played.clear();
    UINT completed = 0;
    // Asked for 5 with one queued, the call reports 1 and does not wait for more. The position
    // counts from the reset: 200, not 350.
    ASSERT_EQ(CompleteWaveOutBuffers(device, 5, &played, &completed), MMSYSERR_NOERROR);
    EXPECT_EQ(completed, 1u);
    EXPECT_EQ(played, Concat({0}));
    EXPECT_EQ(PositionOf(device), 200u);
}

TEST_F(WaveOutManual, BufferStatesGiveTheDocumentedErrors) {
    buffers = MakeBuffers(2, 10);
    WAVEHDR& first = buffers[0]->header;
    WAVEHDR& second = buffers[1]->header;
    // The header goes through its states one step at a time: unprepared, prepared, queued, done
    // and unprepared again, with calls that must be refused on the way.
    EXPECT_EQ(waveOutWrite(device, &first, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(device, &first, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(first.dwFlags, WHDR_PREPARED);
    ASSERT_EQ(waveOutWrite(device, &first, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(first.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(waveOutWrite(device, &first, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(device, &first, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutPrepareHeader(device, &second, sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutWrite(device, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetPosition(device, nullptr, sizeof(MMTIME)), MMSYSERR_INVALPARAM);

    UINT completed = 0;
    ASSERT_EQ(CompleteWaveOutBuffers(device, 1, nullptr, &completed), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder.WaitForDone(1));
    EXPECT_EQ(waveOutUnprepareHeader(device, &first, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(first.dwFlags, WHDR_DONE);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    const HWAVEOUT closed = device;
    device = nullptr;

    // A closed handle stays invalid, even once another device is open.
    SelectWaveOutDevice(WaveOutDeviceKind::Manual);
    const WAVEFORMATEX format = CdFormat();
    HWAVEOUT other = nullptr;
    ASSERT_EQ(waveOutOpen(&other, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // The old value must not be given out again, or the calls below would reach the new device.
    EXPECT_NE(other, closed);
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    EXPECT_EQ(waveOutPrepareHeader(closed, &second, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(closed, &second, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutUnprepareHeader(closed, &second, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutPause(closed), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutRestart(closed), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(closed), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutGetPosition(closed, &time, sizeof time), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(closed), MMSYSERR_INVALHANDLE);
    // An address that no open gave out is refused like a closed handle.
    EXPECT_EQ(waveOutPause(reinterpret_cast<HWAVEOUT>(&time)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(other), MMSYSERR_NOERROR);
}

TEST_F(WaveOutManual, EmptyBufferComesBackWhenTheDeviceReachesIt) {
    buffers = MakeBuffers(2, 50);
    buffers[0]->header.dwBufferLength = 0;
    WriteAll(device, buffers);
    DWORD frames = 0;
    // Asking for 0 frames is enough to pass an empty buffer, which takes no playing time; the 50
    // frames counted below are all from the second one.
    ASSERT_EQ(PlayWaveOutFrames(device, 0, nullptr, &frames), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder.WaitForDone(1));
    EXPECT_EQ(recorder.DoneHeaders().front(), &buffers[0]->header);
    ASSERT_EQ(PlayWaveOutFrames(device, 50, nullptr, &frames), MMSYSERR_NOERROR);
    EXPECT_EQ(frames, 50u);
    EXPECT_TRUE(recorder.WaitForDone(2));
}

// The playing side never waits for the program: while the program's callback
// is stuck on a lock, the device goes on playing and queueing works.
TEST_F(WaveOutManual, PlayingNeverWaitsForTheCallback) {
    buffers = MakeBuffers(3, 100);
    WriteAll(device, buffers);
    std::mutex programLock;
    struct Blocking {
        std::mutex* lock;
        CallbackRecorder* recorder;
    } blocking{&programLock, &recorder};
    // Taken before the open, so even the WOM_OPEN callback gets stuck, and with it the callback
    // thread.
    std::unique_lock held(programLock);
    HWAVEOUT blocked = nullptr;
    const WAVEFORMATEX format = CdFormat();
    // The lambda captures nothing, as it must to become a plain function pointer; what it needs
    // comes through the instance value.
    auto callback = [](HWAVEOUT h, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
        auto* self = reinterpret_cast<Blocking*>(instance);
        std::lock_guard lock(*self->lock);
        CallbackRecorder::Callback(h, message, reinterpret_cast<DWORD_PTR>(self->recorder), p1, p2);
    };
    ASSERT_EQ(waveOutOpen(&blocked, WAVE_MAPPER, &format,
                          reinterpret_cast<DWORD_PTR>(static_cast<WAVECALLBACK>(callback)),
                          reinterpret_cast<DWORD_PTR>(&blocking), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    auto more = MakeBuffers(3, 100);
    auto playing = std::async(std::launch::async, [&] {
        WriteAll(blocked, more);
        UINT completed = 0;
        CompleteWaveOutBuffers(blocked, 3, nullptr, &completed);
        return completed;
    });
    ASSERT_EQ(playing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(playing.get(), 3u);
    EXPECT_EQ(PositionOf(blocked), 300u);
    // Three buffers have been played, yet no WOM_DONE is recorded, since the callback still waits
    // for the lock. The fixture's own device shares the recorder but plays nothing here.
    EXPECT_EQ(recorder.Count(WOM_DONE), 0u);
    // Has to come before ShutDown, which cannot finish while the callbacks are stuck.
    held.unlock();
    EXPECT_TRUE(recorder.WaitForDone(3));
    ShutDown(blocked, more);
}

// Inside the callback a reset cannot wait for the callbacks it causes and a
// close cannot wait for the callback thread: neither may hang.
TEST_F(WaveOutManual, ResetAndCloseFromTheCallbackDoNotHang) {
    auto mine = MakeBuffers(3, 10);
    struct Inside {
        // 99 means not called yet. The first WOM_DONE replaces it, so the callbacks that the reset
        // causes do not reset again.
        MMRESULT reset = 99;
        MMRESULT close = 99;
    } inside;
    auto callback = [](HWAVEOUT h, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
        auto* self = reinterpret_cast<Inside*>(instance);
        if (message == WOM_DONE && self->reset == 99) {
            self->reset = waveOutReset(h);
            self->close = waveOutClose(h);
        }
    };
    HWAVEOUT own = nullptr;
    const WAVEFORMATEX format = CdFormat();
    ASSERT_EQ(waveOutOpen(&own, WAVE_MAPPER, &format,
                          reinterpret_cast<DWORD_PTR>(static_cast<WAVECALLBACK>(callback)),
                          reinterpret_cast<DWORD_PTR>(&inside), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    WriteAll(own, mine);
    ASSERT_EQ(CompleteWaveOutBuffers(own, 1, nullptr, nullptr), MMSYSERR_NOERROR);
    // The close inside the callback was refused, so the device is still open and is shut down
    // here; only after that are the results read, since the callback thread writes them.
    ShutDown(own, mine);
    EXPECT_EQ(inside.reset, MMSYSERR_NOERROR);
    EXPECT_EQ(inside.close, MMSYSERR_ERROR);
}

TEST(WaveOutOpen, RefusesWhatItCannotPlay) {
    SelectWaveOutDevice(WaveOutDeviceKind::Manual);
    const WAVEFORMATEX good = CdFormat();
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD flags;
        DWORD_PTR callback;
        MMRESULT expected;
    };
    auto with = [&](auto change) {
        WAVEFORMATEX format = good;
        change(format);
        return format;
    };
    const auto function = reinterpret_cast<DWORD_PTR>(&CallbackRecorder::Callback);
    const Case cases[] = {
        {"float", with([](WAVEFORMATEX& f) { f.wFormatTag = 3; }), CALLBACK_FUNCTION, function,
         WAVERR_BADFORMAT},
        {"24 bits", with([](WAVEFORMATEX& f) {
             // Block align and byte rate are set to match 24 bits in stereo, 3 * 2 = 6 bytes a
             // frame, so the depth alone is what is refused.
             f.wBitsPerSample = 24;
             f.nBlockAlign = 6;
             f.nAvgBytesPerSec = 44100 * 6;
         }),
         CALLBACK_FUNCTION, function, WAVERR_BADFORMAT},
        {"6 channels", with([](WAVEFORMATEX& f) { f.nChannels = 6; }), CALLBACK_FUNCTION, function,
         WAVERR_BADFORMAT},
        {"wrong block align", with([](WAVEFORMATEX& f) { f.nBlockAlign = 2; }), CALLBACK_FUNCTION,
         function, WAVERR_BADFORMAT},
        {"wrong byte rate", with([](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 1; }), CALLBACK_FUNCTION,
         function, WAVERR_BADFORMAT},
        {"window callback", good, CALLBACK_WINDOW, function, MMSYSERR_INVALFLAG},
        {"no function", good, CALLBACK_FUNCTION, 0, MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases) {
        HWAVEOUT device = nullptr;
        CallbackRecorder recorder;
        EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &c.format, c.callback,
                              reinterpret_cast<DWORD_PTR>(&recorder), c.flags),
                  c.expected)
            << c.what;
        // A refused open leaves the handle null and sends no WOM_OPEN.
        EXPECT_EQ(device, nullptr) << c.what;
        EXPECT_EQ(recorder.Records().size(), 0u) << c.what;
    }
    HWAVEOUT device = nullptr;
    // There is one device, with id 0, so id 1 is out of range.
    EXPECT_EQ(waveOutOpen(&device, 1, &good, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    // A query only asks whether the format would do. It opens nothing, so no place for a handle is
    // needed.
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &good, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    WAVEOUTCAPS caps{};
    ASSERT_EQ(waveOutGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_GT(std::strlen(caps.szPname), 0u);
    EXPECT_EQ(waveOutGetDevCaps(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    SelectWaveOutDevice(WaveOutDeviceKind::Sdl);
}

TEST(WaveOutClock, TimeGetTimeFollowsTheMillisecondClock) {
    const DWORD before = GetTickCount();
    const DWORD now = timeGetTime();
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFF to 4 is 5. A second
    // reading behind the first would give a huge number and fail.
    EXPECT_LE(now - before, 1000u);
    EXPECT_TRUE(PlaySound(nullptr, nullptr, 0));
}

}  // namespace
