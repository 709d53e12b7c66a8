#include "analysis/fftmisc.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>

#include <fftw3.h>

#include "shell/globals.h"

namespace {

// A bad size or a missing buffer is a programming error. It goes the one fatal
// way with its own line and exit status 1: on the analysis thread only that
// thread ends at once, and the process ends on the user-interface thread, which
// runs the clean-up there.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void Fail(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    ReportFatalError(1, text);
}

[[noreturn]] void FailNull(const char* name) {
    Fail("Error in fft_float():  %s == NULL\n", name);
}

// One butterfly: the points j and k with the twiddle factor (ar0, ai0).
inline void Butterfly(double& reJ, double& imJ, double& reK, double& imK, double ar0, double ai0) {
    const double tr = ar0 * reK - ai0 * imK;
    const double ti = ar0 * imK + ai0 * reK;
    reK = reJ - tr;
    imK = imJ - ti;
    reJ += tr;
    imJ += ti;
}

// The butterflies of one block: its first half j and second half k, with the
// block's twiddle factors. The halves and the factors never overlap.
void Butterflies(double* __restrict reJ, double* __restrict imJ, double* __restrict reK,
                 double* __restrict imK, const double* __restrict realFactors,
                 const double* __restrict imagFactors, std::uint32_t half) {
    for (std::uint32_t m = 0; m < half; ++m) {
        const double ar0 = realFactors[m];
        const double ai0 = imagFactors[m];
        const double tr = ar0 * reK[m] - ai0 * imK[m];
        const double ti = ar0 * imK[m] + ai0 * reK[m];
        reK[m] = reJ[m] - tr;
        imK[m] = imJ[m] - ti;
        reJ[m] += tr;
        imJ[m] += ti;
    }
}

// The first count butterflies of a block, of which only the first half's
// results are wanted: the second half is read, not written.
void FirstHalfButterflies(double* __restrict reJ, double* __restrict imJ,
                          const double* __restrict reK, const double* __restrict imK,
                          const double* __restrict realFactors,
                          const double* __restrict imagFactors, std::uint32_t count) {
    for (std::uint32_t m = 0; m < count; ++m) {
        const double ar0 = realFactors[m];
        const double ai0 = imagFactors[m];
        const double tr = ar0 * reK[m] - ai0 * imK[m];
        const double ti = ar0 * imK[m] + ai0 * reK[m];
        reJ[m] += tr;
        imJ[m] += ti;
    }
}

}  // namespace

namespace {

// FFTW's real-input plans, one per size, made on first need and kept for the
// life of the process. FFTW's planner is not thread-safe, so plans are made
// under one lock; executing a plan is thread-safe. FFTW_ESTIMATE picks the
// same algorithm every time, so a song gives the same spectra in every run.
std::mutex planLock;
// Never destroyed: a thread may still transform while the process ends.
std::map<std::uint32_t, fftw_plan>& RealPlans() {
    static auto* plans = new std::map<std::uint32_t, fftw_plan>;
    return *plans;
}

fftw_plan RealPlan(std::uint32_t size) {
    std::lock_guard hold(planLock);
    fftw_plan& plan = RealPlans()[size];
    if (plan == nullptr) {
        // Planned on arrays of FFTW's own alignment, as every transform uses.
        double* in = fftw_alloc_real(size);
        fftw_complex* out = fftw_alloc_complex(size / 2 + 1);
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE);
        fftw_free(in);
        fftw_free(out);
    }
    return plan;
}

// Each thread's input and output arrays for the plans, of the largest size it
// has used, in FFTW's alignment; freed when the thread ends.
struct RealScratch {
    std::uint32_t size = 0;
    double* in = nullptr;
    fftw_complex* out = nullptr;
    ~RealScratch() {
        fftw_free(in);
        fftw_free(out);
    }
    void Reserve(std::uint32_t n) {
        if (n <= size) return;
        fftw_free(in);
        fftw_free(out);
        in = fftw_alloc_real(n);
        out = fftw_alloc_complex(n / 2 + 1);
        size = n;
    }
};
thread_local RealScratch realScratch;

}  // namespace

bool IsPowerOfTwo(int n) {
    return n >= 2 && (n & (n - 1)) == 0;
}

unsigned NumberOfBitsNeeded(int n) {
    if (n <= 1) {
        Fail(">>> Error in fftmisc: argument %d to NumberOfBitsNeeded is too small.\n", n);
    }
    unsigned index = 0;
    while ((static_cast<unsigned>(n) & (1u << index)) == 0) ++index;
    return index;
}

