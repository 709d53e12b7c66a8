#pragma once

// The state of one open wave-out device, shared by the program's calls, the
// backend that plays (SDL's audio thread, the file device's thread, or a test
// driving the manual device) and the callback thread.
//
// `mutex` guards every field below it. It is the layer's own: the program never
// holds it, and no thread holds it while it calls the program's callback or the
// idle hook, so the playing side only ever waits for short copies.

#include "platform/sound/WaveOut.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class WaveOutBackend;

struct WaveOutDevice {
    using Clock = std::chrono::steady_clock;

    WaveOutDevice(HWAVEOUT handle, const WAVEFORMATEX& format, WAVECALLBACK callback,
                  DWORD_PTR instance);
    ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    // Playing side, with `mutex` not held. Copies up to `bytes` queued bytes to
    // `out`, hands over every buffer it finishes and returns the bytes copied;
    // nothing while paused. A short copy after playing has begun is an underrun;
    // `begun` tells whether the device is playing (not paused) and playing has
    // begun since the open or the last reset, so that a short copy is a gap.
    std::size_t Consume(BYTE* out, std::size_t bytes, bool* begun = nullptr);
    // The byte that sounds as silence in this format.
    BYTE SilenceByte() const { return format.wBitsPerSample == 8 ? 0x80 : 0x00; }

    // With `mutex` held: the buffer at the front of the queue is done.
    void HandOverFront();
    // With `mutex` held: queue a callback message. It allocates only when the
    // room reserved by ReserveMessages is used up.
    void Notify(UINT message, WAVEHDR* header, Clock::time_point finished);
    // With `mutex` held, before a buffer is queued: room for a message for every
    // buffer queued (this one included) and every message not yet delivered, and
    // for the close, so that handing buffers back (a reset, playing) and closing
    // never allocate.
    void ReserveMessages();
    // Starts the callback thread (WOM_OPEN is its first message).
    void StartCallbackThread();
    // Queues WOM_CLOSE and waits until the callback thread has delivered it.
    void StopCallbackThread();
    // Waits until every message queued so far has been delivered.
    void WaitForCallbacks(std::unique_lock<std::mutex>& lock);
    bool OnCallbackThread() const;

    const HWAVEOUT handle;
    const WAVEFORMATEX format;
    const WAVECALLBACK callback;
    const DWORD_PTR instance;
    // Set by the open, reset by the close, before and after the playing side
    // may run.
    std::unique_ptr<WaveOutBackend> backend;
    // Set by the open before the handle is given out: tests drive this device.
    bool manual = false;

    std::mutex mutex;
    // Wakes a backend thread when buffers arrive, on pause and restart, at reset
    // and at close.
    std::condition_variable deviceWake;
    bool closing = false;
    bool paused = false;
    // Buffers in the order they were queued, each with WHDR_INQUEUE.
    std::deque<WAVEHDR*> queue;
    // Bytes of queue.front() already played.
    std::size_t frontOffset = 0;
    // Bytes played since the open or the last reset: the position.
    std::uint64_t playedBytes = 0;
    // Counts resets, so that a buffer taken before one is not handed over twice.
    std::uint64_t generation = 0;
    // The offline file device holds queue.front() while its idle hook runs.
    bool frontTaken = false;
    // Playing has begun since the open or the last reset.
    bool started = false;
    bool inUnderrun = false;

    WaveOutStatistics statistics{};
    double totalCallbackDelayMs = 0;

  private:
    struct Message {
        UINT message;
        WAVEHDR* header;
        Clock::time_point finished;
    };
    void CallbackThreadMain();
    // Makes room for at least `room` undelivered messages.
    void GrowMessages(std::size_t room);

    std::condition_variable callbackWake;
    std::condition_variable delivered;
    // The messages not yet delivered, oldest first: messageCount of them from
    // messageRing[messageHead] on, wrapping around.
    std::vector<Message> messageRing;
    std::size_t messageHead = 0;
    std::size_t messageCount = 0;
    std::uint64_t queuedCount = 0;
    std::uint64_t deliveredCount = 0;
    // Started by the open before the handle is given out, joined by the close.
    std::thread callbackThread;
};

// What plays a device's queue. Start runs once the device is set up; Stop runs
// at the close, after which the backend touches the device no more (a thread
// still inside the idle hook keeps only its own reference to it).
class WaveOutBackend {
  public:
    virtual ~WaveOutBackend() = default;
    virtual MMRESULT Start(const std::shared_ptr<WaveOutDevice>& device) = 0;
    virtual void Stop() = 0;
};

// Backends. Each returns null when its kind cannot be built.
std::unique_ptr<WaveOutBackend> MakeSdlWaveOutBackend(UINT deviceId);
std::unique_ptr<WaveOutBackend> MakeManualWaveOutBackend();
std::unique_ptr<WaveOutBackend> MakeFileWaveOutBackend(const std::string& path, bool paced,
                                                       WaveOutIdleHook idleHook, void* hookContext);

// SDL's audio subsystem, initialised for as long as a caller holds it.
bool AcquireSdlAudio();
void ReleaseSdlAudio();

}  // namespace platform
