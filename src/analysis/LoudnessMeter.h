#pragma once

// A song's integrated loudness (EBU R128, in LUFS) and its sample peak,
// measured on the song's own frames as the analysis reads them: the reader
// shows each piece of source frames it loads (FileReader::ObserveSource), so
// the measure costs no decode of its own. Frames shown again (a pass reading
// back over what another read) count once; pieces may come in any order, as
// the passes walk the song (its end first for the fade detection), which only
// disturbs the few 400 ms blocks that straddle a jump.
//
// The loudness is measured on one second in kOneSecondIn of the song, the
// seconds picked by a hash of their position (so any order of pieces measures
// the same frames, and no period falls in step with the song's bars): a
// quarter of a song's seconds gives its gated loudness within a few tenths of
// a LU. The seconds measured form one stream, in the order they are shown:
// K-weighted (the two filters of ITU-R BS.1770 at the song's rate, in double
// precision), their mean square taken over 400 ms blocks every 100 ms, gated
// at -70 LUFS and then 10 LU below the mean of what passed. The peak is taken
// over every frame.
//
// Threads: one thread at a time (the analysis worker).

#include <cstdint>
#include <map>
#include <vector>

class LoudnessMeter {
  public:
    // What Integrated gives for a song with nothing above the absolute gate
    // (-70 LUFS): digital silence, or nothing measured.
    static constexpr double kSilent = -70.0;
    static constexpr int kOneSecondIn = 4;
    // Whether the song's second (counted from 0) is measured.
    static bool Kept(int second);

    // rate and channels of the source frames (1 or 2 channels).
    LoudnessMeter(int rate, int channels);
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Measures count source frames from first on, 16-bit signed or 8-bit
    // unsigned samples, interleaved; those measured before are skipped.
    void Add(int first, const std::uint8_t* frames, int count, int bytesPerSample);

    // Source frames measured so far.
    long long FramesMeasured() const { return measured; }
    // The integrated loudness of what was measured, LUFS; below kSilent when
    // nothing passes the gate.
    double Integrated() const;
    // The largest sample magnitude measured, full scale 1.
    double Peak() const;

  private:
    // One second-order section, transposed direct form II.
    struct Section {
        double b0, b1, b2, a1, a2;
    };
    void Measure(int first, const std::uint8_t* frames, int count, int bytesPerSample);
    // Runs count frames of a kept second through the filters into the blocks.
    void Weigh(const std::int16_t* pcm, int count);

    int channels;
    int secondFrames;
    long long measured = 0;
    int peak = 0;                       // the largest sample magnitude, 16-bit
    std::map<int, int> spans;           // first frame -> end frame of each stretch measured
    std::vector<std::int16_t> widened;  // 8-bit samples as 16-bit ones

    Section shelf{};     // the high-frequency shelf, +4 dB
    Section highPass{};  // the low-frequency roll-off
    // Per channel: the shelf's two state values, then the high-pass's.
    double state[2][4] = {};
    int stepFrames = 1;          // 100 ms at the song's rate
    int stepFilled = 0;          // frames in the step being summed
    double stepSum = 0.0;        // its squared weighted samples, all channels
    double lastSteps[3] = {};    // the sums of the three steps before it, oldest first
    int stepsDone = 0;           // steps summed so far
    std::vector<double> blocks;  // the mean square of each 400 ms block
};
