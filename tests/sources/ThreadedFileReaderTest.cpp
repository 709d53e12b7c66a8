#include <gtest/gtest.h>

#include <memory>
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
    r.threaded->RequestStop();
    std::vector<std::int16_t> out(2 * 1000);
    int n = 1000;
    EXPECT_EQ(r.threaded->GetData(80000, out.data(), &n), -1);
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
