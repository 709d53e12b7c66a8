#pragma once

// Complex fast Fourier transform of a fixed power-of-two size N, and the small
// integer helpers it rests on.
//
// The algorithm is the iterative radix-2 decimation-in-time Cooley-Tukey FFT:
// a bit-reversal copy of the input, then log2 N stages of butterflies over
// blocks of 2, 4, ..., N points. The twiddle factors of a stage come from the
// three-term recurrence w(k+1) = 2cos(d) * w(k) - w(k-1), seeded with the values
// at k = -2 and k = -1. Every block of a stage runs the same recurrence from the
// same seeds, so its values are run once per stage when the size is set and kept
// in a table: a transform makes no trigonometric call, repeats no recurrence and
// allocates nothing, with factors identical to those the recurrence gives.
//
// Sign convention: the forward direction seeds each stage with d = 2*pi/B, so
// its kernel is e^(+2*pi*i*k*n/N); for real input the result is the complex
// conjugate of the textbook DFT, with the same magnitudes. The forward result is
// not scaled; the inverse direction uses d = -2*pi/B and divides by N, so the
// inverse undoes the forward transform exactly.
//
// Programming errors (a size that is no power of two, a missing buffer) print
// one line to standard error and end the process with exit status 1.
//
// A transform writes nothing in the object but the plan it makes at the first
// real-input transform (safely from any thread): after Prepare, any number of
// users may share one Fft, also from different threads. The real-input transform runs
// on FFTW with a plan made once per size (under a lock, as FFTW's planner is not
// thread-safe) and each thread's own aligned work arrays.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// True when n >= 2 and n has exactly one bit set; so 1, 0 and negative numbers
// are rejected.
bool IsPowerOfTwo(int n);
// The index of the lowest set bit of n, which is log2 n for a power of two.
// n <= 1 is a programming error.
unsigned NumberOfBitsNeeded(int n);
// The low `bits` bits of index in reverse order.
unsigned ReverseBits(unsigned index, unsigned bits);
// n itself if it is a power of two, otherwise 2 to the power of the number of
// significant bits of n: 0 gives 1, 1 gives 2, 882 gives 1024. n must be >= 0.
int NextPowerOfTwo(int n);

// Memory aligned for FFTW's vector code (64 bytes covers every instruction set
// it uses), so that its transforms read input in it where it lies.
template <typename T>
struct FftAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    FftAllocator() = default;
    template <typename U>
    FftAllocator(const FftAllocator<U>&) {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), kAlignment));
    }
    void deallocate(T* block, std::size_t) { ::operator delete(block, kAlignment); }
    template <typename U>
    bool operator==(const FftAllocator<U>&) const {
        return true;
    }
};
using AlignedDoubles = std::vector<double, FftAllocator<double>>;

class Fft {
  public:
    // The largest size: the reversal table holds 16-bit signed indices.
    static constexpr std::uint32_t kMaximumSize = 32768;
    // One set of stage seeds per possible stage.
    static constexpr int kMaximumStages = 30;

    // Leaves the object unprepared (size all bits set); Prepare must run before
    // the first transform.
    Fft() = default;
    explicit Fft(std::uint32_t size) { Prepare(size); }
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    // Transform with the inverse flag 1: the result is divided by N.
    virtual void InverseTransform(const double* realIn, const double* imagIn, double* realOut,
                                  double* imagOut) const;
    // The forward transform for users that read only its first bins: with P the
    // smallest power of two >= bins, outputs 0 .. P-1 are exactly those of
    // ForwardTransform; the butterflies that feed only outputs from P on are
    // left out, so those outputs hold no meaningful values.
    void ForwardTransformLowBins(const double* realIn, const double* imagIn, double* realOut,
                                 double* imagOut, int bins) const;
    // The forward transform of real input (the imaginary parts all zero) by
    // FFTW's real-input transform: outputs 0 .. bins-1, with the sign convention
    // and scale of ForwardTransform and equal to its outputs to rounding (about
    // 1e-10 relative); outputs from bins on are left alone. realIn, realOut and
    // imagOut must not be null; each is an array of N doubles, distinct.
    void ForwardRealTransform(const double* realIn, double* realOut, double* imagOut,
                              int bins) const;
    // The same transform without the copy into our convention: the outputs
    // 0 .. N/2 as N/2 + 1 (real, imaginary) pairs in FFTW's sign convention,
    // the complex conjugates of ours (equal magnitudes). The array is the
    // calling thread's own and holds the result until its next transform.
    // Input in FFTW's alignment (see AlignedDoubles) is read where it lies.
    const double* ForwardRealHalfSpectrum(const double* realIn) const;
    // Transform with the inverse flag 0: unscaled.
    virtual void ForwardTransform(const double* realIn, const double* imagIn, double* realOut,
                                  double* imagOut) const;
    virtual ~Fft() = default;
    // realIn, realOut and imagOut must not be null; a null imagIn stands for all
    // zeros. The four are distinct arrays of N doubles.
    virtual void Transform(const double* realIn, const double* imagIn, double* realOut,
                           double* imagOut, int inverse) const;
    // Sets the size, builds the reversal table and the stage seeds of both
    // directions. Allocates; not to be called while another thread transforms.
    virtual void Prepare(std::uint32_t size);

    std::uint32_t Size() const { return size; }
    unsigned Bits() const { return bits; }

  private:
    // The transform, computing only what outputs 0 .. kept-1 need; kept is a
    // power of two <= N.
    void Run(const double* realIn, const double* imagIn, double* realOut, double* imagOut,
             int inverseFlag, std::uint32_t kept) const;

    // The four seeds of one direction, per stage s (block size B = 2^(s+1)):
    // sin(-2d), sin(-d), cos(-2d), cos(-d).
    struct StageSeeds {
        double sinMinus2[kMaximumStages];
        double sinMinus1[kMaximumStages];
        double cosMinus2[kMaximumStages];
        double cosMinus1[kMaximumStages];
    };

    std::uint32_t size = 0xFFFFFFFFu;
    unsigned bits = 0;
    StageSeeds forward{};
    StageSeeds inverse{};
    // The twiddle factors of every stage of each direction, stage after stage:
    // the stage of block size B holds its B/2 real parts from B - 2 on, then its
    // B/2 imaginary parts.
    std::vector<double> forwardTwiddles;
    std::vector<double> inverseTwiddles;
    // Entry i is ReverseBits(i, bits).
    std::vector<std::int16_t> reversal;
    // FFTW's real-input plan of this size (an fftw_plan), shared by every Fft of
    // the size and kept for the life of the process; null until the first
    // real-input transform.
    mutable std::atomic<void*> realPlan{nullptr};
};
