#pragma once

// The last stage of the mix before it becomes 16 bits: a peak limiter that
// keeps every limited sample at or below kCeiling, just under full scale, so
// that a limited mix never touches full scale. It leaves the mix untouched,
// bit for bit, for as long as no frame goes beyond what the caller lets pass
// and no earlier peak is still being released. A buffer that holds one song
// exactly as it is may pass up to full scale (kFullScale): a single song at
// full volume and a gain of 1, even one that touches full scale, plays exactly
// as before (its lone -32768 is left to the clip after the limiter, one step).
// Any other mix passes up to the ceiling only: a song lifted by its loudness
// gain or two songs at once are brought under full scale.
//
// Look-ahead without delay: the limiter sees one whole buffer at a time, so
// the gain comes down over up to kAttackFrames before a peak that lies in the
// same buffer; a peak in a buffer's first frames, whose approach lay in the
// buffer before, is met at once. The output keeps its timing, so a song that
// stays below the ceiling sounds exactly where and as it did before.
//
// The gain is shared by every channel of a frame, so the stereo image stays
// put. The buffer is looked at in blocks of kBlockFrames: a block whose peak
// lets it pass, far enough from the next peak and met at rest, costs only its
// peak. Prepare allocates; Process never does. One thread at a time.

#include <cstdint>
#include <vector>

class PeakLimiter {
  public:
    // The loudest sample a limited mix lets out, -0.1 dBFS.
    static constexpr std::int32_t kCeiling = 32392;
    // What one 16-bit song can hold.
    static constexpr std::int32_t kFullScale = 32768;
    static constexpr int kAttackMs = 3;
    static constexpr int kReleaseMs = 100;
    static constexpr int kBlockFrames = 64;

    // Sizes the work space for buffers of up to maxFrames frames and forgets
    // any gain reduction in progress.
    void Prepare(int sampleRate, int channels, int maxFrames);
    // Limits frames interleaved frames of samples in place; frames whose
    // samples all lie within passUpTo (kCeiling, or kFullScale for one song as
    // it is) need no limiting. False when the buffer passed untouched.
    bool Process(std::int32_t* samples, int frames, std::int32_t passUpTo = kCeiling);
    // The same, for a caller that found the loudest sample of each block of
    // kBlockFrames frames as it made them (BlockPeaks, which Process fills
    // itself otherwise): the buffer is then not read at all while it may pass.
    std::int32_t* BlockPeaks() { return peaks.data(); }
    bool ProcessWithBlockPeaks(std::int32_t* samples, int frames, std::int32_t passUpTo);

    double Gain() const { return gain; }

  private:
    int channels = 2;
    double attackStep = 1.0;          // the most the gain may fall per frame, ahead of a peak
    double release = 0.0;             // the share of the way back to 1 the gain goes per frame
    double gain = 1.0;                // the gain of the last frame processed; 1 at rest
    std::vector<double> limit;        // per frame of a buffer: the highest gain allowed
    std::vector<std::int32_t> peaks;  // per block of a buffer: its loudest sample
    std::vector<char> unlimited;      // per block: no frame of it needs a gain below 1
};
