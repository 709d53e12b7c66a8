#pragma once

// Wave-out sound service: PCM output through queued buffers, each handed back to
// the program through its completion callback once the device has played it.
//
// Threads: every call may be made from any thread. From inside the callback,
// waveOutReset does not wait for the callbacks it causes, and waveOutClose
// fails with MMSYSERR_ERROR (it would wait for itself). The callback runs on a
// thread of this layer, one per open device, never on the thread that feeds the
// sound hardware: that thread only copies queued bytes, counts the frames it
// has played and hands finished buffers over, so it never waits for a lock of
// the program. The callback may take the program's locks.
//
// Devices: a backend chosen before waveOutOpen with SelectWaveOutDevice or
// SetWaveOutFileDevice. The default is SDL audio; a missing or broken sound
// system makes waveOutGetNumDevs return 0 and waveOutOpen fail with
// MMSYSERR_NODRIVER, so the program can go on without sound.

#include "platform/Types.h"

#include <cstddef>
#include <vector>

namespace platform {

using DWORD_PTR = std::uintptr_t;

// An open device: an opaque number, never reused. A handle that is not (or no
// longer) open makes every call fail with MMSYSERR_INVALHANDLE.
struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
using MMRESULT = UINT;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Any device: the device the sound system plays to by default.
constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// waveOutOpen flags. Only CALLBACK_NULL and CALLBACK_FUNCTION are supported.
constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
constexpr DWORD WAVE_ALLOWSYNC = 0x0002;
constexpr DWORD WAVE_MAPPED = 0x0004;
constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr DWORD CALLBACK_THREAD = 0x00020000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
constexpr DWORD CALLBACK_EVENT = 0x00050000;

// Callback messages; the first parameter of WOM_DONE is the buffer's WAVEHDR.
constexpr UINT WOM_OPEN = 0x3BB;
constexpr UINT WOM_CLOSE = 0x3BC;
constexpr UINT WOM_DONE = 0x3BD;

// WAVEHDR flags.
constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_BEGINLOOP = 0x04;
constexpr DWORD WHDR_ENDLOOP = 0x08;
constexpr DWORD WHDR_INQUEUE = 0x10;

constexpr WORD WAVE_FORMAT_PCM = 1;

// MMTIME types. TIME_SAMPLES, TIME_BYTES and TIME_MS are given as asked; any
// other type is answered in TIME_BYTES, with wType changed to say so.
constexpr UINT TIME_MS = 0x01;
constexpr UINT TIME_SAMPLES = 0x02;
constexpr UINT TIME_BYTES = 0x04;
constexpr UINT TIME_SMPTE = 0x08;
constexpr UINT TIME_MIDI = 0x10;
constexpr UINT TIME_TICKS = 0x20;

constexpr std::size_t MAXPNAMELEN = 32;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

struct WAVEOUTCAPS {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};

// dwFormats bit of WAVEOUTCAPS for 44.1 kHz, stereo, 16 bits.
constexpr DWORD WAVE_FORMAT_4S16 = 0x00000800;

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
        DWORD ticks;
        struct {
            BYTE hour;
            BYTE min;
            BYTE sec;
            BYTE frame;
            BYTE fps;
            BYTE dummy;
            BYTE pad[2];
        } smpte;
        struct {
            DWORD songptrpos;
        } midi;
    } u;
};

