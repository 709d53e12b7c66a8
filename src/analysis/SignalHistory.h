#pragma once

// The recent mono samples of one display (the main mix or one deck), kept as a
// queue of blocks of consecutive output frames so that a paint can pick out the
// frames that are being heard right now.
//
// Threads: Append runs on the audio output thread, ReadFrom and Clear on the
// user-interface thread; both sides hold the owning window's lock around every
// call. The history has no lock of its own.

#include <cstdint>
#include <memory>
#include <vector>

struct SignalBlock {
    explicit SignalBlock(int blockSize) : samples(blockSize) {}
    void Empty() {
        filled = 0;
        startPosition = sourcePosition = endPosition = -1;
    }

    std::int32_t filled = 0;
    std::vector<std::int16_t> samples;  // blockSize of them
    std::int32_t startPosition = -1;    // output frame of samples[0]; -1 when empty
    std::int32_t sourcePosition = -1;   // song frame of samples[0]; -1 when empty
    std::int32_t endPosition = -1;      // startPosition + filled; -1 when empty
};

class SignalHistory {
  public:
    // The room for blocks grows by this much, up to kMaxBlocks; past that the
    // oldest block is recycled instead of a new one being made.
    static constexpr int kCapacityStep = 10;
    static constexpr int kMaxBlocks = 400;

    explicit SignalHistory(int blockSize);
    virtual ~SignalHistory();

    // Stores count samples, the first of which sounds at output frame
    // outputPosition and comes from song frame sourcePosition (0 for the mix).
    void Append(int count, const std::int16_t* samples, int outputPosition, int sourcePosition);
    // Copies up to count samples starting at output frame position into buffer;
    // count becomes the number copied, and *sourcePosition (when asked) the song
    // frame of the first. Blocks that end before the position are discarded.
    void ReadFrom(int& count, std::int16_t* buffer, int position, int* sourcePosition = nullptr);
    void Clear();

    int BlockSize() const { return blockSize; }
    int UsedCount() const { return usedCount; }
    int Capacity() const { return capacity; }
    const SignalBlock& Block(int index) const { return *blocks[index]; }

  private:
    SignalBlock& NewBlock();

    std::int32_t blockSize;
    // Slots past usedCount keep emptied blocks for reuse; there are at most
    // capacity slots.
    std::vector<std::unique_ptr<SignalBlock>> blocks;
    int usedCount = 0;
    int capacity = kCapacityStep;
};
