#include "sources/FileReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shell/globals.h"

static constexpr const char* kModule = "FileReader";

FileReader::FileReader(std::string_view path, int outRate, int outChannels, int outBytesPerSample)
    : outRate(outRate),
      outChannels(static_cast<std::uint16_t>(outChannels)),
      outBytesPerSample(static_cast<std::uint16_t>(outBytesPerSample)),
      fileName(path) {
    if (outRate != 0) {
        // Not cleared: every read writes what it then reads, and a read of a
        // second touches an eighth of a buffer, so the rest takes no memory.
        bufferA = std::make_unique_for_overwrite<std::int16_t[]>(kWorkBufferBytes / 2);
        bufferB = std::make_unique_for_overwrite<std::int16_t[]>(kWorkBufferBytes / 2);
        rawBuffer = reinterpret_cast<std::uint8_t*>(bufferA.get());
        resultBuffer = reinterpret_cast<std::uint8_t*>(bufferB.get());
    }
}

FileReader::~FileReader() = default;

void FileReader::SetSourceFormat(int rate, int channels, int bitsPerSample, int length) {
    if (rate <= 0 || rate > kMaxSampleRate) {
        throw ErrorText::Format(
            "The song %s has a sample rate of %d Hz, which cannot be played (at most %d Hz)",
            fileName.c_str(), rate, kMaxSampleRate);
    }
    if (channels != 1 && channels != 2) {
        throw ErrorText::Format(
            "The song %s has %d channels, which cannot be played (only mono and stereo)",
            fileName.c_str(), channels);
    }
    if (bitsPerSample != 8 && bitsPerSample != 16) {
        throw ErrorText::Format(
            "The song %s has %d bits per sample, which cannot be played (only 8 and 16)",
            fileName.c_str(), bitsPerSample);
    }
    if (length <= 0) {
        throw ErrorText::Format("The song %s holds no audio", fileName.c_str());
    }
    srcRate = rate;
    srcChannels = static_cast<std::uint16_t>(channels);
    srcBytesPerSample = static_cast<std::uint16_t>(bitsPerSample / 8);
    srcLength = length;
    UpdateOutLength();
}

void FileReader::UpdateOutLength() {
    if (srcRate == 0) {
        outLength = 0;
        return;
    }
    // An absurd length in a header, delivered at a higher rate than the file's,
    // would not fit: the song then reaches as far as a position can.
    const double frames = static_cast<double>(outRate) * static_cast<double>(srcLength) / srcRate;
    outLength = static_cast<int>(std::clamp(frames, 0.0, double{INT_MAX}));
}

void FileReader::FillSourceSilence(std::uint8_t* destination, int count) const {
    if (count <= 0) return;
    std::memset(destination, srcBytesPerSample == 1 ? 128 : 0,
                static_cast<std::size_t>(count) * SourceFrameBytes());
}

void FileReader::NoteSourceEnd(int sourceFrame) {
    if (sourceFrame >= 0 && sourceFrame < srcLength && (sourceEnd < 0 || sourceFrame < sourceEnd)) {
        sourceEnd = sourceFrame;
    }
}

int FileReader::DataEnd() const {
    if (sourceEnd < 0 || srcRate == 0) return outLength;
    const auto end = static_cast<int>(static_cast<double>(outRate) * sourceEnd / srcRate);
    return std::min(end, outLength);
}

int FileReader::SourceFrameOf(int position) const {
    if (srcRate == outRate) {
        return position;
    }
    double frames = (static_cast<double>(srcRate) * position + outRate - 1) / outRate;
    return static_cast<int>(frames);
}

