#include "analysis/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A block's loudness from its mean square, LUFS.
double Lufs(double meanSquare) {
    return -0.691 + 10.0 * std::log10(meanSquare);
}

// The largest magnitude of the samples, at least peak.
int LargestMagnitude(const std::int16_t* pcm, std::size_t samples, int peak) {
    std::size_t k = 0;
#if defined(__SSE2__)
    if (samples >= 8) {
        __m128i high = _mm_set1_epi16(0);
        __m128i low = _mm_set1_epi16(0);
        for (; k + 8 <= samples; k += 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcm + k));
            high = _mm_max_epi16(high, eight);
            low = _mm_min_epi16(low, eight);
        }
        alignas(16) std::int16_t highs[8];
        alignas(16) std::int16_t lows[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
        for (int lane = 0; lane < 8; ++lane) {
            peak = std::max({peak, static_cast<int>(highs[lane]), -static_cast<int>(lows[lane])});
        }
    }
#endif
    for (; k < samples; ++k) peak = std::max(peak, std::abs(static_cast<int>(pcm[k])));
    return peak;
}

}  // namespace

bool LoudnessMeter::Kept(int second) {
    // A multiplicative hash: seconds picked without a period, which could
    // follow the song's bars and phrases.
    const std::uint32_t mixed = static_cast<std::uint32_t>(second) * 2654435761u;
    return (mixed >> 16) % kOneSecondIn == 0;
}

LoudnessMeter::LoudnessMeter(int rate, int channelCount)
    : channels(channelCount), secondFrames(std::max(1, rate)) {
    // The K-weighting of BS.1770 for any rate: its two sections derived from
    // their analogue prototypes (giving the standard's own coefficients at
    // 48 kHz).
    const double fs = secondFrames;
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(std::numbers::pi * f0 / fs);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                 (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                 (1.0 - k / q + k * k) / a0};
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(std::numbers::pi * f0 / fs);
        const double a0 = 1.0 + k / q + k * k;
        highPass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
    // 100 ms rounded to whole frames.
    stepFrames = std::max(1, (secondFrames + 5) / 10);
}

void LoudnessMeter::Add(int first, const std::uint8_t* frames, int count, int bytesPerSample) {
    const int frameBytes = channels * bytesPerSample;
    const int end = first + count;
    int at = first;
    while (at < end) {
        // The stretch measured that holds or follows at.
        auto next = spans.upper_bound(at);
        if (next != spans.begin() && std::prev(next)->second > at) {
            at = std::min(end, std::prev(next)->second);
            continue;
        }
        const int gapEnd = next == spans.end() ? end : std::min(end, next->first);
        Measure(at, frames + static_cast<std::size_t>(at - first) * frameBytes, gapEnd - at,
                bytesPerSample);
        int spanStart = at;
        int spanEnd = gapEnd;
        if (auto before = spans.lower_bound(at);
            before != spans.begin() && std::prev(before)->second == at) {
            spanStart = std::prev(before)->first;
            spans.erase(std::prev(before));
        }
        if (auto after = spans.find(gapEnd); after != spans.end()) {
            spanEnd = after->second;
            spans.erase(after);
        }
        spans[spanStart] = spanEnd;
        at = gapEnd;
    }
}

void LoudnessMeter::Measure(int first, const std::uint8_t* frames, int count, int bytesPerSample) {
    if (count <= 0) return;
    measured += count;
    const auto samples = static_cast<std::size_t>(count) * channels;
    const std::int16_t* pcm = reinterpret_cast<const std::int16_t*>(frames);
    if (bytesPerSample == 1) {
        widened.resize(samples);
        for (std::size_t k = 0; k < samples; ++k) {
            widened[k] = static_cast<std::int16_t>((frames[k] - 128) * 256);
        }
        pcm = widened.data();
    }
    peak = LargestMagnitude(pcm, samples, peak);
    // The loudness of the kept seconds, by song position.
    const int end = first + count;
    int at = first;
    while (at < end) {
        const int second = at / secondFrames;
        const int upTo = std::min(end, (second + 1) * secondFrames);
        if (Kept(second)) Weigh(pcm + static_cast<std::size_t>(at - first) * channels, upTo - at);
        at = upTo;
    }
}

