#pragma once

// A sliding window of a reader's delivered frames in memory, so that the song
// analysis, which reads short overlapping windows forwards through a song and
// backwards from its end, reads the file in chunks of chunkFrames instead of once
// per analysis window. Moving forward keeps keepFrames frames behind a request,
// moving backward keeps keepFrames frames after it.
//
// With keepFrames kWholeSong the cache keeps every frame it has read for its
// whole life instead: the window still moves as above, deciding where reads
// start, but only the frames never read before are read, into a copy of the
// song (its size in the delivered format, of which only the frames read take
// memory). So no frame is decoded twice however the passes walk through the
// song: forwards, backwards from its end, back over what a search already read.
//
// Samples past the song's length read as silence.
//
// Threads: not thread-safe; the analysis thread alone uses it.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "sources/FileReader.h"

class SmartCachingFile {
  public:
    // keepFrames that keeps every frame read (see above).
    static constexpr int kWholeSong = -1;

    // Takes ownership of the reader, which must deliver frames (a rate above 0).
    SmartCachingFile(std::unique_ptr<FileReader> reader, int chunkFrames, int keepFrames);
    virtual ~SmartCachingFile();
    SmartCachingFile(const SmartCachingFile&) = delete;
    SmartCachingFile& operator=(const SmartCachingFile&) = delete;

    // Makes sure that frames [first, first + count) lie in the window; count is at
    // most chunkFrames.
    void Fill(int first, int count);

    // Copies count frames (count × channels samples) from first on, served in
    // pieces of at most chunkFrames: 16-bit samples as their value, 8-bit samples
    // as value − 128 (not scaled). count is left as asked; always returns 0.
    int GetData(int first, double* destination, int* count);

    // Called with every piece of frames the reader delivers into the window (its
    // first frame, the frames in the delivered format, their count), in the order
    // they are read; a frame read twice is seen twice. Keeping the whole song, a
    // frame the window would read again is not decoded again but shown again
    // from the copy, so the observer sees the same pieces either way. Lets a pass
    // see the song as the other passes read it, without decoding it once more.
    using ReadObserver = std::function<void(int first, const std::uint8_t* frames, int count)>;
    void ObserveReads(ReadObserver observer) { readObserver = std::move(observer); }

    int Rate() const { return rate; }
    int Channels() const { return channels; }
    int BytesPerSample() const { return bytesPerSample; }
    int Length() const { return length; }  // in delivered frames
    FileReader& Reader() { return *reader; }

    // Frames the reader has delivered into the cache so far.
    long long FramesRead() const { return framesRead; }
    // The same, summed over every cache of the process since it began: what the
    // analysis benchmarks count.
    static long long FramesReadByAll();

    // The window holds the frames [WindowStart(), WindowEnd()).
    int WindowStart() const { return windowStart; }
    int WindowEnd() const { return windowEnd; }

  private:
    // Reads count frames at position into the window at (position − start);
    // keeping the whole song, only those never read, into the copy.
    void ReadInto(int position, int count, int start);
    // Reads count frames at position into the destination from the reader.
    void ReadFrames(int position, int count, std::uint8_t* destination);
    // Moves frames inside the window; nothing when the whole song is kept.
    void MoveFrames(int toOffset, int fromOffset, int count);
    std::uint8_t* SongAt(int frame) {
        return song.get() + static_cast<std::size_t>(frame) * frameBytes;
    }
    // The window's frame at the offset from windowStart; keeping the whole
    // song, the copy's frame at windowStart + offset.
    std::uint8_t* WindowAt(int frameOffset) {
        if (wholeSong) {
            return SongAt(windowStart + frameOffset);
        }
        return reinterpret_cast<std::uint8_t*>(window.get()) + frameOffset * frameBytes;
    }

    std::unique_ptr<FileReader> reader;
    ReadObserver readObserver;
    int windowStart = 0;
    int windowEnd = 0;
    int capacity = 0;  // chunkFrames + keepFrames
    int keepFrames = 0;
    int chunkFrames = 0;
    std::unique_ptr<std::int16_t[]> window;  // capacity × frameBytes + 1000 bytes, zeroed
    int frameBytes = 0;
    int rate = 0;
    int channels = 0;
    int bytesPerSample = 0;
    int length = 0;
    // Keeping the whole song: its copy, and the spans of it read so far (first
    // frame to end, disjoint, none touching another).
    bool wholeSong = false;
    struct Release {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };
    std::unique_ptr<std::uint8_t, Release> song;
    std::map<int, int> readSpans;
    long long framesRead = 0;
};
