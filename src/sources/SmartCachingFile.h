#pragma once

// A sliding window of a reader's delivered frames in memory, so that the song
// analysis, which reads short overlapping windows forwards through a song and
// backwards from its end, reads the file in chunks of chunkFrames instead of once
// per analysis window. Moving forward keeps keepFrames frames behind a request,
// moving backward keeps keepFrames frames after it.
//
// Samples past the song's length read as silence.
//
// Threads: not thread-safe; the analysis thread alone uses it.

#include <cstdint>
#include <functional>
#include <memory>

#include "sources/FileReader.h"

class SmartCachingFile {
  public:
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
    // they are read; a frame read twice is seen twice. Lets a pass see the song as
    // the other passes read it, without decoding it once more.
    using ReadObserver = std::function<void(int first, const std::uint8_t* frames, int count)>;
    void ObserveReads(ReadObserver observer) { readObserver = std::move(observer); }

    int Rate() const { return rate; }
    int Channels() const { return channels; }
    int BytesPerSample() const { return bytesPerSample; }
    int Length() const { return length; }  // in delivered frames
    FileReader& Reader() { return *reader; }

    // The window holds the frames [WindowStart(), WindowEnd()).
    int WindowStart() const { return windowStart; }
    int WindowEnd() const { return windowEnd; }

  private:
    // Reads count frames at position into the window at (position − start).
    void ReadInto(int position, int count, int start);
    std::uint8_t* WindowAt(int frameOffset) {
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
};
