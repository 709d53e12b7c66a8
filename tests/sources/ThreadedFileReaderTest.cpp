#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "sources/ThreadedFileReader.h"
#include "support/MemoryFileReader.h"

namespace {

struct ReadAhead {
    explicit ReadAhead(int frames, int ahead = 39690, int behind = 39690,
                       MemoryFileReader::Format format = {44100, 2, 16}) {
        auto owned = std::make_unique<MemoryFileReader>(format, frames, RampSample, 44100,
                                                        format.channels, format.bitsPerSample / 8);
        source = owned.get();
        threaded = std::make_unique<ThreadedFileReader>(std::move(owned), ahead, behind);
    }
    // Reads and checks count frames of the ramp from first on; returns the count.
    int ReadRamp(int first, int count) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(count) * 2, -1);
        int n = count;
        EXPECT_EQ(threaded->GetData(first, out.data(), &n), 0);
        for (int f = 0; f < n; ++f) {
            EXPECT_EQ(out[2 * f], RampSample(first + f, 0)) << first + f;
            EXPECT_EQ(out[2 * f + 1], RampSample(first + f, 1)) << first + f;
            if (out[2 * f] != RampSample(first + f, 0)) break;
        }
        return n;
    }
    // Asks for count frames from first on and checks what came back: the frames
    // of the ramp for the count delivered, silence in the rest of the destination.
    // Returns the result of GetData and sets delivered to the count.
    int Request(int first, int count, int* delivered) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(count) * 2, -1);
        *delivered = count;
        int rc = threaded->GetData(first, out.data(), delivered);
        EXPECT_GE(*delivered, 0);
        EXPECT_LE(*delivered, count);
        const int n = std::clamp(*delivered, 0, count);
        int wrong = -1;
        for (int f = 0; f < count && wrong < 0; ++f) {
            bool song = f < n;
            if (out[2 * f] != (song ? RampSample(first + f, 0) : 0) ||
                out[2 * f + 1] != (song ? RampSample(first + f, 1) : 0)) {
                wrong = f;
            }
        }
        EXPECT_EQ(wrong, -1) << "request at " << first << " for " << count << ": frame "
                             << first + wrong << " of " << n << " delivered is wrong";
        return rc;
    }
    MemoryFileReader* source;  // owned by threaded
    std::unique_ptr<ThreadedFileReader> threaded;
};

}  // namespace

TEST(ThreadedFileReader, ServesRequestsFromPiecesReadAhead) {
    ReadAhead r(200000);
    EXPECT_EQ(r.ReadRamp(0, 4410), 4410);
    // The whole song in render-sized requests.
    for (int first = 4410; first + 4410 <= 200000; first += 4410) {
        ASSERT_EQ(r.ReadRamp(first, 4410), 4410) << first;
    }
    for (auto [first, count] : r.source->Loads()) {
        ASSERT_LE(count, ReadAheadTask::kPieceFrames);
    }
}

TEST(ThreadedFileReader, AJumpRestartsTheBufferAtTheNewFrame) {
    ReadAhead r(300000);
    r.ReadRamp(0, 4410);
    EXPECT_EQ(r.ReadRamp(250000, 4410), 4410);
    auto [start, end] = r.threaded->BufferedSpan();
    EXPECT_EQ(start, 250000);
    EXPECT_GE(end, 250000 + 4410);
    // Back to before the buffer.
    EXPECT_EQ(r.ReadRamp(1000, 2000), 2000);
}

TEST(ThreadedFileReader, TheSongsEndAndFramesOutsideIt) {
    ReadAhead r(50000);
    std::vector<std::int16_t> out(2 * 500, -1);
    int n = 500;
    EXPECT_EQ(r.threaded->GetData(49900, out.data(), &n), 0);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(out[2 * 99], RampSample(49999, 0));
    for (int i = 2 * 100; i < 2 * 500; ++i) ASSERT_EQ(out[i], 0) << i;
    for (int first : {50001, 90000, -1}) {
        n = 10;
        EXPECT_EQ(r.threaded->GetData(first, out.data(), &n), -1) << first;
        EXPECT_EQ(n, 0);
    }
    for (auto [first, count] : r.source->Loads()) {
        ASSERT_LE(first + count, 50000);
    }
}

