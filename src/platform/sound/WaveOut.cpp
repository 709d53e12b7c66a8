/*
 * Implements the waveOut calls over interchangeable backends: SDL, a file, or a manual device
 * moved on by explicit calls. waveOutOpen checks the request, builds a device for the current
 * selection, starts its backend and callback thread, and only then registers the handle. Later
 * calls turn the handle back into a device and work under that device's own mutex. waveOutWrite
 * queues the caller's buffers, and playing, a reset or the manual calls hand them back.
 * waveOutClose needs an empty queue, so a program with buffers pending must reset first or wait.
 */
#include "platform/sound/WaveOut.h"

#include "platform/kernel/Kernel.h"
#include "platform/sound/WaveOutDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace platform {

namespace {

// What the next waveOutOpen will use. Devices already open keep the backend they were given.
struct Selection {
    WaveOutDeviceKind kind = WaveOutDeviceKind::Sdl;
    std::string path;
    bool paced = false;
    WaveOutIdleHook idleHook = nullptr;
    void* hookContext = nullptr;
};

std::mutex selectionGuard;
Selection selection;

// Returns a copy made under the lock, so one call sees a matching kind, path and hook even if
// another thread changes the selection meanwhile.
Selection CurrentSelection() {
    std::lock_guard lock(selectionGuard);
    return selection;
}

// Open devices by handle. Handles are numbers that are never reused, so a stale
// handle finds nothing instead of another device. The table is never destroyed:
// a device still open at exit is left alone, since closing it then would call
// the program's callback after the program has gone.
std::mutex registryGuard;
auto& registry = *new std::map<std::uintptr_t, std::shared_ptr<WaveOutDevice>>;
// Raised before use, so the first handle is 1 and a null handle finds nothing.
std::uintptr_t lastHandle = 0;

// The returned shared_ptr keeps the device alive even if another thread closes it now. It may
// therefore be closing already, which must be checked under its mutex.
std::shared_ptr<WaveOutDevice> Find(HWAVEOUT handle) {
    std::lock_guard lock(registryGuard);
    auto it = registry.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == registry.end() ? nullptr : it->second;
}

// Has no thread of its own: playing advances only through PlayWaveOutFrames and
// CompleteWaveOutBuffers.
class ManualBackend : public WaveOutBackend {
  public:
    MMRESULT Start(const std::shared_ptr<WaveOutDevice>&) override { return MMSYSERR_NOERROR; }
    void Stop() override {}
};

// Device numbers arrive both as UINT and as the wider UINT_PTR, so -1 at full pointer width is
// accepted besides WAVE_MAPPER.
bool IsMapper(UINT_PTR deviceId) {
    return deviceId == WAVE_MAPPER || deviceId == static_cast<UINT_PTR>(-1);
}

bool IsSupportedFormat(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels < 1 || format.nChannels > 2 ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)) {
        return false;
    }
    // The derived fields must agree exactly: 16-bit stereo gives 2 * 16 / 8 = 4 bytes a frame, and
    // at 44100 Hz 176400 bytes a second. Later code divides by nBlockAlign and nSamplesPerSec, and
    // this check keeps both from being zero.
    const DWORD blockAlign = format.nChannels * format.wBitsPerSample / 8u;
    return format.nBlockAlign == blockAlign && format.nSamplesPerSec >= 1000 &&
           format.nSamplesPerSec <= 192000 &&
           format.nAvgBytesPerSec == format.nSamplesPerSec * blockAlign;
}

// Device names and counts of the selected kind. With no working sound system
// SDL has no device.
struct DeviceList {
    std::vector<std::string> names;
};

