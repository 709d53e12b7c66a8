/*
 * Feeds queued PCM bytes to whichever thread plays and turns each finished buffer into a message
 * for a single callback thread. Consume copies under the mutex and hands finished buffers to
 * Notify, which appends to a ring; CallbackThreadMain takes messages out oldest first, unlocks
 * around the program's callback and only then counts the message as delivered. That count is what
 * WaitForCallbacks waits on. WOM_OPEN is queued before the thread starts, and WOM_CLOSE must be
 * the last message because the thread returns after it.
 */
#include "platform/sound/WaveOutDevice.h"

#include <unistd.h>
#include <algorithm>
#include <cstring>

namespace platform {

WaveOutDevice::WaveOutDevice(HWAVEOUT handle, const WAVEFORMATEX& format, WAVECALLBACK callback,
                             DWORD_PTR instance)
    : handle(handle), format(format), callback(callback), instance(instance) {}

WaveOutDevice::~WaveOutDevice() {
    // A device whose open failed half-way still has its thread.
    if (callbackThread.joinable()) {
        StopCallbackThread();
    }
}

// One request may span buffers: with 100 bytes left in the front one and 256 asked for, it copies
// 100, hands that buffer over, then takes 156 from the next.
std::size_t WaveOutDevice::Consume(BYTE* out, std::size_t bytes, bool* begun) {
    std::lock_guard lock(mutex);
    statistics.deviceThreadId = static_cast<DWORD>(gettid());
    if (begun != nullptr) {
        *begun = false;
    }
    if (paused || closing) {
        return 0;
    }
    std::size_t copied = 0;
    while (!queue.empty()) {
        WAVEHDR* header = queue.front();
        const std::size_t left = header->dwBufferLength - frontOffset;
        // Tested before the check for a full request, so a buffer that ends exactly where the
        // request does is handed over now, and an empty buffer passes straight through.
        if (left == 0) {
            HandOverFront();
            continue;
        }
        if (copied == bytes) {
            break;
        }
        const std::size_t n = std::min(left, bytes - copied);
        std::memcpy(out + copied, header->lpData + frontOffset, n);
        frontOffset += n;
        copied += n;
    }
    playedBytes += copied;
    statistics.framesPlayed += copied / format.nBlockAlign;
    if (copied > 0) {
        started = true;
    }
    // A stretch of short copies counts as one underrun until a full copy ends it. A pause returns
    // earlier and so adds nothing.
    if (copied < bytes && started) {
        if (!inUnderrun) {
            ++statistics.underruns;
            inUnderrun = true;
        }
        statistics.underrunFrames += (bytes - copied) / format.nBlockAlign;
    } else if (copied == bytes) {
        inUnderrun = false;
    }
    if (begun != nullptr) {
        *begun = started;
    }
    return copied;
}

void WaveOutDevice::HandOverFront() {
    WAVEHDR* header = queue.front();
    queue.pop_front();
    frontOffset = 0;
    frontTaken = false;
    // A prepared, queued header goes from 0x12 to 0x03: still prepared, now done.
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Notify(WOM_DONE, header, Clock::now());
}

void WaveOutDevice::Notify(UINT message, WAVEHDR* header, Clock::time_point finished) {
    if (messageCount == messageRing.size()) {
        GrowMessages(messageCount + 1);
    }
    // With 8 slots, head 6 and 3 messages waiting, the new one goes to slot 9 % 8 = 1.
    messageRing[(messageHead + messageCount) % messageRing.size()] = {message, header, finished};
    ++messageCount;
    ++queuedCount;
    callbackWake.notify_one();
}

// A hand-over takes one from the queue and adds one message, so the sum reserved here stays
// sufficient as buffers finish.
void WaveOutDevice::ReserveMessages() {
    // The buffer about to be queued and the close come on top.
    GrowMessages(messageCount + queue.size() + 2);
}

void WaveOutDevice::GrowMessages(std::size_t room) {
    if (room <= messageRing.size()) {
        return;
    }
    // Doubling keeps the copies few while buffers are queued one by one.
    std::vector<Message> grown(std::max(room, 2 * messageRing.size()));
    // Copies in delivery order from slot 0, which unwraps the ring and lets the head return to 0.
    for (std::size_t i = 0; i < messageCount; ++i) {
        grown[i] = messageRing[(messageHead + i) % messageRing.size()];
    }
    messageRing.swap(grown);
    messageHead = 0;
}

void WaveOutDevice::StartCallbackThread() {
    {
        std::lock_guard lock(mutex);
        // WOM_OPEN and, one day, WOM_CLOSE.
        GrowMessages(2);
        Notify(WOM_OPEN, nullptr, Clock::now());
    }
    callbackThread = std::thread([this] { CallbackThreadMain(); });
}

// Must not run on the callback thread, which would then join itself.
void WaveOutDevice::StopCallbackThread() {
    {
        std::lock_guard lock(mutex);
        Notify(WOM_CLOSE, nullptr, Clock::now());
    }
    callbackThread.join();
}

void WaveOutDevice::WaitForCallbacks(std::unique_lock<std::mutex>& lock) {
    // The target is fixed on entry, so messages queued during the wait do not prolong it. On the
    // callback thread this would never return, as the current message is not yet counted.
    const std::uint64_t target = queuedCount;
    delivered.wait(lock, [&] { return deliveredCount >= target; });
}

bool WaveOutDevice::OnCallbackThread() const {
    return std::this_thread::get_id() == callbackThread.get_id();
}

void WaveOutDevice::CallbackThreadMain() {
    std::unique_lock lock(mutex);
    statistics.callbackThreadId = static_cast<DWORD>(gettid());
    for (;;) {
        callbackWake.wait(lock, [&] { return messageCount > 0; });
        // Taken by value because Notify may fill or regrow the ring while the lock is released.
        const Message next = messageRing[messageHead];
        messageHead = (messageHead + 1) % messageRing.size();
        --messageCount;
        if (next.message == WOM_DONE) {
            const double delayMs =
                std::chrono::duration<double, std::milli>(Clock::now() - next.finished).count();
            totalCallbackDelayMs += delayMs;
            statistics.maxCallbackDelayMs = std::max(statistics.maxCallbackDelayMs, delayMs);
        }
        lock.unlock();
        // Without a callback the message still counts as delivered, so waiters are released.
        if (callback != nullptr) {
            callback(handle, next.message, instance, reinterpret_cast<DWORD_PTR>(next.header), 0);
        }
        lock.lock();
        if (next.message == WOM_DONE) {
            ++statistics.buffersDone;
            statistics.meanCallbackDelayMs = totalCallbackDelayMs / statistics.buffersDone;
        }
        ++deliveredCount;
        delivered.notify_all();
        if (next.message == WOM_CLOSE) {
            return;
        }
    }
}

}  // namespace platform