TEST(ThreadedFileReader, FramesBehindAreDroppedInOneMoveOnceTooManyPiledUp) {
    const int behind = 3000;
    ReadAhead r(100000, 3000, behind);
    bool dropped = false;
    for (int first = 0; first + 441 <= 100000; first += 441) {
        ASSERT_EQ(r.ReadRamp(first, 441), 441);
        int start = r.threaded->BufferedSpan().first;
        // Either nothing dropped yet, or the frames before a wanted position that
        // lay more than behind frames past the old start.
        ASSERT_TRUE(start == 0 || start > behind) << start;
        ASSERT_LE(start, first + 441);  // never beyond the frames the consumer asked for
        dropped = dropped || start > 0;
    }
    EXPECT_TRUE(dropped);
}

TEST(ThreadedFileReader, RequestsLongerThanTheReadAheadComplete) {
    ReadAhead r(100000, 500, 500);
    EXPECT_EQ(r.ReadRamp(1000, 20000), 20000);
}

TEST(ThreadedFileReader, EightBitFramesComeAsValueMinus128) {
    auto owned = std::make_unique<MemoryFileReader>(
        MemoryFileReader::Format{44100, 1, 8}, 10000, [](int f, int) { return f % 256; }, 44100, 1,
        1);
    ThreadedFileReader threaded(std::move(owned), 2000, 2000);
    std::vector<std::int16_t> out(3000);
    int n = 3000;
    ASSERT_EQ(threaded.GetData(5000, out.data(), &n), 0);
    ASSERT_EQ(n, 3000);
    for (int f = 0; f < n; ++f) ASSERT_EQ(out[f], (5000 + f) % 256 - 128) << f;
}

TEST(ThreadedFileReader, AConsumerGivesUpOnceTheReadAheadHasStopped) {
    ReadAhead r(100000);
    r.ReadRamp(0, 1000);
    r.threaded->StopReadingAhead();
    EXPECT_FALSE(r.threaded->TaskRunning());
    // Frames buffered before the stop are still served; where they run out the
    // request gives up, reporting only the frames it delivered.
    const int end = r.threaded->BufferedSpan().second;
    ASSERT_GE(end, 1000);
    int n = 0;
    EXPECT_EQ(r.Request(end - 400, 1000, &n), -1);
    EXPECT_EQ(n, 400);
    EXPECT_EQ(r.Request(80000, 1000, &n), -1);
    EXPECT_EQ(n, 0);
}

// Whatever the read-ahead thread is doing when a request comes (reading ahead,
// dropping frames behind, sleeping), random jumps between runs of sequential
// requests deliver exactly the song's frames.
TEST(ThreadedFileReader, RandomJumpsAndSequentialReadsDeliverTheSong) {
    struct Sizes {
        int ahead;
        int behind;
    };
    const int length = 200000;
    // Large: the thread is busy reading ahead when a jump comes; small: requests
    // longer than the read-ahead; no frames behind: a move before every read.
    for (auto [ahead, behind] : {Sizes{39690, 39690}, Sizes{3000, 2000}, Sizes{500, 0}}) {
        SCOPED_TRACE(ahead);
        ReadAhead r(length, ahead, behind);
        std::mt19937 random(static_cast<unsigned>(ahead));
        int first = 0;
        for (int i = 0; i < 300; ++i) {
            if (random() % 3 == 0) first = static_cast<int>(random() % (length + 1));
            const int count = 1 + static_cast<int>(random() % 4410);
            int n = 0;
            ASSERT_EQ(r.Request(first, count, &n), 0) << first;
            ASSERT_EQ(n, std::min(count, length - first)) << first;
            auto [start, end] = r.threaded->BufferedSpan();
            ASSERT_LE(start, end);
            ASSERT_LE(end - start, ahead + behind);  // the buffer's capacity
            first = first + n < length ? first + n : 0;
        }
    }
}

