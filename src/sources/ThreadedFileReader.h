#pragma once

// Keeps decoded frames ready ahead of a consumer on a thread of its own, so that
// the mixing render, on the time-critical output path, never reads or decodes a
// file itself: it waits at most for one read of kPieceFrames frames, and a jump
// restarts the buffer at once.
//
// Threads: GetData is called by one consumer at a time (the output thread, or the
// user-interface thread when a deck seeks); the read-ahead thread runs
// ReadAheadTask::Step at the highest normal priority. The ThreadedFileReader's own
// lock (it is a Threadable, so a Locker) guards the task's wantedPosition,
// bufferStart, bufferEnd and buffer, and the task's state; the read-ahead thread
// holds it while it reads from the file. It is always taken alone: its owner may
// hold the player and deck locks when it calls in, and the read-ahead thread never
// takes those. The consumer waits on dataSignal only with the lock released.
//
// The owner must not destroy it while a consumer is inside GetData (the deck's
// lock sees to that).

#include <cstdint>
#include <memory>
#include <utility>

#include "sources/FileReader.h"
#include "threads/Semaphore.h"
#include "threads/Threadable.h"

class ThreadedFileReader;

class ReadAheadTask : public ThreadTask {
  public:
    static constexpr int kPieceFrames = 1000;

    ReadAheadTask(ThreadedFileReader* owner, std::unique_ptr<FileReader> reader, int aheadFrames,
                  int behindFrames, int firstWanted);
    ~ReadAheadTask() override;

    // Reads ahead until nothing is left to do, then sleeps on wakeSignal; returns
    // 1 once a stop is asked.
    int Step() override;
    // One read of at most kPieceFrames frames. Result: the frames read, 0 when
    // enough is buffered, -1 when a stop is asked.
    int ReadAhead();

    std::unique_ptr<FileReader> reader;
    Semaphore wakeSignal{1};  // the consumer wakes the thread
    Semaphore dataSignal{1};  // after each read; taken at construction, so it starts empty
    int wantedPosition = 0;
    int bufferStart = 0;
    int bufferEnd = 0;
    int capacity = 0;  // aheadFrames + behindFrames
    int behindFrames = 0;
    int aheadFrames = 0;
    std::unique_ptr<std::int16_t[]> buffer;  // (capacity + 100) frames
    int frameBytes = 0;
    int rate = 0;
    int channels = 0;
    int bytesPerSample = 0;
    int length = 0;  // in delivered frames

    std::uint8_t* BufferAt(int frame) {
        return reinterpret_cast<std::uint8_t*>(buffer.get()) + (frame - bufferStart) * frameBytes;
    }
};

class ThreadedFileReader : public Threadable {
  public:
    // Takes ownership of the reader and starts reading ahead from frame 0.
    // aheadFrames must be at least 1.
    ThreadedFileReader(std::unique_ptr<FileReader> reader, int aheadFrames, int behindFrames);
    ~ThreadedFileReader() override;

    // Restarts the read-ahead thread with an empty buffer at firstWanted.
    void Start(int firstWanted);
    // Asks the read-ahead thread to stop, wakes it and waits until it has ended;
    // from then on GetData gives up with -1 until Start.
    void StopReadingAhead();
    // Whether the read-ahead thread serves requests (one that has not begun yet
    // counts); takes the lock.
    bool TaskRunning();
    // Whether a request for the frame would move the read-ahead: its thread
    // runs and reads ahead of another frame now. Takes the lock.
    bool WantsFrame(int frame);

    // Copies count frames from first on into the destination (none: only wait
    // until they are buffered): 16-bit samples as they are, 8-bit ones as
    // value − 128. A count of 0 only tells the read-ahead where the consumer
    // stands. A request that runs into the song's end delivers the frames up to
    // the end, sets count to them and leaves silence in the rest of the
    // destination. Result 0, or -1 with a count of 0 for a first frame outside the
    // song, and -1 when the read-ahead thread is no longer running, with count set
    // to the frames delivered before and silence in the rest.
    int GetData(int first, std::int16_t* destination, int* count);

    // Delivered format and length of the song.
    int Rate() const { return rate; }
    int Channels() const { return channels; }
    int BytesPerSample() const { return bytesPerSample; }
    int Length() const { return length; }
    // How far it reads ahead of the consumer, in frames.
    int AheadFrames() const { return aheadFrames; }

    // The frames buffered now, [first, second); takes the lock.
    std::pair<int, int> BufferedSpan();

  private:
    ReadAheadTask* Task() { return static_cast<ReadAheadTask*>(task); }

    std::unique_ptr<FileReader> reader;  // held only while no task owns it
    int aheadFrames;
    int behindFrames;
    int rate = 0;
    int channels = 0;
    int bytesPerSample = 0;
    int length = 0;
};