void LoudnessMeter::Weigh(const std::int16_t* pcm, int count) {
    const Section s = shelf;
    const Section h = highPass;
    // One section's output, its state moved on.
    // With y = b0 x + z1 put into the state's updates, the chain from one
    // frame to the next is z1 = (c1 x + z2) - a1 z1: one multiply and one
    // subtraction long.
    const double c1 = s.b1 - s.a1 * s.b0, c2 = s.b2 - s.a2 * s.b0;
    const double d1 = h.b1 - h.a1 * h.b0, d2 = h.b2 - h.a2 * h.b0;
    auto run = [](const Section& f, double k1, double k2, double x, double& z1, double& z2) {
        const double y = f.b0 * x + z1;
        const double before = z1;
        z1 = (k1 * x + z2) - f.a1 * before;
        z2 = k2 * x - f.a2 * before;
        return y;
    };
    constexpr double kScale = 1.0 / 32768.0;
    while (count > 0) {
        const int n = std::min(count, stepFrames - stepFilled);
        double sum = 0.0;
        if (channels == 2) {
#if defined(__SSE2__)
            // Both channels in one register, left in the low lane: the same
            // multiplies, adds and subtractions as below, in the same order, so
            // the same results at half the instructions.
            __m128d z0 = _mm_set_pd(state[1][0], state[0][0]);
            __m128d z1 = _mm_set_pd(state[1][1], state[0][1]);
            __m128d z2 = _mm_set_pd(state[1][2], state[0][2]);
            __m128d z3 = _mm_set_pd(state[1][3], state[0][3]);
            const __m128d sb0 = _mm_set1_pd(s.b0), sa1 = _mm_set1_pd(s.a1), sa2 = _mm_set1_pd(s.a2),
                          sc1 = _mm_set1_pd(c1), sc2 = _mm_set1_pd(c2);
            const __m128d hb0 = _mm_set1_pd(h.b0), ha1 = _mm_set1_pd(h.a1), ha2 = _mm_set1_pd(h.a2),
                          hd1 = _mm_set1_pd(d1), hd2 = _mm_set1_pd(d2);
            const __m128d scale = _mm_set1_pd(kScale);
            auto section = [](__m128d b0, __m128d a1, __m128d a2, __m128d k1, __m128d k2, __m128d x,
                              __m128d& w1, __m128d& w2) {
                const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), w1);
                const __m128d before = w1;
                w1 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(k1, x), w2), _mm_mul_pd(a1, before));
                w2 = _mm_sub_pd(_mm_mul_pd(k2, x), _mm_mul_pd(a2, before));
                return y;
            };
            __m128d sums = _mm_setzero_pd();
            for (int i = 0; i < n; ++i) {
                std::int32_t pair;
                std::memcpy(&pair, pcm + 2 * i, sizeof pair);
                // The two samples sign-extended to 32 bits, then exactly to doubles.
                const __m128i wide = _mm_srai_epi32(
                    _mm_unpacklo_epi16(_mm_cvtsi32_si128(pair), _mm_cvtsi32_si128(pair)), 16);
                const __m128d x = _mm_mul_pd(_mm_cvtepi32_pd(wide), scale);
                const __m128d shelved = section(sb0, sa1, sa2, sc1, sc2, x, z0, z1);
                const __m128d y = section(hb0, ha1, ha2, hd1, hd2, shelved, z2, z3);
                sums = _mm_add_pd(sums, _mm_mul_pd(y, y));
            }
            auto store = [this](int slot, __m128d value) {
                _mm_storel_pd(&state[0][slot], value);
                _mm_storeh_pd(&state[1][slot], value);
            };
            store(0, z0), store(1, z1), store(2, z2), store(3, z3);
            sum = _mm_cvtsd_f64(sums) + _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
#else
            // Both channels in the same pass: two independent chains the
            // processor overlaps.
            double l0 = state[0][0], l1 = state[0][1], l2 = state[0][2], l3 = state[0][3];
            double r0 = state[1][0], r1 = state[1][1], r2 = state[1][2], r3 = state[1][3];
            double sumLeft = 0.0, sumRight = 0.0;
            for (int i = 0; i < n; ++i) {
                const double left =
                    run(h, d1, d2, run(s, c1, c2, pcm[2 * i] * kScale, l0, l1), l2, l3);
                const double right =
                    run(h, d1, d2, run(s, c1, c2, pcm[2 * i + 1] * kScale, r0, r1), r2, r3);
                sumLeft += left * left;
                sumRight += right * right;
            }
            state[0][0] = l0, state[0][1] = l1, state[0][2] = l2, state[0][3] = l3;
            state[1][0] = r0, state[1][1] = r1, state[1][2] = r2, state[1][3] = r3;
            sum = sumLeft + sumRight;
#endif
        } else {
            double m0 = state[0][0], m1 = state[0][1], m2 = state[0][2], m3 = state[0][3];
            for (int i = 0; i < n; ++i) {
                const double y = run(h, d1, d2, run(s, c1, c2, pcm[i] * kScale, m0, m1), m2, m3);
                sum += y * y;
            }
            state[0][0] = m0, state[0][1] = m1, state[0][2] = m2, state[0][3] = m3;
        }
        pcm += static_cast<std::size_t>(n) * channels;
        count -= n;
        stepSum += sum;
        stepFilled += n;
        if (stepFilled < stepFrames) break;
        // A step is complete; with the three before it, a block.
        if (++stepsDone >= 4) {
            blocks.push_back((lastSteps[0] + lastSteps[1] + lastSteps[2] + stepSum) /
                             (4.0 * stepFrames));
        }
        lastSteps[0] = lastSteps[1];
        lastSteps[1] = lastSteps[2];
        lastSteps[2] = stepSum;
        stepSum = 0.0;
        stepFilled = 0;
        // A filter dying away in silence reaches denormal values within a
        // second, which cost far more than the nothing they stand for.
        for (auto& channel : state) {
            for (double& value : channel) {
                if (std::abs(value) < 1e-30) value = 0.0;
            }
        }
    }
}

double LoudnessMeter::Integrated() const {
    // The absolute gate, then the relative gate 10 LU under the mean of the
    // blocks that passed it.
    const double absoluteGate = std::pow(10.0, (kSilent + 0.691) / 10.0);
    double sum = 0.0;
    std::size_t passed = 0;
    for (double block : blocks) {
        if (block > absoluteGate) sum += block, ++passed;
    }
    if (passed == 0) return kSilent - 1.0;
    const double relativeGate = sum / static_cast<double>(passed) * 0.1;
    sum = 0.0;
    passed = 0;
    for (double block : blocks) {
        if (block > absoluteGate && block > relativeGate) sum += block, ++passed;
    }
    if (passed == 0) return kSilent - 1.0;
    return std::max(Lufs(sum / static_cast<double>(passed)), kSilent - 1.0);
}

double LoudnessMeter::Peak() const {
    return peak / 32768.0;
}
