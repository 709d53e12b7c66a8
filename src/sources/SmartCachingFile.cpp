#include "sources/SmartCachingFile.h"

#include <algorithm>
#include <cstring>

#include "shell/globals.h"

static constexpr const char* kModule = "SmartCachingFile";

SmartCachingFile::SmartCachingFile(std::unique_ptr<FileReader> source, int chunkFrames,
                                   int keepFrames)
    : reader(std::move(source)),
      capacity(chunkFrames + keepFrames),
      keepFrames(keepFrames),
      chunkFrames(chunkFrames) {
    frameBytes = reader->OutBytesPerSample() * reader->OutChannels();
    rate = reader->OutRate();
    channels = reader->OutChannels();
    bytesPerSample = reader->OutBytesPerSample();
    length = reader->OutLength();
    if (capacity != 0) {
        std::size_t bytes = static_cast<std::size_t>(capacity) * frameBytes + 1000;
        window = std::make_unique<std::int16_t[]>((bytes + 1) / 2);
    }
}

SmartCachingFile::~SmartCachingFile() = default;

void SmartCachingFile::ReadInto(int position, int count, int start) {
    std::uint8_t* destination = WindowAt(position - start);
    // The reader may deliver a frame more than asked when it resamples; only the
    // frames asked for are taken, so that frames kept after the span stay intact.
    // Pieces small enough that their source frames fit the reader's work buffer.
    const long long fitting = static_cast<long long>(FileReader::kMaxReadFrames - 1) * rate /
                              std::max(reader->SrcRate(), 1);
    const int largest = static_cast<int>(std::clamp(fitting, 1LL, 100000LL));
    while (count > 0) {
        int piece = std::min(count, largest);
        int got = piece;
        int rc = reader->Read(position, &got);
        if (rc < 0) {
            FATAL("reader->GetData", rc);
        }
        int take = std::min(got, piece);
        std::memcpy(destination, reader->ResultBuffer(),
                    static_cast<std::size_t>(take) * frameBytes);
        if (readObserver && take > 0) readObserver(position, destination, take);
        destination += take * frameBytes;
        position += take;
        count -= take;
        if (take == 0) {
            break;
        }
    }
    if (count > 0) {
        std::memset(destination, bytesPerSample == 1 ? 128 : 0,
                    static_cast<std::size_t>(count) * frameBytes);
    }
}

void SmartCachingFile::Fill(int first, int count) {
    const int end = first + count;
    auto inside = [&](int frame) { return windowStart <= frame && frame <= windowEnd; };
    const bool firstInside = inside(first);
    const bool endInside = inside(end);

    if (firstInside && endInside) {
        return;
    }
    if (firstInside) {
        // Runs past the window's end: keep keepFrames behind the request, then
        // read on from the window's end.
        if (first - windowStart > keepFrames) {
            int newStart = first - keepFrames;
            std::memmove(WindowAt(0), WindowAt(newStart - windowStart),
                         static_cast<std::size_t>(windowEnd - newStart) * frameBytes);
            windowStart = newStart;
        }
        int n = first + chunkFrames > length ? length - first : chunkFrames;
        int newEnd = std::max(first + n, windowEnd);
        ReadInto(windowEnd, newEnd - windowEnd, windowStart);
        windowEnd = newEnd;
        return;
    }
    if (!endInside) {
        // Started afresh: after the old window from the request on, before it
        // ending at the request's end.
        if (first >= windowStart) {
            windowStart = first;
            int n = first + chunkFrames > length ? std::max(length - first, 0) : chunkFrames;
            ReadInto(first, n, windowStart);
            windowEnd = first + n;
        } else {
            windowStart = std::max(end - chunkFrames, 0);
            int n = windowStart == 0 ? end : chunkFrames;
            ReadInto(windowStart, n, windowStart);
            windowEnd = windowStart + n;
        }
        return;
    }
    // Reaches back before the window: keep keepFrames after the request, move the
    // kept frames up and read in front of them.
    if (windowEnd - end > keepFrames) {
        windowEnd = end + keepFrames;
    }
    int newStart = std::max(end - chunkFrames, 0);
    int shift = windowStart - newStart;
    std::memmove(WindowAt(shift), WindowAt(0),
                 static_cast<std::size_t>(windowEnd - windowStart) * frameBytes);
    ReadInto(newStart, shift, newStart);
    windowStart = newStart;
}

int SmartCachingFile::GetData(int first, double* destination, int* count) {
    int done = 0;
    const int wanted = *count;
    while (done < wanted) {
        int start = first + done;
        int piece = std::min(wanted - done, chunkFrames);
        // Frames outside the song are silence; only those inside are cached.
        int songFrom = std::clamp(start, 0, length);
        int songTo = std::clamp(start + piece, 0, length);
        double* out = destination + static_cast<std::size_t>(done) * channels;
        if (songTo <= songFrom) {
            std::fill(out, out + static_cast<std::size_t>(piece) * channels, 0.0);
        } else {
            // Only the frames outside the song are zeroed; the others are copied.
            std::fill(out, out + static_cast<std::size_t>(songFrom - start) * channels, 0.0);
            std::fill(out + static_cast<std::size_t>(songTo - start) * channels,
                      out + static_cast<std::size_t>(piece) * channels, 0.0);
            Fill(songFrom, songTo - songFrom);
            double* to = out + static_cast<std::size_t>(songFrom - start) * channels;
            int samples = (songTo - songFrom) * channels;
            if (bytesPerSample == 2) {
                auto* in = reinterpret_cast<const std::int16_t*>(WindowAt(songFrom - windowStart));
                for (int i = 0; i < samples; ++i) to[i] = in[i];
            } else {
                const std::uint8_t* in = WindowAt(songFrom - windowStart);
                for (int i = 0; i < samples; ++i) to[i] = in[i] - 128;
            }
        }
        done += piece;
    }
    return 0;
}
