/*
 * Serves frames from memory in place of a song file: the constructor renders the sample function
 * into interleaved bytes and declares their format to the base class. LoadInternal notes each
 * request, then fills rawBuffer through repeated ReadInternal calls, with silence after the last
 * produced frame. The mutex guards only the list of requests.
 */
#include "support/MemoryFileReader.h"

#include <algorithm>
#include <cstring>

MemoryFileReader::MemoryFileReader(Format source, int frames,
                                   const std::function<int(int, int)>& sample, int outRate,
                                   int outChannels, int outBytesPerSample)
    : FileReader("memory.wav", outRate, outChannels, outBytesPerSample) {
    int bytesPerSample = source.bitsPerSample / 8;
    bytes.resize(static_cast<std::size_t>(frames) * source.channels * bytesPerSample);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < source.channels; ++c) {
            // Channels are interleaved: in 16-bit stereo, frame 2 of channel 1 starts at byte (2 ×
            // 2 + 1) × 2 = 10.
            std::size_t at = (static_cast<std::size_t>(f) * source.channels + c) * bytesPerSample;
            int value = sample(f, c);
            if (bytesPerSample == 1) {
                bytes[at] = static_cast<std::uint8_t>(value);
            } else {
                auto v = static_cast<std::int16_t>(value);
                std::memcpy(&bytes[at], &v, 2);
            }
        }
    }
    producedFrames = frames;
    SetSourceFormat(source.rate, source.channels, source.bitsPerSample, frames);
}

int MemoryFileReader::ReadInternal(int firstFrame, int* count, std::uint8_t* destination,
                                   int destinationBytes) {
    int frameBytes = SourceFrameBytes();
    // The smallest limit wins: with pieceFrames 1000 and producedFrames 2500, asking for 4000
    // frames at 2000 gives 500 if the destination has room. Past the end the difference is
    // negative, and the max turns it into 0.
    int n = std::min({*count, pieceFrames, destinationBytes / frameBytes,
                      std::max(producedFrames - firstFrame, 0)});
    if (n > 0) {
        std::memcpy(destination, &bytes[static_cast<std::size_t>(firstFrame) * frameBytes],
                    static_cast<std::size_t>(n) * frameBytes);
    }
    *count = std::max(n, 0);
    return 0;
}

int MemoryFileReader::LoadInternal(int firstFrame, int* count) {
    {
        // Noted before loadResult is looked at, so failed loads are listed too.
        std::lock_guard<std::mutex> hold(loadsMutex);
        loads.emplace_back(firstFrame, *count);
    }
    if (loadResult != 0) return loadResult;
    int frameBytes = SourceFrameBytes();
    int done = 0;
    while (done < *count) {
        int n = *count - done;
        int rc = ReadInternal(firstFrame + done, &n, rawBuffer + done * frameBytes,
                              kWorkBufferBytes - done * frameBytes);
        if (rc < 0) return rc;
        // No frames means the produced part is over; the load still succeeds, with *count
        // unchanged.
        if (n == 0) {
            FillSourceSilence(rawBuffer + done * frameBytes, *count - done);
            break;
        }
        done += n;
    }
    return 0;
}

std::vector<std::pair<int, int>> MemoryFileReader::Loads() {
    std::lock_guard<std::mutex> hold(loadsMutex);
    return loads;
}

void MemoryFileReader::ClearLoads() {
    std::lock_guard<std::mutex> hold(loadsMutex);
    loads.clear();
}

int RampSample(int frame, int channel) {
    // Frame 5000 of channel 0 gives 35000, which wraps to -30536.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(frame * 7 + channel * 1000));
}
