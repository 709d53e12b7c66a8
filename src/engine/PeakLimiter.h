#pragma once

// The last stage of the mix before it becomes 16 bits: a peak limiter that
// keeps every sample within kCeiling. It leaves the mix untouched, bit for
// bit, for as long as no frame goes beyond what one 16-bit song can hold and
// no earlier peak is still being released: a single song at full volume, even
// one that touches full scale, plays exactly as before (its lone -32768 is
// left to the clip after the limiter, one step).
//
// Look-ahead without delay: the limiter sees one whole buffer at a time, so
// the gain comes down over up to kAttackFrames before a peak that lies in the
// same buffer; a peak in a buffer's first frames, whose approach lay in the
// buffer before, is met at once. The output keeps its timing, so a song that
// stays below the ceiling sounds exactly where and as it did before.
//
// The gain is shared by every channel of a frame, so the stereo image stays
// put. Prepare allocates; Process never does. One thread at a time.

#include <cstdint>
#include <vector>

class PeakLimiter {
  public:
    // The loudest sample let out, the symmetric full scale the clip keeps to;
    // frames up to kThreshold pass as they are.
    static constexpr std::int32_t kCeiling = 32767;
    static constexpr std::int32_t kThreshold = 32768;
    static constexpr int kAttackMs = 3;
    static constexpr int kReleaseMs = 100;

    // Sizes the work space for buffers of up to maxFrames frames and forgets
    // any gain reduction in progress.
    void Prepare(int sampleRate, int channels, int maxFrames);
    // Limits frames interleaved frames of samples in place.
    void Process(std::int32_t* samples, int frames);

    double Gain() const { return gain; }

  private:
    int channels = 2;
    double attackStep = 1.0;    // the most the gain may fall per frame, ahead of a peak
    double release = 0.0;       // the share of the way back to 1 the gain goes per frame
    double gain = 1.0;          // the gain of the last frame processed; 1 at rest
    std::vector<double> limit;  // per frame of a buffer: the highest gain allowed
};