// Jumps that come while the read-ahead thread is busy reading ahead for the
// position before, on several readers at once, so that a jump often meets the
// thread between two of its steps.
TEST(ThreadedFileReader, JumpsWhileTheThreadReadsAheadNeverStopIt) {
    const int length = 200000;
    std::vector<std::thread> consumers;
    for (int c = 0; c < 4; ++c) {
        consumers.emplace_back([c] {
            ReadAhead r(length);
            std::mt19937 random(static_cast<unsigned>(c));
            for (int i = 0; i < 600; ++i) {
                int n = 0;
                int first = static_cast<int>(random() % length);
                int count = 1 + static_cast<int>(random() % 2000);
                ASSERT_EQ(r.Request(first, count, &n), 0) << first;
                ASSERT_EQ(n, std::min(count, length - first)) << first;
            }
        });
    }
    for (auto& consumer : consumers) consumer.join();
}

// A consumer inside GetData while the read-ahead stops gives up, and never
// reports frames it did not deliver.
TEST(ThreadedFileReader, AConsumerReadingWhileTheReadAheadStopsGivesUp) {
    ReadAhead r(200000, 3000, 3000);
    std::atomic<int> served{0};
    int result = 0;
    std::thread consumer([&] {
        std::mt19937 random(5);
        for (int i = 0; i < 100000 && result == 0; ++i) {
            int n = 0;
            result = r.Request(static_cast<int>(random() % 190000),
                               1 + static_cast<int>(random() % 4410), &n);
            served.fetch_add(1);
        }
    });
    while (served.load() < 20) std::this_thread::yield();
    r.threaded->StopReadingAhead();
    consumer.join();
    EXPECT_EQ(result, -1);
}

TEST(ThreadedFileReader, DestroyingItWakesTheSleepingThreadWhichEndsOnItsOwn) {
    ReadAhead r(20000, 1000, 1000);
    r.ReadRamp(0, 1000);
    // Once everything is read ahead the thread sleeps on its wake signal.
    platform::HANDLE thread = nullptr;
    r.threaded->Lock("ThreadedFileReaderTest", __LINE__);
    ASSERT_TRUE(platform::DuplicateHandle(platform::GetCurrentProcess(), r.threaded->threadHandle,
                                          platform::GetCurrentProcess(), &thread, 0,
                                          platform::FALSE, 0));
    EXPECT_EQ(platform::GetThreadPriority(r.threaded->threadHandle),
              platform::THREAD_PRIORITY_HIGHEST);
    r.threaded->Unlock();
    r.threaded.reset();
    platform::DWORD code = 12345;
    ASSERT_EQ(platform::WaitForSingleObject(thread, 0), platform::WAIT_OBJECT_0);
    platform::GetExitCodeThread(thread, &code);
    platform::CloseHandle(thread);
    // Ended by its own loop (stopped), not terminated after the time-out.
    EXPECT_EQ(code, 0u);
}

// The owner asks whether telling the read-ahead a frame would move it: only
// while its thread runs and stands elsewhere.
TEST(ThreadedFileReader, WantsAFrameOnlyWhileRunningAndStandingElsewhere) {
    ReadAhead r(100000);
    r.ReadRamp(0, 1000);  // the thread runs once it has served a request
    int none = 0;
    EXPECT_EQ(r.threaded->GetData(5000, nullptr, &none), 0);
    EXPECT_FALSE(r.threaded->WantsFrame(5000));
    EXPECT_TRUE(r.threaded->WantsFrame(6000));
    r.threaded->StopReadingAhead();
    EXPECT_FALSE(r.threaded->WantsFrame(6000));
}
