/*
 * Lets a test see what the wave-out layer reports, on whichever thread it reports it. The
 * recorder's address goes through waveOutOpen as the instance word, so the static callback can
 * find its object and append each message under a mutex that the waiting and reading methods take
 * too. A test makes buffers, queues them with WriteAll, waits for their WOM_DONE messages and ends
 * with ShutDown. Recorder and buffers must outlive the open device, which is handed raw pointers
 * to both.
 */
#pragma once

// Helpers of the wave-out tests: a callback that records what it receives, and
// buffers with recognisable contents.

#include "platform/kernel/Kernel.h"
#include "platform/sound/WaveOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

struct CallbackRecord {
    platform::UINT message;
    // Taken from the first message parameter whatever the message is, so it means something only
    // for WOM_DONE.
    platform::WAVEHDR* header;
    platform::DWORD threadId;
};

// Passed as the instance word of waveOutOpen.
class CallbackRecorder {
  public:
    static void Callback(platform::HWAVEOUT, platform::UINT message, platform::DWORD_PTR instance,
                         platform::DWORD_PTR parameter1, platform::DWORD_PTR) {
        auto* self = reinterpret_cast<CallbackRecorder*>(instance);
        std::lock_guard lock(self->guard);
        self->records.push_back({message, reinterpret_cast<platform::WAVEHDR*>(parameter1),
                                 platform::GetCurrentThreadId()});
        self->changed.notify_all();
    }

    // Waits (up to a generous limit, so a fault fails instead of hanging) until
    // at least count WOM_DONE have arrived.
    bool WaitForDone(std::size_t count) {
        std::unique_lock lock(guard);
        // The count is tested before the first sleep, so messages that came earlier are not
        // missed; the guard is released while waiting, which lets Callback append.
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return CountLocked(platform::WOM_DONE) >= count; });
    }

    std::size_t Count(platform::UINT message) {
        std::lock_guard lock(guard);
        return CountLocked(message);
    }

    std::vector<CallbackRecord> Records() {
        std::lock_guard lock(guard);
        return records;
    }

    std::vector<platform::WAVEHDR*> DoneHeaders() {
        std::vector<platform::WAVEHDR*> done;
        // Walks the copy that Records returns, so the guard is not held here.
        for (const auto& record : Records()) {
            if (record.message == platform::WOM_DONE) {
                done.push_back(record.header);
            }
        }
        return done;
    }

  private:
    // The caller must hold the guard: std::mutex is not recursive, so locking again here would
    // deadlock.
    std::size_t CountLocked(platform::UINT message) const {
        std::size_t n = 0;
        for (const auto& record : records) {
            n += record.message == message;
        }
        return n;
    }

    std::mutex guard;
    std::condition_variable changed;
    std::vector<CallbackRecord> records;
};

inline platform::WAVEFORMATEX CdFormat() {
    return {platform::WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
}

// A stereo 16-bit buffer whose every sample tells its buffer and its place.
struct TestBuffer {
    TestBuffer(int index, std::size_t frames) : samples(frames * 2) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Buffer 1 holds 500 to 1496 and buffer 2 holds 1500 to 2496, so their ranges never
            // meet; an index up to 32 still fits 16 bits.
            samples[i] = static_cast<std::int16_t>(index * 1000 + static_cast<int>(i % 997) - 500);
        }
        // The header points into samples, so the vector must not be resized, and a copied
        // TestBuffer would still point at the source's samples.
        header.lpData = reinterpret_cast<char*>(samples.data());
        header.dwBufferLength = static_cast<platform::DWORD>(samples.size() * 2);
    }
    std::vector<platform::BYTE> Bytes() const {
        std::vector<platform::BYTE> bytes(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        return bytes;
    }
    std::vector<std::int16_t> samples;
    platform::WAVEHDR header{};
};

// Each buffer has its own allocation, so header addresses stay valid while the vector grows.
inline std::vector<std::unique_ptr<TestBuffer>> MakeBuffers(int count, std::size_t frames) {
    std::vector<std::unique_ptr<TestBuffer>> buffers;
    for (int i = 0; i < count; ++i) {
        buffers.push_back(std::make_unique<TestBuffer>(i + 1, frames));
    }
    return buffers;
}

inline platform::DWORD PositionOf(platform::HWAVEOUT device,
                                  platform::UINT type = platform::TIME_SAMPLES) {
    platform::MMTIME time{};
    time.wType = type;
    EXPECT_EQ(platform::waveOutGetPosition(device, &time, sizeof time), platform::MMSYSERR_NOERROR);
    return time.u.sample;
}

// Prepares and queues every buffer.
inline void WriteAll(platform::HWAVEOUT device, std::vector<std::unique_ptr<TestBuffer>>& buffers) {
    // A failed ASSERT leaves only this function; the calling test goes on.
    for (auto& buffer : buffers) {
        ASSERT_EQ(
            platform::waveOutPrepareHeader(device, &buffer->header, sizeof(platform::WAVEHDR)),
            platform::MMSYSERR_NOERROR);
        ASSERT_EQ(platform::waveOutWrite(device, &buffer->header, sizeof(platform::WAVEHDR)),
                  platform::MMSYSERR_NOERROR);
    }
}

// Resets, unprepares every buffer and closes, as the program stops its output.
inline void ShutDown(platform::HWAVEOUT device, std::vector<std::unique_ptr<TestBuffer>>& buffers) {
    // Reset comes first because it hands back buffers still queued, which could not be unprepared
    // while playing.
    EXPECT_EQ(platform::waveOutReset(device), platform::MMSYSERR_NOERROR);
    for (auto& buffer : buffers) {
        EXPECT_EQ(
            platform::waveOutUnprepareHeader(device, &buffer->header, sizeof(platform::WAVEHDR)),
            platform::MMSYSERR_NOERROR);
    }
    EXPECT_EQ(platform::waveOutClose(device), platform::MMSYSERR_NOERROR);
}
