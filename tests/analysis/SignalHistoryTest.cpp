/*
 * Checks a history that stores 16-bit samples in fixed-size blocks and reads them back by
 * position. An append fills the newest block while positions run on, and opens another when it is
 * full or a gap appears. A read also changes the history by discarding blocks that end at or
 * before the requested position, so the order of calls within a test matters.
 */
#include "analysis/SignalHistory.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Each sample equals its index plus first, so a value read back tells which position it came from.
std::vector<std::int16_t> Ramp(int count, int first = 0) {
    std::vector<std::int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), static_cast<std::int16_t>(first));
    return samples;
}

}  // namespace

TEST(SignalHistory, AppendFillsBlocksAndStartsANewOneAtAGap) {
    SignalHistory history(512);
    auto samples = Ramp(1000);
    history.Append(1000, samples.data(), 0, 7);
    ASSERT_EQ(history.UsedCount(), 2);
    EXPECT_EQ(history.Block(0).filled, 512);
    EXPECT_EQ(history.Block(1).filled, 488);
    EXPECT_EQ(history.Block(1).startPosition, 512);
    EXPECT_EQ(history.Block(1).sourcePosition, 7 + 512);

    history.Append(10, samples.data(), 1000, 0);  // continues the second block
    ASSERT_EQ(history.UsedCount(), 2);
    EXPECT_EQ(history.Block(1).filled, 498);
    EXPECT_EQ(history.Block(1).endPosition, 1010);

    history.Append(10, samples.data(), 2000, 0);  // a gap
    ASSERT_EQ(history.UsedCount(), 3);
    EXPECT_EQ(history.Block(2).startPosition, 2000);
    EXPECT_EQ(history.Block(2).filled, 10);
}

TEST(SignalHistory, ReadFromBeforeTheOldestBlockKeepsEverything) {
    SignalHistory history(512);
    auto samples = Ramp(1000);
    history.Append(1000, samples.data(), 5000, 0);
    int count = 512;
    std::vector<std::int16_t> out(512, -1);
    // 4999 is one before the oldest sample, so nothing is copied, yet no block is dropped either.
    history.ReadFrom(count, out.data(), 4999);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(history.UsedCount(), 2);
}

TEST(SignalHistory, ReadFromCopiesAcrossBlocksAndDiscardsOlderOnes) {
    SignalHistory history(512);
    auto samples = Ramp(1600);
    history.Append(1600, samples.data(), 0, 100);
    ASSERT_EQ(history.UsedCount(), 4);

    int count = 512;
    int source = -1;
    std::vector<std::int16_t> out(512, -1);
    // Position 1100 takes 436 samples from the block at 1024 and 64 from the one at 1536; its
    // source is 100 + 1100.
    history.ReadFrom(count, out.data(), 1100, &source);  // inside the third block
    EXPECT_EQ(count, 500);                               // stops at the last used block's end
    EXPECT_EQ(source, 1200);
    EXPECT_EQ(out[0], 1100);
    EXPECT_EQ(out[499], 1599);
    ASSERT_EQ(history.UsedCount(), 2);
    EXPECT_EQ(history.Block(0).startPosition, 1024);

    // Past everything: nothing found and every block goes.
    count = 512;
    history.ReadFrom(count, out.data(), 1600);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(history.UsedCount(), 0);

    // Discarded blocks are reused, not lost.
    history.Append(5, samples.data(), 3000, 0);
    EXPECT_EQ(history.UsedCount(), 1);
    EXPECT_EQ(history.Block(0).startPosition, 3000);
}

TEST(SignalHistory, KeepsAtMostFourHundredBlocksByRecyclingTheOldest) {
    SignalHistory history(4);
    auto samples = Ramp(4);
    // Four samples every ten positions leave gaps, so each append opens a block. 405 appends pass
    // the limit of 400 by five, leaving number 5, at position 50, as the oldest.
    for (int block = 0; block < 405; ++block) history.Append(4, samples.data(), block * 10, block);
    EXPECT_EQ(history.UsedCount(), SignalHistory::kMaxBlocks);
    EXPECT_EQ(history.Capacity(), SignalHistory::kMaxBlocks);
    EXPECT_EQ(history.Block(0).startPosition, 50);
    EXPECT_EQ(history.Block(399).startPosition, 4040);
    EXPECT_EQ(history.Block(399).sourcePosition, 404);

    history.Clear();
    EXPECT_EQ(history.UsedCount(), 0);
    int count = 4;
    std::vector<std::int16_t> out(4);
    // This position was held until Clear, so a zero count shows its samples are gone.
    history.ReadFrom(count, out.data(), 4040);
    EXPECT_EQ(count, 0);
}
