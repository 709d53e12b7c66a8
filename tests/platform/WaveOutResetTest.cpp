// Stopping the output must work when memory has run out: the reset that hands
// every buffer back and the close allocate nothing on the calling thread.

#include <cstdlib>
#include <new>

#include "WaveOutTesting.h"

// ThreadSanitizer's runtime defines the allocation functions itself: under it
// they cannot be counted here, and the other builds count them.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SANITIZER_OWNS_NEW 1
#endif
#endif

using namespace platform;

namespace {

// Allocations made through operator new on this thread while counting is on.
thread_local bool counting = false;
thread_local int allocations = 0;

#if !defined(SANITIZER_OWNS_NEW)

void* Allocate(std::size_t size) {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}

#endif

}  // namespace

#if !defined(SANITIZER_OWNS_NEW)

void* operator new(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

#endif

namespace {

TEST(WaveOutReset, HandsEveryBufferBackAndClosesWithoutAllocating) {
#if defined(SANITIZER_OWNS_NEW)
    GTEST_SKIP() << "the thread sanitizer's runtime owns operator new";
#endif
    SelectWaveOutDevice(WaveOutDeviceKind::Manual);
    CallbackRecorder recorder;
    HWAVEOUT device = nullptr;
    const WAVEFORMATEX format = CdFormat();
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format,
                          reinterpret_cast<DWORD_PTR>(&CallbackRecorder::Callback),
                          reinterpret_cast<DWORD_PTR>(&recorder), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // Many buffers, some of them played and queued again, so that the reset
    // has many to hand back.
    auto buffers = MakeBuffers(300, 10);
    WriteAll(device, buffers);
    std::vector<BYTE> played;
    UINT completed = 0;
    ASSERT_EQ(CompleteWaveOutBuffers(device, 100, &played, &completed), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder.WaitForDone(100));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(waveOutWrite(device, &buffers[i]->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }

    counting = true;
    allocations = 0;
    const MMRESULT reset = waveOutReset(device);
    const int resetAllocations = allocations;
    counting = false;
    EXPECT_EQ(reset, MMSYSERR_NOERROR);
    EXPECT_EQ(resetAllocations, 0);
    EXPECT_EQ(recorder.Count(WOM_DONE), 400u);

    for (auto& buffer : buffers) {
        EXPECT_EQ(buffer->header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        EXPECT_EQ(waveOutUnprepareHeader(device, &buffer->header, sizeof(WAVEHDR)),
                  MMSYSERR_NOERROR);
    }
    counting = true;
    allocations = 0;
    const MMRESULT close = waveOutClose(device);
    const int closeAllocations = allocations;
    counting = false;
    EXPECT_EQ(close, MMSYSERR_NOERROR);
    EXPECT_EQ(closeAllocations, 0);
    EXPECT_EQ(recorder.Count(WOM_CLOSE), 1u);
    SelectWaveOutDevice(WaveOutDeviceKind::Sdl);
}

}  // namespace
