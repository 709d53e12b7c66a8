#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "sources/SmartCachingFile.h"
#include "support/MemoryFileReader.h"

using Loads = std::vector<std::pair<int, int>>;

namespace {

// A 22050 Hz mono 16-bit song, as the analysis reads it, so that cache
// positions and source positions coincide.
struct Cache {
    Cache(int frames, int chunk, int keep, MemoryFileReader::Format format = {22050, 1, 16},
          int outRate = 22050) {
        auto owned = std::make_unique<MemoryFileReader>(format, frames, RampSample, outRate, 1,
                                                        format.bitsPerSample / 8);
        reader = owned.get();
        cache = std::make_unique<SmartCachingFile>(std::move(owned), chunk, keep);
    }
    std::vector<double> Get(int first, int count) {
        std::vector<double> out(count, -99999.0);
        int n = count;
        EXPECT_EQ(cache->GetData(first, out.data(), &n), 0);
        EXPECT_EQ(n, count);
        return out;
    }
    // Checks that the frames are the ramp's, from first on.
    void ExpectRamp(const std::vector<double>& out, int first) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], RampSample(first + static_cast<int>(i), 0)) << first + i;
        }
    }
    Loads TakeLoads() {
        Loads loads = reader->Loads();
        reader->ClearLoads();
        return loads;
    }
    MemoryFileReader* reader;
    std::unique_ptr<SmartCachingFile> cache;
};

}  // namespace

TEST(SmartCachingFile, OneChunkServesTheOverlappingWindowsInside) {
    Cache c(100000, 22050, 0);
    c.ExpectRamp(c.Get(100, 1024), 100);
    EXPECT_EQ(c.TakeLoads(), (Loads{{100, 22050}}));
    EXPECT_EQ(c.cache->WindowStart(), 100);
    EXPECT_EQ(c.cache->WindowEnd(), 22150);
    c.ExpectRamp(c.Get(320, 1024), 320);
    EXPECT_TRUE(c.TakeLoads().empty());
}

TEST(SmartCachingFile, ARequestBeforeTheWindowKeepsItsOverlapAndReadsInFront) {
    Cache c(100000, 22050, 0);
    c.Get(2000, 100);
    ASSERT_EQ(c.cache->WindowStart(), 2000);
    ASSERT_EQ(c.cache->WindowEnd(), 24050);
    c.TakeLoads();
    c.ExpectRamp(c.Get(1000, 1024), 1000);
    EXPECT_EQ(c.TakeLoads(), (Loads{{0, 2000}}));
    EXPECT_EQ(c.cache->WindowStart(), 0);
    EXPECT_EQ(c.cache->WindowEnd(), 2024);
}

TEST(SmartCachingFile, MovingForwardKeepsFramesBehindTheRequest) {
    Cache c(100000, 1000, 200);
    c.Get(0, 500);
    c.TakeLoads();
    c.ExpectRamp(c.Get(900, 500), 900);
    EXPECT_EQ(c.TakeLoads(), (Loads{{1000, 900}}));
    EXPECT_EQ(c.cache->WindowStart(), 700);
    EXPECT_EQ(c.cache->WindowEnd(), 1900);
    c.ExpectRamp(c.Get(700, 1000), 700);
    EXPECT_TRUE(c.TakeLoads().empty());
}

TEST(SmartCachingFile, LongRequestsAreServedInChunksAndBackwardWalksReadEachFrameOnce) {
    Cache c(100000, 1000, 0);
    c.ExpectRamp(c.Get(0, 2500), 0);
    EXPECT_EQ(c.TakeLoads(), (Loads{{0, 1000}, {1000, 1000}, {2000, 1000}}));
    // Windows of 512 walking back from the end, overlapping by half.
    Cache back(50000, 22050, 0);
    int total = 0;
    for (int first = 50000 - 512; first >= 0; first -= 256) {
        back.ExpectRamp(back.Get(first, 512), first);
    }
    for (auto [first, count] : back.TakeLoads()) total += count;
    EXPECT_LE(total, 50000 + 512);
}

TEST(SmartCachingFile, TheSongsEndIsReadOnlyUpToTheLengthAndSilenceFollows) {
    Cache c(30000, 22050, 0);
    auto out = c.Get(29000, 1024);
    EXPECT_EQ(c.TakeLoads(), (Loads{{29000, 1000}}));
    c.ExpectRamp(std::vector<double>(out.begin(), out.begin() + 1000), 29000);
    for (int i = 1000; i < 1024; ++i) ASSERT_EQ(out[i], 0.0) << i;
    // Entirely past the end: silence, and nothing is read.
    out = c.Get(40000, 300);
    EXPECT_EQ(out, std::vector<double>(300, 0.0));
    EXPECT_TRUE(c.TakeLoads().empty());
}

TEST(SmartCachingFile, EightBitSamplesComeAsValueMinus128) {
    auto owned = std::make_unique<MemoryFileReader>(
        MemoryFileReader::Format{22050, 1, 8}, 5000, [](int f, int) { return f % 256; }, 22050, 1,
        1);
    SmartCachingFile cache(std::move(owned), 1000, 0);
    std::vector<double> out(600);
    int n = 600;
    cache.GetData(4700, out.data(), &n);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(out[i], (4700 + i) % 256 - 128) << i;
    for (int i = 300; i < 600; ++i) ASSERT_EQ(out[i], 0.0) << i;
}

