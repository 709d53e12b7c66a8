#include "WaveOutTesting.h"

#include <cstdlib>
#include <string>

using namespace platform;

namespace {

// Chooses SDL's audio driver for one test; the layer starts SDL audio afresh at
// each open, so the choice holds for that test alone.
class WaveOutSdl : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("SDL_AUDIODRIVER")) {
            saved = old;
            hadDriver = true;
        }
        SelectWaveOutDevice(WaveOutDeviceKind::Sdl);
    }
    void TearDown() override {
        if (hadDriver) {
            setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
    }
    MMRESULT Open() {
        const WAVEFORMATEX format = CdFormat();
        return waveOutOpen(&device, WAVE_MAPPER, &format,
                           reinterpret_cast<DWORD_PTR>(&CallbackRecorder::Callback),
                           reinterpret_cast<DWORD_PTR>(&recorder), CALLBACK_FUNCTION);
    }

    std::string saved;
    bool hadDriver = false;
    CallbackRecorder recorder;
    HWAVEOUT device = nullptr;
};

// SDL's dummy driver takes audio in real time with no hardware.
TEST_F(WaveOutSdl, DummyDriverPlaysBuffersEndToEnd) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_GE(waveOutGetNumDevs(), 1u);
    WAVEOUTCAPS caps{};
    ASSERT_EQ(waveOutGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_GT(std::strlen(caps.szPname), 0u);

    ASSERT_EQ(Open(), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    auto buffers = MakeBuffers(3, 2205);
    WriteAll(device, buffers);
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder.WaitForDone(3));
    EXPECT_EQ(PositionOf(device), 3u * 2205);

    WaveOutStatistics statistics{};
    ASSERT_EQ(GetWaveOutStatistics(device, &statistics), MMSYSERR_NOERROR);
    ShutDown(device, buffers);

    const auto records = recorder.Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records.front().message, WOM_OPEN);
    EXPECT_EQ(records.back().message, WOM_CLOSE);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[1 + i].message, WOM_DONE);
        EXPECT_EQ(records[1 + i].header, &buffers[i]->header);
    }
    // The callback runs on the layer's thread: neither the caller's nor SDL's.
    const DWORD callbackThread = records[1].threadId;
    EXPECT_EQ(callbackThread, statistics.callbackThreadId);
    EXPECT_NE(callbackThread, GetCurrentThreadId());
    EXPECT_NE(statistics.deviceThreadId, 0u);
    EXPECT_NE(callbackThread, statistics.deviceThreadId);
    EXPECT_NE(GetCurrentThreadId(), statistics.deviceThreadId);
    EXPECT_EQ(statistics.framesPlayed, 3u * 2205);
}

TEST_F(WaveOutSdl, UnavailableDriverLeavesTheProgramWithoutSound) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    WAVEOUTCAPS caps{};
    EXPECT_EQ(waveOutGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NODRIVER);
    EXPECT_EQ(Open(), MMSYSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
    EXPECT_TRUE(recorder.Records().empty());
    // The program's second try after stopping a system sound fails the same way.
    EXPECT_TRUE(PlaySound(nullptr, nullptr, 0));
    EXPECT_EQ(Open(), MMSYSERR_NODRIVER);
}

}  // namespace
