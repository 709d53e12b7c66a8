// The file backend: writes what it plays to a WAV file through libsndfile, the
// bytes exactly as queued. Paced, a thread plays a few milliseconds at a time by
// the clock, like a sound card; offline, it takes each buffer whole as soon as
// it is queued, and hands it back only after the idle hook has returned; the
// hook runs once the program's callback for the buffer before has returned.

#include "platform/sound/WaveOutDevice.h"

#include <sndfile.h>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace platform {

namespace {

// The paced device plays in periods of 5 ms.
constexpr DWORD kPeriodsPerSecond = 200;
// A paced device that fell this far behind (a stalled machine) starts its clock
// again rather than rushing to catch up.
constexpr auto kMaxLag = std::chrono::milliseconds(100);

struct FileState {
    SNDFILE* file = nullptr;  // guarded by the device's mutex
    WaveOutIdleHook idleHook = nullptr;
    void* hookContext = nullptr;
    // In the idle hook, or waiting for the callbacks before it: guarded by the
    // device's mutex.
    bool inHook = false;
};

void OfflineMain(std::shared_ptr<WaveOutDevice> device, std::shared_ptr<FileState> state) {
    WaveOutDevice& d = *device;
    std::unique_lock lock(d.mutex);
    d.statistics.deviceThreadId = static_cast<DWORD>(gettid());
    for (;;) {
        d.deviceWake.wait(
            lock, [&] { return d.closing || (!d.paused && !d.queue.empty() && !d.frontTaken); });
        if (d.closing) {
            return;
        }
        WAVEHDR* header = d.queue.front();
        // Written under the lock: a reset may hand the buffer back and let the
        // program free it as soon as the lock is free.
        sf_write_raw(state->file, header->lpData, header->dwBufferLength);
        d.playedBytes += header->dwBufferLength;
        d.statistics.framesPlayed += header->dwBufferLength / d.format.nBlockAlign;
        d.started = true;
        d.frontTaken = true;
        const std::uint64_t generation = d.generation;
        if (state->idleHook != nullptr) {
            state->inHook = true;
            // The program's callback for the buffer before this one has
            // returned, so the hook sees whatever it set going.
            d.WaitForCallbacks(lock);
            if (d.closing) {
                return;
            }
            lock.unlock();
            state->idleHook(state->hookContext);
            lock.lock();
            state->inHook = false;
            if (d.closing) {
                return;
            }
        }
        // A reset meanwhile has handed it back already.
        if (d.generation == generation && d.frontTaken) {
            d.HandOverFront();
        }
    }
}

void PacedMain(std::shared_ptr<WaveOutDevice> device, std::shared_ptr<FileState> state) {
    using Clock = WaveOutDevice::Clock;
    WaveOutDevice& d = *device;
    const DWORD periodFrames = std::max<DWORD>(1, d.format.nSamplesPerSec / kPeriodsPerSecond);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(periodFrames) / d.format.nSamplesPerSec));
    std::vector<BYTE> chunk(static_cast<std::size_t>(periodFrames) * d.format.nBlockAlign);
    Clock::time_point next = Clock::now();
    for (;;) {
        {
            std::unique_lock lock(d.mutex);
            if (d.paused && !d.closing) {
                d.deviceWake.wait(lock, [&] { return d.closing || !d.paused; });
                next = Clock::now();
            }
            if (d.closing) {
                return;
            }
            if (d.deviceWake.wait_until(lock, next, [&] { return d.closing || d.paused; })) {
                continue;
            }
        }
        bool begun = false;
        const std::size_t copied = d.Consume(chunk.data(), chunk.size(), &begun);
        // Once playing has begun a gap sounds as silence, as it would on a card.
        const std::size_t length = begun ? chunk.size() : copied;
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(copied), chunk.end(),
                  d.SilenceByte());
        if (length > 0) {
            sf_write_raw(state->file, chunk.data(), static_cast<sf_count_t>(length));
        }
        next += period;
        if (Clock::now() - next > kMaxLag) {
            next = Clock::now();
        }
    }
}

class FileOutput : public WaveOutBackend {
  public:
    FileOutput(std::string path, bool paced, WaveOutIdleHook idleHook, void* hookContext)
        : path(std::move(path)), paced(paced), state(std::make_shared<FileState>()) {
        state->idleHook = idleHook;
        state->hookContext = hookContext;
    }

    MMRESULT Start(const std::shared_ptr<WaveOutDevice>& shared) override {
        device = shared;
        SF_INFO info{};
        info.samplerate = static_cast<int>(device->format.nSamplesPerSec);
        info.channels = device->format.nChannels;
        info.format = SF_FORMAT_WAV |
                      (device->format.wBitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
        state->file = path.empty() ? nullptr : sf_open(path.c_str(), SFM_WRITE, &info);
        if (state->file == nullptr) {
            device.reset();
            return MMSYSERR_ERROR;
        }
        thread = std::thread(paced ? PacedMain : OfflineMain, device, state);
        return MMSYSERR_NOERROR;
    }

    // The device is closing already, so the thread takes no more buffers.
    void Stop() override {
        if (!device) {
            return;
        }
        bool waitingForHook;
        {
            std::lock_guard lock(device->mutex);
            waitingForHook = state->inHook;
        }
        // The hook may be waiting for the very thread that closes the device;
        // the thread ends by itself once the hook returns.
        if (waitingForHook) {
            thread.detach();
        } else {
            thread.join();
        }
        std::lock_guard lock(device->mutex);
        sf_close(state->file);
        state->file = nullptr;
        device.reset();
    }

    ~FileOutput() override { Stop(); }

  private:
    const std::string path;
    const bool paced;
    std::shared_ptr<FileState> state;
    std::shared_ptr<WaveOutDevice> device;
    std::thread thread;
};

}  // namespace

std::unique_ptr<WaveOutBackend> MakeFileWaveOutBackend(const std::string& path, bool paced,
                                                       WaveOutIdleHook idleHook,
                                                       void* hookContext) {
    return std::make_unique<FileOutput>(path, paced, idleHook, hookContext);
}

}  // namespace platform