DeviceList ListDevices(WaveOutDeviceKind kind) {
    DeviceList list;
    switch (kind) {
        case WaveOutDeviceKind::File:
            list.names.emplace_back("WAV file");
            break;
        case WaveOutDeviceKind::Manual:
            list.names.emplace_back("Manual test device");
            break;
        case WaveOutDeviceKind::Sdl:
            if (AcquireSdlAudio()) {
                // The audio subsystem is held only while listing; the names are copied into
                // strings before it is released.
                const int count = SDL_GetNumAudioDevices(0);
                for (int i = 0; i < count; ++i) {
                    const char* name = SDL_GetAudioDeviceName(i, 0);
                    list.names.emplace_back(name != nullptr ? name : "Audio output");
                }
                // A sound system that cannot list its devices may still open
                // its default output.
                if (count < 0) {
                    list.names.emplace_back("Default audio output");
                }
                ReleaseSdlAudio();
            }
            break;
    }
    return list;
}

// Runs f with the device locked, unless the handle is not that of an open device.
template <typename F>
MMRESULT WithDevice(HWAVEOUT handle, F f) {
    auto device = Find(handle);
    if (!device) {
        return MMSYSERR_INVALHANDLE;
    }
    // A close on another thread can come between Find and this lock, so closing is tested once the
    // lock is held. f receives the lock as well, because a reset has to wait with it.
    std::unique_lock lock(device->mutex);
    if (device->closing) {
        return MMSYSERR_INVALHANDLE;
    }
    return f(*device, lock);
}

std::unique_ptr<WaveOutBackend> MakeBackend(const Selection& chosen, UINT deviceId) {
    switch (chosen.kind) {
        case WaveOutDeviceKind::File:
            return MakeFileWaveOutBackend(chosen.path, chosen.paced, chosen.idleHook,
                                          chosen.hookContext);
        case WaveOutDeviceKind::Manual:
            return MakeManualWaveOutBackend();
        case WaveOutDeviceKind::Sdl:
            break;
    }
    return MakeSdlWaveOutBackend(deviceId);
}

}  // namespace

std::unique_ptr<WaveOutBackend> MakeManualWaveOutBackend() {
    return std::make_unique<ManualBackend>();
}

UINT waveOutGetNumDevs() {
    // The mapper is not counted, so the valid numbers run from 0 to one less than this.
    return static_cast<UINT>(ListDevices(CurrentSelection().kind).names.size());
}

