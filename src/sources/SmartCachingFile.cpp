#include "sources/SmartCachingFile.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <sys/mman.h>

#include "shell/globals.h"

static constexpr const char* kModule = "SmartCachingFile";

SmartCachingFile::SmartCachingFile(std::unique_ptr<FileReader> source, int chunkFrames,
                                   int keepFrames)
    : reader(std::move(source)),
      capacity(keepFrames == kWholeSong ? 0 : chunkFrames + keepFrames),
      keepFrames(keepFrames == kWholeSong ? 0 : keepFrames),
      chunkFrames(chunkFrames),
      wholeSong(keepFrames == kWholeSong) {
    frameBytes = reader->OutBytesPerSample() * reader->OutChannels();
    rate = reader->OutRate();
    channels = reader->OutChannels();
    bytesPerSample = reader->OutBytesPerSample();
    length = reader->OutLength();
    if (wholeSong) {
        // Not cleared, so the pages of frames never read take no memory; from
        // malloc, so a song that claims more frames than memory holds falls
        // back to the window instead of ending the program.
        const std::size_t bytes = static_cast<std::size_t>(std::max(length, 0)) * frameBytes + 1000;
        song.reset(static_cast<std::uint8_t*>(std::malloc(bytes)));
        if (song != nullptr) {
            // Filled front to back a second at a time: in large pages that is
            // one fault per 2 MB instead of one per 4 KB. Only a hint; the
            // pages that hold no whole large page stay small.
            constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
            const auto from =
                (reinterpret_cast<std::uintptr_t>(song.get()) + kLargePage - 1) & ~(kLargePage - 1);
            const auto to =
                (reinterpret_cast<std::uintptr_t>(song.get()) + bytes) & ~(kLargePage - 1);
            if (to > from) {
                madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
            }
        }
        if (song == nullptr) {
            wholeSong = false;
            capacity = chunkFrames;
        }
    }
    if (!wholeSong && capacity != 0) {
        std::size_t bytes = static_cast<std::size_t>(capacity) * frameBytes + 1000;
        window = std::make_unique<std::int16_t[]>((bytes + 1) / 2);
    }
}

SmartCachingFile::~SmartCachingFile() = default;

namespace {
std::atomic<long long> framesReadByAll{0};
}  // namespace

long long SmartCachingFile::FramesReadByAll() {
    return framesReadByAll.load(std::memory_order_relaxed);
}

void SmartCachingFile::ReadInto(int position, int count, int start) {
    if (!wholeSong) {
        ReadFrames(position, count, WindowAt(position - start));
        return;
    }
    // The stretches of [position, position + count) never read before are read;
    // those read before are shown to the observer again, in the same order, so
    // that it sees the song as the sliding window would deliver it.
    const int end = std::min(position + count, length);
    int at = std::max(position, 0);
    while (at < end) {
        auto next = readSpans.upper_bound(at);
        if (next != readSpans.begin() && std::prev(next)->second > at) {
            const int keptEnd = std::min(end, std::prev(next)->second);
            if (readObserver) readObserver(at, SongAt(at), keptEnd - at);
            at = keptEnd;
            continue;
        }
        const int gapEnd = next == readSpans.end() ? end : std::min(end, next->first);
        ReadFrames(at, gapEnd - at, SongAt(at));
        // Joined with the spans it touches.
        int spanStart = at;
        int spanEnd = gapEnd;
        auto before = readSpans.lower_bound(at);
        if (before != readSpans.begin() && std::prev(before)->second == at) {
            --before;
            spanStart = before->first;
            readSpans.erase(before);
        }
        if (auto after = readSpans.find(gapEnd); after != readSpans.end()) {
            spanEnd = after->second;
            readSpans.erase(after);
        }
        readSpans[spanStart] = spanEnd;
        at = gapEnd;
    }
}

void SmartCachingFile::ReadFrames(int position, int count, std::uint8_t* destination) {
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
        framesRead += take;
        framesReadByAll.fetch_add(take, std::memory_order_relaxed);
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

void SmartCachingFile::MoveFrames(int toOffset, int fromOffset, int count) {
    if (wholeSong || count <= 0) return;
    std::memmove(WindowAt(toOffset), WindowAt(fromOffset),
                 static_cast<std::size_t>(count) * frameBytes);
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
            MoveFrames(0, newStart - windowStart, windowEnd - newStart);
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
    MoveFrames(shift, 0, windowEnd - windowStart);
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
