#include "sources/ThreadedFileReader.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

static constexpr const char* kModule = "ThreadedFileReader";

ReadAheadTask::ReadAheadTask(ThreadedFileReader* owner, std::unique_ptr<FileReader> source,
                             int aheadFrames, int behindFrames, int firstWanted)
    : ThreadTask(owner),
      reader(std::move(source)),
      wantedPosition(firstWanted),
      bufferStart(firstWanted),
      bufferEnd(firstWanted),
      capacity(aheadFrames + behindFrames),
      behindFrames(behindFrames),
      aheadFrames(aheadFrames) {
    dataSignal.Wait();
    frameBytes = reader->OutChannels() * reader->OutBytesPerSample();
    rate = reader->OutRate();
    channels = reader->OutChannels();
    bytesPerSample = reader->OutBytesPerSample();
    length = reader->OutLength();
    std::size_t bytes = static_cast<std::size_t>(capacity + 100) * frameBytes;
    buffer = std::make_unique<std::int16_t[]>((bytes + 1) / 2);
}

ReadAheadTask::~ReadAheadTask() = default;

int ReadAheadTask::Step() {
    while (ShouldStop() == 0) {
        int result;
        do {
            result = ReadAhead();
        } while (result > 0);
        if (result < 0) {
            break;
        }
        wakeSignal.Wait();
    }
    // A consumer waiting for data must see that no more will come.
    dataSignal.Signal();
    return 1;
}

int ReadAheadTask::ReadAhead() {
    if (ShouldStop() == 1) {
        return -1;
    }
    ScopedLock hold(*owner, kModule, __LINE__);
    const int wanted = wantedPosition;
    const bool inside = bufferStart <= wanted && wanted <= bufferEnd;
    const bool enough = wanted + aheadFrames >= bufferStart &&
                        (wanted + aheadFrames <= bufferEnd || bufferEnd >= length);
    int position = 0;
    int n = 0;
    if (!inside) {
        bufferStart = bufferEnd = wanted;
        position = wanted;
        n = wanted + aheadFrames > length ? length - wanted : aheadFrames;
    } else if (!enough) {
        if (wanted - bufferStart > behindFrames) {
            std::memmove(BufferAt(bufferStart), BufferAt(wanted),
                         static_cast<std::size_t>(bufferEnd - wanted) * frameBytes);
            bufferStart = wanted;
        }
        position = bufferEnd;
        n = wanted + aheadFrames > length ? length - bufferEnd : wanted + aheadFrames - bufferEnd;
    } else {
        return 0;
    }
    n = std::clamp(n, 0, kPieceFrames);

    int delivered = n;
    int rc = 0;
    if (n > 0) {
        if (bytesPerSample == 1) {
            rc = reader->GetData(position, BufferAt(position), &delivered);
        } else {
            rc = reader->GetData(position, reinterpret_cast<std::int16_t*>(BufferAt(position)),
                                 &delivered);
        }
    }
    if (rc < 0) {
        hold.Release();
        FATAL("reader->GetData", rc);
    }
    // A file found shorter than it claimed ends where its data ends.
    length = std::min(length, std::max(reader->DataEnd(), 0));
    // A resampling reader may deliver one frame more than asked; none beyond the
    // song's end is kept.
    bufferEnd = std::min(position + delivered, std::max(length, position));
    if (delivered == 0 && bufferEnd < length) {
        // The song yields nothing more from here: it ends here.
        length = bufferEnd;
    }
    // Taken under the lock: once it is released a consumer's jump may restart the
    // buffer, and a result computed from the new bufferEnd could come out negative,
    // which would end the thread as if a stop had been asked.
    const int result = bufferEnd - position;
    dataSignal.Signal();
    return result;
}

ThreadedFileReader::ThreadedFileReader(std::unique_ptr<FileReader> source, int aheadFrames,
                                       int behindFrames)
    : Threadable(nullptr),
      reader(std::move(source)),
      aheadFrames(std::max(aheadFrames, 1)),
      behindFrames(behindFrames) {
    rate = reader->OutRate();
    channels = reader->OutChannels();
    bytesPerSample = reader->OutBytesPerSample();
    length = reader->OutLength();
    Start(0);
}

ThreadedFileReader::~ThreadedFileReader() {
    // Stopped here rather than by the Threadable, so that the thread never runs
    // while this object is half destroyed.
    StopReadingAhead();
    Stop();
}

