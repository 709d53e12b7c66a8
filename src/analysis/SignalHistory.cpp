/*
 * Stores samples in a queue of fixed-size blocks ordered from oldest to newest, each covering one
 * unbroken run of output frames. Append fills the newest block and asks NewBlock for another when
 * it is full or the output position jumps. ReadFrom copies from a given position and drops the
 * blocks before it. Emptied blocks stay allocated behind the used ones, so later appends can take
 * them again.
 */
#include "analysis/SignalHistory.h"

#include <algorithm>

SignalHistory::SignalHistory(int blockSize) : blockSize(blockSize) {
    blocks.reserve(capacity);
}

SignalHistory::~SignalHistory() = default;

SignalBlock& SignalHistory::NewBlock() {
    // Capacity goes from 10 to 20 when the 11th block is needed, and so on up to 400. The 401st
    // request recycles the oldest block, and usedCount stays at 400.
    if (usedCount + 1 > capacity) {
        if (usedCount + 1 <= kMaxBlocks) {
            capacity += kCapacityStep;
            blocks.reserve(capacity);
        } else {
            // Full: the oldest block moves to the end and is used again.
            std::rotate(blocks.begin(), blocks.begin() + 1, blocks.begin() + usedCount);
            SignalBlock& recycled = *blocks[usedCount - 1];
            recycled.Empty();
            return recycled;
        }
    }
    if (static_cast<int>(blocks.size()) <= usedCount) {
        blocks.push_back(std::make_unique<SignalBlock>(blockSize));
    }
    SignalBlock& block = *blocks[usedCount++];
    block.Empty();
    return block;
}

void SignalHistory::Append(int count, const std::int16_t* samples, int outputPosition,
                           int sourcePosition) {
    while (count > 0) {
        SignalBlock* last = usedCount > 0 ? blocks[usedCount - 1].get() : nullptr;
        if (last == nullptr || last->filled >= blockSize ||
            outputPosition != last->startPosition + last->filled) {
            last = &NewBlock();
        }
        // With blocks of 100, appending 70 samples to a block holding 60 puts 40 into it, and the
        // next pass puts 30 into a new block.
        const int copied = std::min(count, blockSize - last->filled);
        if (last->filled == 0) {
            last->startPosition = outputPosition;
            last->sourcePosition = sourcePosition;
        }
        std::copy(samples, samples + copied, last->samples.begin() + last->filled);
        last->filled += copied;
        last->endPosition = last->startPosition + last->filled;
        samples += copied;
        count -= copied;
        outputPosition += copied;
        sourcePosition += copied;
    }
}

// With blocks covering frames 0 to 99 and 100 to 199, asking for 100 frames from 130 copies 70,
// sets count to 70 and drops the first block. A position past the end gives 0 and drops every
// block.
void SignalHistory::ReadFrom(int& count, std::int16_t* buffer, int position, int* sourcePosition) {
    int holder = 0;
    while (holder < usedCount) {
        const SignalBlock& block = *blocks[holder];
        if (position < block.startPosition) {
            // Not yet in the history: nothing to show, nothing to discard.
            count = 0;
            return;
        }
        if (position < block.endPosition) break;
        ++holder;
    }
    if (holder == usedCount) {
        count = 0;
    } else {
        const SignalBlock& first = *blocks[holder];
        if (sourcePosition != nullptr) {
            *sourcePosition = first.sourcePosition + position - first.startPosition;
        }
        int copied = 0;
        int offset = position - first.startPosition;
        for (int index = holder; index < usedCount && copied < count; ++index) {
            const SignalBlock& block = *blocks[index];
            const int take = std::min(count - copied, block.filled - offset);
            std::copy(block.samples.begin() + offset, block.samples.begin() + offset + take,
                      buffer + copied);
            copied += take;
            // The offset applies to the first block only; the following ones are read from their
            // start.
            offset = 0;
        }
        count = copied;
    }
    // The blocks before the one that held the position will never be shown again.
    for (int index = 0; index < holder; ++index) blocks[index]->Empty();
    // Rotating moves the emptied blocks behind the live ones, which keep their order.
    std::rotate(blocks.begin(), blocks.begin() + holder, blocks.begin() + usedCount);
    usedCount -= holder;
}

void SignalHistory::Clear() {
    for (int index = 0; index < usedCount; ++index) blocks[index]->Empty();
    usedCount = 0;
}