int FileReader::Read(int first, int* count) {
    int wanted = *count;
    if (rawBuffer == nullptr || wanted < 0 || wanted > kMaxReadFrames) {
        FATAL("LoadInternal", -1);
    }
    if (first < 0) {
        *count = 0;
        return 0;
    }
    long long needed =
        (static_cast<long long>(srcRate) * wanted + outRate - 1) / static_cast<long long>(outRate);
    if (needed > kMaxReadFrames) {
        FATAL("LoadInternal", -1);
    }
    int start = SourceFrameOf(first);
    if (start > srcLength) {
        *count = 0;
        return 0;
    }
    if (start == srcLength) {
        return ReadPastLastFrame(first, count);
    }
    int frames = static_cast<int>(needed);
    if (frames > srcLength - start) {
        frames = srcLength - start;
    }

    int loaded = frames;
    int rc = LoadInternal(start, &loaded);
    if (rc != 0) {
        FATAL("FileReader::Read (1)", rc);
    }
    if (loaded > kWorkBufferBytes) {
        FATAL("LoadInternal", loaded);
    }
    if (loaded != frames) {
        FATAL("FileReader::Read (2)", loaded);
    }
    if (sourceObserver && frames > 0) sourceObserver(start, rawBuffer, frames);

    int delivered = frames;
    ConvertFormat(&delivered);
    // Consecutive reads must join: when the delivered frames end short of the next
    // read's first source frame, the last frame is held once more.
    if (delivered > 0 && SourceFrameOf(first + delivered) != start + frames) {
        int frameBytes = outChannels * outBytesPerSample;
        std::memcpy(resultBuffer + delivered * frameBytes,
                    resultBuffer + (delivered - 1) * frameBytes, frameBytes);
        ++delivered;
    }
    // Upsampling may yield several frames beyond the count asked for; a caller's
    // destination holds one more at most.
    if (delivered > wanted + 1) {
        delivered = wanted + 1;
    }
    // At the end of the file, delivered at a higher rate, the positions after
    // the last source frame's time hold that frame.
    if (delivered > 0 && start + frames == srcLength) {
        const int frameBytes = outChannels * outBytesPerSample;
        for (const int reach = std::min(wanted, outLength - first); delivered < reach;
             ++delivered) {
            std::memcpy(resultBuffer + delivered * frameBytes,
                        resultBuffer + (delivered - 1) * frameBytes, frameBytes);
        }
    }
    *count = delivered;
    return 0;
}

int FileReader::ReadPastLastFrame(int first, int* count) {
    const int wanted = std::min(*count, outLength - first);
    if (wanted <= 0) {
        *count = 0;
        return 0;
    }
    int loaded = 1;
    int rc = LoadInternal(srcLength - 1, &loaded);
    if (rc != 0) {
        FATAL("FileReader::Read (1)", rc);
    }
    if (loaded != 1) {
        FATAL("FileReader::Read (2)", loaded);
    }
    int converted = 1;
    ConvertFormat(&converted);
    const int frameBytes = outChannels * outBytesPerSample;
    for (int f = 1; f < wanted; ++f) {
        std::memcpy(resultBuffer + f * frameBytes, resultBuffer, frameBytes);
    }
    *count = wanted;
    return 0;
}

void FileReader::ConvertFormat(int* count) {
    int frames = *count;
    std::uint8_t* data = rawBuffer;
    std::uint8_t* other = resultBuffer;
    auto flip = [&] { std::swap(data, other); };
    int channels = srcChannels;

    if (srcBytesPerSample == 1) {
        const std::uint8_t* in = data;
        auto* out = reinterpret_cast<std::int16_t*>(other);
        for (int i = 0, n = frames * channels; i < n; ++i) {
            out[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
        }
        flip();
    }
    bool resampled = false;
    if (outChannels == 1 && channels == 2 && outRate != srcRate && srcRate % outRate == 0 &&
        srcRate <= kMaxSampleRate) {
        // The analysis's case (44100 stereo to 22050 mono): only the frames
        // the resampling keeps are mixed.
        frames =
            MixToMonoAndDecimate(reinterpret_cast<const std::int16_t*>(data),
                                 reinterpret_cast<std::int16_t*>(other), frames, srcRate / outRate);
        channels = 1;
        resampled = true;
        flip();
    }
    if (outChannels == 1 && channels == 2) {
        auto* in = reinterpret_cast<const std::int16_t*>(data);
        auto* out = reinterpret_cast<std::int16_t*>(other);
        for (int i = 0; i < frames; ++i) {
            out[i] = static_cast<std::int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
        }
        channels = 1;
        flip();
    }
    if (outRate != srcRate && !resampled) {
        int expected = static_cast<int>(static_cast<long long>(outRate) * frames / srcRate);
        int consumed = frames;
        ApplyAPitch(srcRate, outRate, reinterpret_cast<const std::int16_t*>(data),
                    reinterpret_cast<std::int16_t*>(other), &consumed, &expected, channels);
        frames = expected;
        flip();
    }
    if (outChannels == 2 && channels == 1) {
        auto* in = reinterpret_cast<const std::int16_t*>(data);
        auto* out = reinterpret_cast<std::int16_t*>(other);
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = in[i];
            out[2 * i + 1] = in[i];
        }
        channels = 2;
        flip();
    }
    if (outBytesPerSample == 1) {
        auto* in = reinterpret_cast<const std::int16_t*>(data);
        std::uint8_t* out = other;
        for (int i = 0, n = frames * channels; i < n; ++i) {
            out[i] = static_cast<std::uint8_t>((in[i] >> 8) + 128);
        }
        flip();
    }
    if (data == rawBuffer) {
        std::swap(rawBuffer, resultBuffer);
    }
    *count = frames;
}