unsigned ReverseBits(unsigned index, unsigned bits) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | (index & 1u);
        index >>= 1;
    }
    return reversed;
}

int NextPowerOfTwo(int n) {
    if (IsPowerOfTwo(n)) return n;
    int significantBits = 0;
    while (significantBits < 31 && (n >> significantBits) != 0) ++significantBits;
    return 1 << significantBits;
}

void Fft::InverseTransform(const double* realIn, const double* imagIn, double* realOut,
                           double* imagOut) const {
    Transform(realIn, imagIn, realOut, imagOut, 1);
}

void Fft::ForwardTransform(const double* realIn, const double* imagIn, double* realOut,
                           double* imagOut) const {
    Transform(realIn, imagIn, realOut, imagOut, 0);
}

void Fft::Prepare(std::uint32_t newSize) {
    size = newSize;
    if (!IsPowerOfTwo(static_cast<int>(size))) {
        Fail("Error in fft():  NumSamples=%u is not power of two\n", size);
    }
    // Beyond this the reversal table's 16-bit entries would wrap and the
    // transform would write outside its arrays.
    if (size > kMaximumSize) {
        Fail("Error in fft():  NumSamples=%u is too large\n", size);
    }
    bits = NumberOfBitsNeeded(static_cast<int>(size));
    realPlan.store(nullptr, std::memory_order_relaxed);

    reversal.assign(size, 0);
    for (std::uint32_t i = 0; i < size; ++i) {
        reversal[i] = static_cast<std::int16_t>(ReverseBits(i, bits));
    }

    for (unsigned stage = 0; stage < bits; ++stage) {
        const double blockSize = static_cast<double>(2u << stage);
        const double delta = 2.0 * std::numbers::pi / blockSize;
        forward.sinMinus2[stage] = std::sin(-2.0 * delta);
        forward.sinMinus1[stage] = std::sin(-delta);
        forward.cosMinus2[stage] = std::cos(-2.0 * delta);
        forward.cosMinus1[stage] = std::cos(-delta);
        inverse.sinMinus2[stage] = std::sin(2.0 * delta);
        inverse.sinMinus1[stage] = std::sin(delta);
        inverse.cosMinus2[stage] = std::cos(2.0 * delta);
        inverse.cosMinus1[stage] = std::cos(delta);
    }

    // The recurrence of each stage, run once as the transform would run it in
    // every block.
    auto tabulate = [this](const StageSeeds& seeds, std::vector<double>& table) {
        table.assign(2 * static_cast<std::size_t>(size), 0.0);
        unsigned stage = 0;
        for (std::uint32_t blockSize = 2; blockSize <= size; blockSize <<= 1, ++stage) {
            const std::uint32_t half = blockSize >> 1;
            const double w = 2.0 * seeds.cosMinus1[stage];
            double ar2 = seeds.cosMinus2[stage];
            double ar1 = seeds.cosMinus1[stage];
            double ai2 = seeds.sinMinus2[stage];
            double ai1 = seeds.sinMinus1[stage];
            double* real = table.data() + 2 * static_cast<std::size_t>(half - 1);
            double* imag = real + half;
            for (std::uint32_t m = 0; m < half; ++m) {
                const double ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                const double ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                real[m] = ar0;
                imag[m] = ai0;
            }
        }
    };
    tabulate(forward, forwardTwiddles);
    tabulate(inverse, inverseTwiddles);
}

const double* Fft::ForwardRealHalfSpectrum(const double* realIn) const {
    if (realIn == nullptr) FailNull("RealIn");
    const std::uint32_t n = size;
    realScratch.Reserve(n);
    // The plan runs on any input of the alignment it was made for (FFTW's
    // own), leaving it as it was; other input is copied to the thread's array.
    double* in = realScratch.in;
    if (fftw_alignment_of(const_cast<double*>(realIn)) == fftw_alignment_of(in)) {
        in = const_cast<double*>(realIn);
    } else {
        std::memcpy(in, realIn, n * sizeof(double));
    }
    void* plan = realPlan.load(std::memory_order_acquire);
    if (plan == nullptr) {
        // Planned at the first transform rather than when the size is set, so
        // that an Fft made at start-up costs nothing until it is used. Threads
        // that get here at once are given the same plan.
        plan = RealPlan(size);
        realPlan.store(plan, std::memory_order_release);
    }
    fftw_execute_dft_r2c(static_cast<fftw_plan>(plan), in, realScratch.out);
    return realScratch.out[0];
}