// The completion callback of CALLBACK_FUNCTION: (device, WOM_OPEN / WOM_DONE /
// WOM_CLOSE, the instance word given to waveOutOpen, for WOM_DONE the WAVEHDR,
// 0). Messages come in order: WOM_OPEN first, one WOM_DONE per buffer in the
// order the buffers were queued, WOM_CLOSE last.
using WAVECALLBACK = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance,
                              DWORD_PTR parameter1, DWORD_PTR parameter2);

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCaps(UINT_PTR deviceId, WAVEOUTCAPS* caps, UINT capsSize);
// Opens a device (an index below waveOutGetNumDevs, or WAVE_MAPPER) for a PCM
// format of 1 or 2 channels at 8 or 16 bits. The device starts playing: buffers
// sound as soon as they are written unless it is paused.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
// Fails with WAVERR_STILLPLAYING while buffers are queued. Every callback has
// returned, WOM_CLOSE last, when it succeeds.
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// Fails with WAVERR_STILLPLAYING while the buffer is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// Queues a prepared buffer (WAVERR_UNPREPARED otherwise). Its data must stay
// valid until it comes back done.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// Pause stops consumption where it is; restart goes on from there.
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
// Hands every queued buffer back marked done, in order, and sets the position
// to 0. It returns once the callback has been called for each of them, so the
// caller must not hold a lock that the callback takes.
MMRESULT waveOutReset(HWAVEOUT device);
// The position as heard: frames the device has played since the open or the
// last reset, not frames merely queued.
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT timeSize);

// Stops a sound the system is playing. There is none here: it succeeds.
BOOL PlaySound(const char* sound, HANDLE module, DWORD flags);
// Milliseconds since an arbitrary start, the clock of GetTickCount.
DWORD timeGetTime();

// Device selection; takes effect at the next waveOutGetNumDevs,
// waveOutGetDevCaps and waveOutOpen, not for devices already open.
enum class WaveOutDeviceKind {
    // SDL audio: whatever sound system SDL finds (SDL_AUDIODRIVER chooses).
    Sdl,
    // Writes what it plays to a WAV file (see SetWaveOutFileDevice).
    File,
    // Plays only when told to by PlayWaveOutFrames and CompleteWaveOutBuffers.
    Manual,
};

// Called by the offline file device before it hands each buffer back, after the
// program's callback for the buffer before has returned; it returns once the
// user-interface thread has handled every message posted so far, so that the
// program sees the same hand-overs as in real-time playback (the program may
// also wait there for the work that its callback started). It runs on the file
// device's own thread with no lock of this layer held, and
// may still be running after waveOutClose has returned: its context must
// outlive the hook's last call.
using WaveOutIdleHook = void (*)(void* context);

void SelectWaveOutDevice(WaveOutDeviceKind kind);
WaveOutDeviceKind SelectedWaveOutDevice();
// Selects the file device. Each open creates the WAV file at the path anew (the
// open's format, PCM) and the close completes it. Paced, it plays like a sound
// card, in real time, with silence for any gap after playing has begun;
// otherwise it takes each buffer as soon as it is queued and hands it back after
// the idle hook (if any) has returned.
void SetWaveOutFileDevice(const char* path, bool paced, WaveOutIdleHook idleHook,
                          void* hookContext);

// Manual device, for tests. Plays up to the given number of frames from the
// queue as a device would (nothing while paused): every buffer finished goes to
// the callback. The bytes played are appended to played when it is not null.
MMRESULT PlayWaveOutFrames(HWAVEOUT device, DWORD frames, std::vector<BYTE>* played,
                           DWORD* framesPlayed);
// Plays the rest of the oldest count queued buffers (fewer if fewer are queued,
// none while paused).
MMRESULT CompleteWaveOutBuffers(HWAVEOUT device, UINT count, std::vector<BYTE>* played,
                                UINT* completed);

// What a device has done since it was opened.
struct WaveOutStatistics {
    std::uint64_t framesPlayed;    // frames taken from the program's buffers
    std::uint64_t underrunFrames;  // silence played for want of buffers after playing began
    std::uint32_t underruns;       // stretches of such silence
    std::uint32_t buffersDone;     // WOM_DONE callbacks returned
    // From the moment the device finished a buffer to the call of the callback.
    double meanCallbackDelayMs;
    double maxCallbackDelayMs;
    DWORD deviceThreadId;    // the last thread that played from the queue
    DWORD callbackThreadId;  // the thread that runs the callback
};
MMRESULT GetWaveOutStatistics(HWAVEOUT device, WaveOutStatistics* statistics);

}  // namespace platform