// A resampling reader may deliver a frame more than asked; reading in front of
// kept frames must not overwrite the first of them.
TEST(SmartCachingFile, ReadingInFrontOfKeptFramesLeavesThemIntact) {
    Cache c(200000, 1000, 500, {48000, 1, 16}, 22050);
    auto before = c.Get(5000, 100);
    auto again = c.Get(4600, 500);
    EXPECT_EQ(c.cache->WindowStart(), 4100);
    EXPECT_EQ(std::vector<double>(again.begin() + 400, again.end()), before);
}

// A chunk whose source frames would not fit the reader's work buffer in one read.
TEST(SmartCachingFileLarge, AChunkLargerThanOneReadIsReadInPieces) {
    auto owned = std::make_unique<MemoryFileReader>(MemoryFileReader::Format{64000, 1, 16}, 2000000,
                                                    RampSample, 8000, 1, 2);
    MemoryFileReader* reader = owned.get();
    SmartCachingFile cache(std::move(owned), 200000, 0);
    std::vector<double> out(10);
    int n = 10;
    cache.GetData(0, out.data(), &n);
    EXPECT_EQ(cache.WindowEnd(), 200000);
    for (auto [first, count] : reader->Loads()) {
        ASSERT_LE(count, FileReader::kMaxReadFrames) << first;
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], RampSample(8 * i, 0)) << i;
}

// Keeping the whole song: the passes of an analysis, forwards from the start,
// backwards from the end, back over what a search read and on again, read
// every frame of the song once and never again, each frame comes back as the
// song has it, and the observer sees the very pieces the sliding window
// delivers.
TEST(SmartCachingFileWholeSong, EveryFrameIsReadOnceWhateverThePassesDo) {
    constexpr int kFrames = 300000;
    Cache c(kFrames, 22050, SmartCachingFile::kWholeSong);
    Cache window(kFrames, 22050, 0);
    using Pieces = std::vector<std::pair<int, int>>;
    Pieces seen, delivered;
    c.cache->ObserveReads([&](int first, const std::uint8_t* frames, int count) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(frames);
        for (int i = 0; i < count; ++i) ASSERT_EQ(samples[i], RampSample(first + i, 0));
        // Joined where they follow on, as the reader's pieces may be cut otherwise.
        if (!seen.empty() && seen.back().first + seen.back().second == first) {
            seen.back().second += count;
        } else {
            seen.emplace_back(first, count);
        }
    });
    window.cache->ObserveReads([&](int first, const std::uint8_t*, int count) {
        if (!delivered.empty() && delivered.back().first + delivered.back().second == first) {
            delivered.back().second += count;
        } else {
            delivered.emplace_back(first, count);
        }
    });
    auto walk = [&](int from, int to, int step) {
        for (int first = from; step > 0 ? first < to : first >= to; first += step) {
            c.ExpectRamp(c.Get(first, 1024), first);
            window.Get(first, 1024);
        }
    };
    walk(0, 60000, 220);                 // fades at the start
    walk(kFrames - 1024, 240000, -220);  // fades at the end, backwards
    walk(5000, 120000, 220);             // a search
    walk(100000, 5000, -220);            // tracking back to its start
    walk(100000, kFrames - 1024, 220);   // and on to the end
    walk(150000, 140000, -220);          // a search again, over what was read
    walk(0, kFrames - 1024, 4999);       // everything again
    long long total = 0;
    for (auto [first, count] : c.TakeLoads()) total += count;
    EXPECT_EQ(total, kFrames);
    EXPECT_EQ(c.cache->FramesRead(), kFrames);
    EXPECT_GT(window.cache->FramesRead(), 2 * kFrames);
    EXPECT_EQ(seen, delivered);
}

// The reads start where the sliding window's would: a walk forward reads a
// chunk from the first request on, and a walk backward the chunk that ends at
// its request, so the reader is asked for what it was asked before.
TEST(SmartCachingFileWholeSong, ReadsStartWhereTheWindowsWould) {
    Cache c(100000, 22050, SmartCachingFile::kWholeSong);
    c.ExpectRamp(c.Get(100, 1024), 100);
    EXPECT_EQ(c.TakeLoads(), (Loads{{100, 22050}}));
    c.ExpectRamp(c.Get(22000, 1024), 22000);
    EXPECT_EQ(c.TakeLoads(), (Loads{{22150, 21900}}));
    c.ExpectRamp(c.Get(90000, 1024), 90000);
    EXPECT_EQ(c.TakeLoads(), (Loads{{90000, 10000}}));
    // Back over what was read, and in front of it: only the frames before 100.
    c.ExpectRamp(c.Get(0, 1024), 0);
    EXPECT_EQ(c.TakeLoads(), (Loads{{0, 100}}));
    // Past the end: silence, nothing read.
    auto out = c.Get(99500, 1024);
    c.ExpectRamp(std::vector<double>(out.begin(), out.begin() + 500), 99500);
    for (int i = 500; i < 1024; ++i) ASSERT_EQ(out[i], 0.0) << i;
    EXPECT_TRUE(c.TakeLoads().empty());
}