int FileReader::GetData(int first, std::int16_t* destination, int* count) {
    int rc = Read(first, count);
    if (rc != 0) return rc;
    int samples = *count * outChannels;
    if (outBytesPerSample == 2) {
        std::memcpy(destination, resultBuffer, static_cast<std::size_t>(samples) * 2);
    } else {
        for (int i = 0; i < samples; ++i) {
            destination[i] = static_cast<std::int16_t>((resultBuffer[i] - 128) * 256);
        }
    }
    return 0;
}

int FileReader::GetData(int first, std::uint8_t* destination, int* count) {
    int rc = Read(first, count);
    if (rc != 0) return rc;
    int samples = *count * outChannels;
    if (outBytesPerSample == 2) {
        auto* in = reinterpret_cast<const std::int16_t*>(resultBuffer);
        for (int i = 0; i < samples; ++i) {
            destination[i] = static_cast<std::uint8_t>((in[i] >> 8) + 128);
        }
    } else {
        std::memcpy(destination, resultBuffer, static_cast<std::size_t>(samples));
    }
    return 0;
}

int FileReader::GetData(int first, double* destination, int* count) {
    int rc = Read(first, count);
    if (rc != 0) return rc;
    int samples = *count * outChannels;
    if (outBytesPerSample == 2) {
        auto* in = reinterpret_cast<const std::int16_t*>(resultBuffer);
        for (int i = 0; i < samples; ++i) destination[i] = in[i];
    } else {
        for (int i = 0; i < samples; ++i) destination[i] = (resultBuffer[i] - 128) * 256;
    }
    return 0;
}

int FileReader::MixToMonoAndDecimate(const std::int16_t* stereo, std::int16_t* mono, int frames,
                                     int factor) {
    if (frames <= 0) return 0;
    // ApplyAPitch at a whole-number ratio starts on the block's first frame,
    // takes every factor-th one, and writes the first frame even of a block
    // shorter than factor.
    const int kept = std::max(1, frames / factor);
    const std::ptrdiff_t stride = 2 * static_cast<std::ptrdiff_t>(factor);
    int k = 0;
#if defined(__SSE2__)
    if (factor == 2) {
        // Eight mono frames from sixteen stereo ones at a time: the sums of
        // each frame's two samples, those of the even frames, halved toward
        // zero as the division does.
        const __m128i ones = _mm_set1_epi16(1);
        auto evenHalves = [&](const std::int16_t* from) {
            const __m128i first =
                _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), ones);
            const __m128i second =
                _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8)), ones);
            const __m128i sums = _mm_castps_si128(_mm_shuffle_ps(
                _mm_castsi128_ps(first), _mm_castsi128_ps(second), _MM_SHUFFLE(2, 0, 2, 0)));
            return _mm_srai_epi32(_mm_add_epi32(sums, _mm_srli_epi32(sums, 31)), 1);
        };
        for (; k + 8 <= kept && 2 * (k + 8) <= frames; k += 8) {
            const std::int16_t* from = stereo + k * stride;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mono + k),
                             _mm_packs_epi32(evenHalves(from), evenHalves(from + 16)));
        }
    }
