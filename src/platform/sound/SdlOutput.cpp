// The SDL backend: SDL's audio thread pulls queued bytes straight from the
// device's queue. It takes only the device's own short lock and plays silence
// when nothing is queued or the device is paused.

#include "platform/sound/WaveOutDevice.h"

#include <SDL.h>

#include <cstring>

namespace platform {

namespace {

std::mutex sdlGuard;

// About 23 ms at 44100 Hz: short enough for a prompt hand-over, long enough for
// a busy machine.
constexpr Uint16 kSdlFrames = 1024;

class SdlOutput : public WaveOutBackend {
  public:
    explicit SdlOutput(UINT deviceId) : deviceId(deviceId) {}

    MMRESULT Start(const std::shared_ptr<WaveOutDevice>& shared) override {
        if (!AcquireSdlAudio()) {
            return MMSYSERR_NODRIVER;
        }
        device = shared.get();
        std::string name;
        if (deviceId != WAVE_MAPPER) {
            const int count = SDL_GetNumAudioDevices(0);
            if (static_cast<int>(deviceId) < count) {
                const char* listed = SDL_GetAudioDeviceName(static_cast<int>(deviceId), 0);
                name = listed != nullptr ? listed : "";
            }
        }
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(device->format.nSamplesPerSec);
        wanted.format = device->format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        wanted.channels = static_cast<Uint8>(device->format.nChannels);
        wanted.samples = kSdlFrames;
        wanted.callback = &SdlOutput::Fill;
        wanted.userdata = device;
        SDL_AudioSpec obtained{};
        // SDL converts to whatever the hardware wants.
        id = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &wanted, &obtained, 0);
        if (id == 0) {
            ReleaseSdlAudio();
            return MMSYSERR_NODRIVER;
        }
        SDL_PauseAudioDevice(id, 0);
        return MMSYSERR_NOERROR;
    }

    void Stop() override {
        if (id != 0) {
            // Returns once SDL's audio thread has left the device for good.
            SDL_CloseAudioDevice(id);
            id = 0;
            ReleaseSdlAudio();
        }
    }

    ~SdlOutput() override { Stop(); }

  private:
    static void SDLCALL Fill(void* userdata, Uint8* stream, int length) {
        auto* device = static_cast<WaveOutDevice*>(userdata);
        const std::size_t bytes = static_cast<std::size_t>(length);
        const std::size_t copied = device->Consume(stream, bytes);
        std::memset(stream + copied, device->SilenceByte(), bytes - copied);
    }

    const UINT deviceId;
    WaveOutDevice* device = nullptr;  // not owned; outlives the backend
    SDL_AudioDeviceID id = 0;
};

}  // namespace

bool AcquireSdlAudio() {
    std::lock_guard lock(sdlGuard);
    // Only the audio subsystem: the display shares SDL and keeps its own.
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void ReleaseSdlAudio() {
    std::lock_guard lock(sdlGuard);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<WaveOutBackend> MakeSdlWaveOutBackend(UINT deviceId) {
    return std::make_unique<SdlOutput>(deviceId);
}

}  // namespace platform