void ThreadedFileReader::StopReadingAhead() {
    {
        ScopedLock hold(*this, kModule, __LINE__);
        RequestStop();
        // A thread asleep on its wake signal must wake to see the stop.
        if (task != nullptr) {
            Task()->wakeSignal.Signal();
        }
    }
    WaitForEnd();
}

void ThreadedFileReader::Start(int firstWanted) {
    if (task != nullptr) {
        // Take the reader back from the old task before it goes.
        StopReadingAhead();
        reader = std::move(Task()->reader);
        Stop();
    }
    auto* created =
        new ReadAheadTask(this, std::move(reader), aheadFrames, behindFrames, firstWanted);
    Threadable::Start(created);
    ScopedLock hold(*this, kModule, __LINE__);
    if (threadHandle != nullptr &&
        !platform::SetThreadPriority(threadHandle, platform::THREAD_PRIORITY_HIGHEST)) {
        hold.Release();
        FATAL("SetThreadPriority", platform::GetLastError());
    }
}

bool ThreadedFileReader::TaskRunning() {
    ScopedLock hold(*this, kModule, __LINE__);
    // A task whose thread has not begun yet counts as running.
    bool running = task != nullptr && (task->state == ThreadTask::TaskCreated ||
                                       task->state == ThreadTask::TaskRunning);
    return running;
}

bool ThreadedFileReader::WantsFrame(int frame) {
    ScopedLock hold(*this, kModule, __LINE__);
    return task != nullptr && task->state == ThreadTask::TaskRunning &&
           Task()->wantedPosition != frame;
}

std::pair<int, int> ThreadedFileReader::BufferedSpan() {
    ScopedLock hold(*this, kModule, __LINE__);
    std::pair<int, int> span{Task()->bufferStart, Task()->bufferEnd};
    return span;
}

int ThreadedFileReader::GetData(int first, std::int16_t* destination, int* count) {
    const int wanted = *count;
    if (first < 0 || first > length || task == nullptr) {
        *count = 0;
        return -1;
    }
    ReadAheadTask* ahead = Task();
    {
        ScopedLock hold(*this, kModule, __LINE__);
        ahead->wantedPosition = first;
    }
    if (wanted == 0) {
        return 0;
    }

    // Ends the request with the frames delivered so far and silence in the rest.
    auto finish = [&](int done, int result) {
        if (destination != nullptr) {
            std::fill(destination + static_cast<std::size_t>(done) * channels,
                      destination + static_cast<std::size_t>(wanted) * channels, 0);
        }
        *count = done;
        return result;
    };

    int done = 0;
    int next = first;
    for (;;) {
        bool complete;
        {
            ScopedLock hold(*this, kModule, __LINE__);
            // The read-ahead keeps ahead of the frame the consumer needs next, also
            // when a request is longer than the frames it keeps ready.
            ahead->wantedPosition = next;
            ahead->wakeSignal.Signal();
            if (next < ahead->bufferStart || next > ahead->bufferEnd) {
                // A jump: the buffer restarts here. Frames are copied only after this
                // test has passed under the same lock, so a wake-up by a data signal
                // left from an earlier read never copies frames of another position.
                ahead->bufferStart = ahead->bufferEnd = next;
            } else {
                const int frames = std::min(wanted - done, ahead->bufferEnd - next);
                if (frames > 0 && destination != nullptr) {
                    std::int16_t* to = destination + static_cast<std::size_t>(done) * channels;
                    const std::uint8_t* from = ahead->BufferAt(next);
                    const int samples = frames * channels;
                    if (bytesPerSample == 2) {
                        std::memcpy(to, from, static_cast<std::size_t>(samples) * 2);
                    } else {
                        for (int i = 0; i < samples; ++i) {
                            to[i] = static_cast<std::int16_t>(from[i] - 128);
                        }
                    }
                }
                done += frames;
                next += frames;
            }
            complete = done == wanted || next >= ahead->length;
            if (!complete) {
                // The read-ahead may have stopped at what it keeps ready for the frame
                // asked for before: wake it for the frame needed now.
                ahead->wantedPosition = next;
                ahead->wakeSignal.Signal();
            }
        }
        if (complete) {
            return finish(done, 0);
        }
        // A consumer that gives up reports only the frames it really delivered, so
        // that no stale samples are taken for the song's.
        if (!TaskRunning()) return finish(done, -1);
        ahead->dataSignal.Wait();
        if (!TaskRunning()) return finish(done, -1);
    }
}