#endif
    for (; k < kept; ++k) {
        const std::int16_t* frame = stereo + k * stride;
        mono[k] = static_cast<std::int16_t>((frame[0] + frame[1]) / 2);
    }
    return kept;
}

void FileReader::ApplyAPitch(int inRate, int outRate, const std::int16_t* input,
                             std::int16_t* output, int* inCount, int* outCount, int channels) {
    if (inRate <= 0 || inRate > kMaxSampleRate) {
        FATAL("FileReader::ApplyAPitch , unsupported sample freq", inRate);
    }
    if (outRate <= 0 || outRate > kMaxSampleRate) {
        FATAL("FileReader::ApplyAPitch , unsupported sample freq", outRate);
    }
    const long long n = *inCount;
    const long long expected = *outCount;
    if (n <= 0) {
        *inCount = 0;
        *outCount = 0;
        return;
    }
    // Positions in units of 1/lcm(inRate, outRate) second: one input frame lasts
    // inStep units, one output frame outStep units. Both rates are below 2^16, so
    // the product of a position and a step needs 64 bits.
    const long long lcm = std::lcm(static_cast<long long>(inRate), static_cast<long long>(outRate));
    const long long inStep = lcm / inRate;
    const long long outStep = lcm / outRate;

    for (int c = 0; c < channels; ++c) output[c] = input[c];
    long long prev = 0;
    long long next = 1;
    long long inPos = 0;
    long long outPos = outStep;
    // Moves on by every whole input frame up to outPos, as far as the block
    // reaches; true when it ended short of outPos (the block is used up).
    auto advance = [&] {
        const long long gap = outPos - inPos;
        const long long wanted = inStep == 1 ? gap : gap / inStep;
        const long long taken = std::min(wanted, n - next);
        if (taken > 0) {
            next += taken;
            prev = next - 1;
            inPos += taken * inStep;
        }
        return wanted > taken;
    };
    advance();

    long long make = n * inStep / outStep;
    if (make > expected) make = expected;
    long long written = 1;
    for (long long k = 1; k < make; ++k) {
        if (inStep == 1 && outPos == inPos) {
            // The input rate a whole multiple of the output rate, on an input
            // frame: each output frame is the input frame outStep further on, for
            // as long as the block holds the frames the next step moves over.
            const long long run = std::min(make - k, (n - next) / outStep);
            if (run > 0) {
                for (long long t = 0; t < run; ++t) {
                    const std::int16_t* frame = input + (prev + t * outStep) * channels;
                    for (int c = 0; c < channels; ++c) output[(k + t) * channels + c] = frame[c];
                }
                k += run;
                written = k;
                prev += run * outStep;
                next += run * outStep;
                outPos = 0;
                inPos = 0;
                if (k >= make) break;
            }
        }
        const std::int16_t* p = input + prev * channels;
        // Past the block's last frame the last frame is held.
        const std::int16_t* q = next < n ? input + next * channels : p;
        if (outPos == inPos) {
            // On an input frame (every frame when the input rate is a multiple of
            // the output rate) the step is zero: the frame itself.
            for (int c = 0; c < channels; ++c) output[k * channels + c] = p[c];
        } else {
            const double offset = static_cast<double>(outPos - inPos);
            for (int c = 0; c < channels; ++c) {
                double step =
                    static_cast<double>(q[c] - p[c]) * offset / static_cast<double>(inStep);
                output[k * channels + c] = static_cast<std::int16_t>(p[c] + static_cast<int>(step));
            }
        }
        written = k + 1;
        outPos += outStep;
        if (advance()) break;
        if (outPos == inPos) {
            outPos = 0;
            inPos = 0;
        }
    }

    if (written == expected - 1) {
        for (int c = 0; c < channels; ++c) {
            output[written * channels + c] = input[prev * channels + c];
        }
        written = expected;
    }
    *inCount = static_cast<int>(next);
    *outCount = static_cast<int>(written);
}

bool FileReader::TagTitle(std::string&, std::string&) const {
    return false;
}