MMRESULT waveOutGetDevCaps(UINT_PTR deviceId, WAVEOUTCAPS* caps, UINT capsSize) {
    if (caps == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    const DeviceList list = ListDevices(CurrentSelection().kind);
    // Even the mapper needs a device behind it, so this test comes before the number is looked at.
    if (list.names.empty()) {
        return MMSYSERR_NODRIVER;
    }
    std::string name;
    if (IsMapper(deviceId)) {
        name = "Default audio output";
    } else if (deviceId < list.names.size()) {
        name = list.names[deviceId];
    } else {
        return MMSYSERR_BADDEVICEID;
    }
    WAVEOUTCAPS full{};
    full.vDriverVersion = 0x0100;
    // full starts zeroed and its last character is never written, so a longer name is cut but
    // still terminated.
    std::strncpy(full.szPname, name.c_str(), MAXPNAMELEN - 1);
    full.dwFormats = WAVE_FORMAT_4S16;
    full.wChannels = 2;
    // A caller with a shorter structure gets just its leading part; nothing is written past
    // capsSize.
    std::memcpy(caps, &full, std::min<std::size_t>(capsSize, sizeof full));
    return MMSYSERR_NOERROR;
}

// Checks run in a fixed order: pointers, callback, format, device number. A query ends after them,
// starting nothing and leaving result untouched; a real open sets result to null first, so it
// stays null if the backend cannot start.
MMRESULT waveOutOpen(HWAVEOUT* result, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if ((result == nullptr && !query) || format == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    const DWORD callbackType = flags & CALLBACK_TYPEMASK;
    if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_FUNCTION) {
        return MMSYSERR_INVALFLAG;
    }
    if (callbackType == CALLBACK_FUNCTION && callback == 0) {
        return MMSYSERR_INVALPARAM;
    }
    if (!IsSupportedFormat(*format)) {
        return WAVERR_BADFORMAT;
    }
    const Selection chosen = CurrentSelection();
    // The mapper skips the listing, so a system without a device shows up only when the backend
    // starts, and a mapper query can succeed regardless.
    if (!IsMapper(deviceId)) {
        const DeviceList list = ListDevices(chosen.kind);
        if (list.names.empty()) {
            return MMSYSERR_NODRIVER;
        }
        if (deviceId >= list.names.size()) {
            return MMSYSERR_BADDEVICEID;
        }
    }
    if (query) {
        return MMSYSERR_NOERROR;
    }
    *result = nullptr;

    std::uintptr_t number;
    {
        std::lock_guard lock(registryGuard);
        // Taken early because the device is built with its handle. A failed open just leaves a gap
        // in the numbers.
        number = ++lastHandle;
    }
    const auto handle = reinterpret_cast<HWAVEOUT>(number);
    const auto function =
        callbackType == CALLBACK_FUNCTION ? reinterpret_cast<WAVECALLBACK>(callback) : nullptr;
    auto device = std::make_shared<WaveOutDevice>(handle, *format, function, instance);
    device->manual = chosen.kind == WaveOutDeviceKind::Manual;
    device->backend = MakeBackend(chosen, IsMapper(deviceId) ? WAVE_MAPPER : deviceId);
    if (!device->backend) {
        return MMSYSERR_NODRIVER;
    }
    // WOM_OPEN goes out only for a device that did open; no buffer can be queued
    // before the handle is returned, so it comes first.
    if (const MMRESULT started = device->backend->Start(device); started != MMSYSERR_NOERROR) {
        device->backend.reset();
        return started;
    }
    // Comes before the registration, so no call by handle can find a device that lacks its
    // callback thread.
    device->StartCallbackThread();
    {
        std::lock_guard lock(registryGuard);
        registry.emplace(number, device);
    }
    *result = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
    auto device = Find(handle);
    if (!device) {
        return MMSYSERR_INVALHANDLE;
    }
    {
        std::lock_guard lock(device->mutex);
        if (device->closing) {
            return MMSYSERR_INVALHANDLE;
        }
        // The callback thread cannot wait for itself to deliver WOM_CLOSE.
        if (device->OnCallbackThread()) {
            return MMSYSERR_ERROR;
        }
        if (!device->queue.empty()) {
            return WAVERR_STILLPLAYING;
        }
        // Set under the same lock as the empty-queue test, so no write can slip a buffer in
        // between: from here WithDevice refuses the handle. A second close is turned away by the
        // same flag.
        device->closing = true;
        device->deviceWake.notify_all();
    }
    {
        std::lock_guard lock(registryGuard);
        registry.erase(reinterpret_cast<std::uintptr_t>(handle));
    }
    // Runs without the device's mutex, because the file backend's Stop takes it and joins a thread
    // that needs it to notice closing. Stop also drops that backend's shared_ptr to the device,
    // which would otherwise keep device and backend alive through each other.
    device->backend->Stop();
    device->StopCallbackThread();
    device->backend.reset();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT headerSize) {
    if (header == nullptr || headerSize < sizeof(WAVEHDR) ||
        (header->lpData == nullptr && header->dwBufferLength > 0)) {
        // A bad handle outranks a bad parameter, here and in the calls below that make the same
        // test.
        return Find(handle) ? MMSYSERR_INVALPARAM : MMSYSERR_INVALHANDLE;
    }
    return WithDevice(handle, [&](WaveOutDevice&, std::unique_lock<std::mutex>&) {
        header->dwFlags |= WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT headerSize) {
    if (header == nullptr || headerSize < sizeof(WAVEHDR)) {
        return Find(handle) ? MMSYSERR_INVALPARAM : MMSYSERR_INVALHANDLE;
    }
    return WithDevice(handle, [&](WaveOutDevice&, std::unique_lock<std::mutex>&) {
        // A queued buffer is still in use by the device. One that was never prepared passes and
        // stays unprepared.
        if ((header->dwFlags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        header->dwFlags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT headerSize) {
    if (header == nullptr || headerSize < sizeof(WAVEHDR)) {
        return Find(handle) ? MMSYSERR_INVALPARAM : MMSYSERR_INVALHANDLE;
    }
    return WithDevice(handle, [&](WaveOutDevice& device, std::unique_lock<std::mutex>&) {
        if ((header->dwFlags & WHDR_PREPARED) == 0) {
            return WAVERR_UNPREPARED;
        }
        if ((header->dwFlags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        // Called before the queue or the flags change, so an exception here leaves the buffer
        // unqueued.
        device.ReserveMessages();
        // The queue holds the caller's own header, not a copy, so the header and its data must
        // stay in place until they are handed back.
        device.queue.push_back(header);
        // WHDR_PREPARED is kept, so a finished buffer can be written again without preparing it
        // anew.
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        device.deviceWake.notify_all();
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutPause(HWAVEOUT handle) {
    return WithDevice(handle, [](WaveOutDevice& device, std::unique_lock<std::mutex>&) {
        // The queue and position stay as they are. The wake lets a paced file thread leave its
        // timed wait and see the pause.
        device.paused = true;
        device.deviceWake.notify_all();
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
    return WithDevice(handle, [](WaveOutDevice& device, std::unique_lock<std::mutex>&) {
        // Device threads sleep on deviceWake while paused, so clearing the flag without the wake
        // would leave them asleep.
        device.paused = false;
        device.deviceWake.notify_all();
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutReset(HWAVEOUT handle) {
    return WithDevice(handle, [](WaveOutDevice& device, std::unique_lock<std::mutex>& lock) {
        // Buffers go back in queue order, played or not; the unplayed rest is not added to the
        // statistics.
        while (!device.queue.empty()) {
            device.HandOverFront();
        }
        device.playedBytes = 0;
        // The offline file thread compares this after its idle hook. A changed number tells it
        // that its buffer has gone back already, so it does not hand over a newer one in its
        // place.
        ++device.generation;
        device.started = false;
        device.inUnderrun = false;
        device.deviceWake.notify_all();
        // After the reset the program may free its buffers: no callback may
        // still be about to receive one.
        if (!device.OnCallbackThread()) {
            device.WaitForCallbacks(lock);
        }
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT timeSize) {
    if (time == nullptr || timeSize < sizeof(MMTIME)) {
        return Find(handle) ? MMSYSERR_INVALPARAM : MMSYSERR_INVALHANDLE;
    }
    return WithDevice(handle, [&](WaveOutDevice& device, std::unique_lock<std::mutex>&) {
        const std::uint64_t frames = device.playedBytes / device.format.nBlockAlign;
        switch (time->wType) {
            case TIME_SAMPLES:
                time->u.sample = static_cast<DWORD>(frames);
                break;
            case TIME_MS:
                // The product is 64-bit: at 44100 Hz, frames * 1000 outgrows 32 bits after about
                // 97 seconds. For example, 441000 frames give 10000 ms.
                time->u.ms = static_cast<DWORD>(frames * 1000 / device.format.nSamplesPerSec);
                break;
            default:
                // Any other wanted unit is answered in bytes, and wType is changed to say so; the
                // caller must read it back before choosing a member of u.
                time->wType = TIME_BYTES;
                time->u.cb = static_cast<DWORD>(frames * device.format.nBlockAlign);
                break;
        }
        return MMSYSERR_NOERROR;
    });
}

// Plays nothing and reports success.
BOOL PlaySound(const char*, HANDLE, DWORD) {
    return TRUE;
}

// Shares GetTickCount's clock, so times from the two can be compared.
DWORD timeGetTime() {
    return GetTickCount();
}

void SelectWaveOutDevice(WaveOutDeviceKind kind) {
    std::lock_guard lock(selectionGuard);
    // The path, pacing and hook stay as last set, ready for a later return to the file device.
    selection.kind = kind;
}

WaveOutDeviceKind SelectedWaveOutDevice() {
    std::lock_guard lock(selectionGuard);
    return selection.kind;
}

void SetWaveOutFileDevice(const char* path, bool paced, WaveOutIdleHook idleHook,
                          void* hookContext) {
    // All five fields change under one lock, so no open sees a mixture. The path text is copied,
    // but hookContext is kept as a bare pointer and must stay valid while a device may run the
    // hook.
    std::lock_guard lock(selectionGuard);
    selection.kind = WaveOutDeviceKind::File;
    selection.path = path != nullptr ? path : "";
    selection.paced = paced;
    selection.idleHook = idleHook;
    selection.hookContext = hookContext;
}

MMRESULT PlayWaveOutFrames(HWAVEOUT handle, DWORD frames, std::vector<BYTE>* played,
                           DWORD* framesPlayed) {
    auto device = Find(handle);
    if (!device) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!device->manual) {
        return MMSYSERR_NOTSUPPORTED;
    }
    // Works without WithDevice because Consume is called with the device's mutex free, as the
    // backends do.
    std::vector<BYTE> bytes(static_cast<std::size_t>(frames) * device->format.nBlockAlign);
    // Shrinks to what was really queued, with no silence added: asking for 100 frames of 4 bytes
    // with 60 queued leaves 240 bytes and reports 60 frames.
    bytes.resize(device->Consume(bytes.data(), bytes.size()));
    if (played != nullptr) {
        played->insert(played->end(), bytes.begin(), bytes.end());
    }
    if (framesPlayed != nullptr) {
        *framesPlayed = static_cast<DWORD>(bytes.size() / device->format.nBlockAlign);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT CompleteWaveOutBuffers(HWAVEOUT handle, UINT count, std::vector<BYTE>* played,
                                UINT* completed) {
    UINT done = 0;
    const MMRESULT result =
        WithDevice(handle, [&](WaveOutDevice& device, std::unique_lock<std::mutex>&) {
            if (!device.manual) {
                return MMSYSERR_NOTSUPPORTED;
            }
            // A paused device completes nothing, yet the call succeeds with a count of 0.
            if (device.paused) {
                return MMSYSERR_NOERROR;
            }
            for (; done < count && !device.queue.empty(); ++done) {
                const WAVEHDR* header = device.queue.front();
                // Counts only what lies beyond frontOffset, so bytes already played are not
                // reported twice: a 4000-byte buffer at offset 1000 adds 3000 bytes, or 750 frames
                // of 4 bytes.
                const std::size_t left = header->dwBufferLength - device.frontOffset;
                if (played != nullptr) {
                    const BYTE* data = reinterpret_cast<const BYTE*>(header->lpData);
                    played->insert(played->end(), data + device.frontOffset,
                                   data + header->dwBufferLength);
                }
                device.playedBytes += left;
                device.statistics.framesPlayed += left / device.format.nBlockAlign;
                device.started = true;
                device.HandOverFront();
            }
            return MMSYSERR_NOERROR;
        });
    // Written on failure as well, where it is 0.
    if (completed != nullptr) {
        *completed = done;
    }
    return result;
}

MMRESULT GetWaveOutStatistics(HWAVEOUT handle, WaveOutStatistics* statistics) {
    if (statistics == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // Copied under the device's mutex, so the figures belong to one moment.
    return WithDevice(handle, [&](WaveOutDevice& device, std::unique_lock<std::mutex>&) {
        *statistics = device.statistics;
        return MMSYSERR_NOERROR;
    });
}

}  // namespace platform
