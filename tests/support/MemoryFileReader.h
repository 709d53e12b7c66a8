#pragma once

// A FileReader over frames held in memory, in any source format, for testing the
// conversion, the caches and the read-ahead without a song file. ReadInternal
// produces at most pieceFrames frames per call, as a decoder produces one
// decoding step at a time, and every LoadInternal is recorded.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sources/FileReader.h"

class MemoryFileReader : public FileReader {
  public:
    struct Format {
        int rate = 44100;
        int channels = 2;
        int bitsPerSample = 16;
    };

    // sample(frame, channel) gives each source sample: a signed 16-bit value, or an
    // unsigned 8-bit one for an 8-bit source.
    MemoryFileReader(Format source, int frames, const std::function<int(int, int)>& sample,
                     int outRate, int outChannels, int outBytesPerSample);

    // The (first frame, count) of every LoadInternal so far; any thread may ask.
    std::vector<std::pair<int, int>> Loads();
    void ClearLoads();

    int pieceFrames = 1000;
    int loadResult = 0;  // returned by LoadInternal when not 0
    // Frames from here on are not produced (a stream shorter than it claims).
    int producedFrames = 0;

  protected:
    int ReadInternal(int firstFrame, int* count, std::uint8_t* destination,
                     int destinationBytes) override;
    int LoadInternal(int firstFrame, int* count) override;

  private:
    std::vector<std::uint8_t> bytes;
    std::mutex loadsMutex;
    std::vector<std::pair<int, int>> loads;
};

// A ramp: sample(frame, channel) = frame × 7 + channel × 1000, wrapped into
// the 16-bit range.
int RampSample(int frame, int channel);