void Fft::ForwardRealTransform(const double* realIn, double* realOut, double* imagOut,
                               int bins) const {
    if (realIn == nullptr) FailNull("RealIn");
    if (realOut == nullptr) FailNull("RealOut");
    if (imagOut == nullptr) FailNull("ImagOut");
    const std::uint32_t n = size;
    const double* out = ForwardRealHalfSpectrum(realIn);
    // FFTW's kernel is e^(-2*pi*i*k*n/N), ours its conjugate; the bins above
    // N/2 mirror those below.
    const std::uint32_t wanted =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(bins, 0)), n);
    for (std::uint32_t k = 0; k < wanted; ++k) {
        if (k <= n / 2) {
            realOut[k] = out[2 * k];
            imagOut[k] = -out[2 * k + 1];
        } else {
            realOut[k] = out[2 * (n - k)];
            imagOut[k] = out[2 * (n - k) + 1];
        }
    }
}

void Fft::Transform(const double* realIn, const double* imagIn, double* realOut, double* imagOut,
                    int inverseFlag) const {
    Run(realIn, imagIn, realOut, imagOut, inverseFlag, size);
}

void Fft::ForwardTransformLowBins(const double* realIn, const double* imagIn, double* realOut,
                                  double* imagOut, int bins) const {
    const std::uint32_t kept = bins >= static_cast<int>(size)
                                   ? size
                                   : static_cast<std::uint32_t>(NextPowerOfTwo(std::max(bins, 1)));
    Run(realIn, imagIn, realOut, imagOut, 0, kept);
}

void Fft::Run(const double* realIn, const double* imagIn, double* realOut, double* imagOut,
              int inverseFlag, std::uint32_t kept) const {
    if (realIn == nullptr) FailNull("RealIn");
    if (realOut == nullptr) FailNull("RealOut");
    if (imagOut == nullptr) FailNull("ImagOut");

    const std::uint32_t n = size;
    const std::int16_t* order = reversal.data();
    const std::vector<double>& twiddles = inverseFlag != 0 ? inverseTwiddles : forwardTwiddles;
    double* re = realOut;
    double* im = imagOut;
    std::uint32_t firstBlock = 2;
    if (n >= 4 && kept >= 4) {
        // The bit-reversal copy and the stages of blocks of two and four points,
        // one four-point block at a time, each butterfly as the stages make it.
        // The reversal is its own inverse: output j takes input reversal[j].
        const double* factors2 = twiddles.data();
        const double* factors4 = twiddles.data() + 2;
        for (std::uint32_t i = 0; i < n; i += 4) {
            double r[4];
            double m[4];
            for (int t = 0; t < 4; ++t) {
                const std::uint32_t from = static_cast<std::uint16_t>(order[i + t]);
                r[t] = realIn[from];
                m[t] = imagIn == nullptr ? 0.0 : imagIn[from];
            }
            Butterfly(r[0], m[0], r[1], m[1], factors2[0], factors2[1]);
            Butterfly(r[2], m[2], r[3], m[3], factors2[0], factors2[1]);
            Butterfly(r[0], m[0], r[2], m[2], factors4[0], factors4[2]);
            Butterfly(r[1], m[1], r[3], m[3], factors4[1], factors4[3]);
            for (int t = 0; t < 4; ++t) {
                re[i + t] = r[t];
                im[i + t] = m[t];
            }
        }
        firstBlock = 8;
    } else if (imagIn == nullptr) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t j = static_cast<std::uint16_t>(order[i]);
            realOut[j] = realIn[i];
            imagOut[j] = 0.0;
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t j = static_cast<std::uint16_t>(order[i]);
            realOut[j] = realIn[i];
            imagOut[j] = imagIn[i];
        }
    }
    for (std::uint32_t blockSize = firstBlock; blockSize <= n; blockSize <<= 1) {
        const std::uint32_t half = blockSize >> 1;
        const double* realFactors = twiddles.data() + 2 * static_cast<std::size_t>(half - 1);
        const double* imagFactors = realFactors + half;
        if (blockSize <= kept) {
            for (std::uint32_t i = 0; i < n; i += blockSize) {
                Butterflies(re + i, im + i, re + i + half, im + i + half, realFactors, imagFactors,
                            half);
            }
        } else {
            // Only the first `kept` points of every block are used from here on:
            // those of its first half.
            for (std::uint32_t i = 0; i < n; i += blockSize) {
                FirstHalfButterflies(re + i, im + i, re + i + half, im + i + half, realFactors,
                                     imagFactors, kept);
            }
        }
    }

    if (inverseFlag != 0) {
        const double denominator = static_cast<double>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            realOut[i] /= denominator;
            imagOut[i] /= denominator;
        }
    }
}
