/*
 * Writes small sound files in many formats, opens them through the AVIFile calls and checks the
 * PCM, lengths and result codes that come back. The usual path is that a fixture writes a signal
 * into a TempDir, a Song opens the file and its audio stream, and ReadAll or ReadAll16 fetches the
 * frames to compare with the signal. A Song can be read only after its openResult has been
 * asserted, and it is destroyed before the TempDir that holds its file. Other tests call the
 * functions directly to check bad handles, buffer limits, partial reads and the file filter.
 */
#include "platform/avifile/AviFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

using namespace platform;
using fixtures::Pcm;
using fixtures::WavSample;

namespace {

// An opened file with its audio stream, released at the end of the test.
struct Song {
    // Both handles start as null and the destructor releases only those that were filled in, so a
    // Song whose open failed can still be destroyed.
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    HRESULT openResult = AVIERR_OK;

    // A failed open is stored rather than reported, because the fatal ASSERT macros cannot be used
    // in a constructor. The test has to assert openResult itself before it calls the methods
    // below, which pass the stream on unchecked.
    explicit Song(const std::string& path) {
        openResult = AVIFileOpen(&file, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr);
        if (openResult == AVIERR_OK) {
            EXPECT_EQ(AVIFileGetStream(file, &stream, streamtypeAUDIO, 0), AVIERR_OK);
        }
    }
    ~Song() {
        // The stream is released before the file it came from, the reverse of the order in which
        // they were obtained.
        if (stream != nullptr) AVIStreamRelease(stream);
        if (file != nullptr) AVIFileRelease(file);
    }
    // `size` goes in as the room available and comes back as the number of bytes written.
    // PCMWAVEFORMAT takes 16 bytes, so any other value means the structure was not filled exactly.
    PCMWAVEFORMAT Format() const {
        PCMWAVEFORMAT format{};
        LONG size = sizeof format;
        EXPECT_EQ(AVIStreamReadFormat(stream, 0, &format, &size), AVIERR_OK);
        EXPECT_EQ(size, 16);
        return format;
    }
    // Every frame, read in pieces of `piece` frames as the WAV reader does.
    std::vector<std::uint8_t> ReadAll(LONG piece = 1000) const {
        const LONG length = AVIStreamLength(stream);
        const int blockAlign = Format().nBlockAlign;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length) * blockAlign);
        // `done` counts frames, while the buffer is addressed in bytes, hence the factor
        // blockAlign. It advances by what was really delivered: 11025 frames in pieces of 1000
        // take eleven full reads and one of 25.
        for (LONG done = 0; done < length;) {
            LONG samplesRead = 0;
            LONG bytesRead = 0;
            // The request stays at `piece` frames even for the last read; the service has to
            // shorten it to the frames that are left.
            HRESULT result = AVIStreamRead(stream, done, piece, bytes.data() + done * blockAlign,
                                           static_cast<LONG>(bytes.size()) - done * blockAlign,
                                           &bytesRead, &samplesRead);
            EXPECT_EQ(result, AVIERR_OK);
            EXPECT_EQ(bytesRead, samplesRead * blockAlign);
            // A successful read of 0 frames would leave `done` where it is and loop forever, so it
            // counts as a failure too. The part of the buffer not yet reached then stays zero.
            if (result != AVIERR_OK || samplesRead <= 0) {
                ADD_FAILURE() << "read stopped at frame " << done << " of " << length;
                break;
            }
            done += samplesRead;
        }
        return bytes;
    }
    // Only meaningful for a stream with 16-bit samples, since it joins the bytes in pairs without
    // looking at the format. Channels stay interleaved, so frame f of a stereo stream starts at
    // index 2 * f.
    std::vector<std::int16_t> ReadAll16(LONG piece = 1000) const {
        std::vector<std::uint8_t> bytes = ReadAll(piece);
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }
};

// A short signal with full-scale peaks and a few odd values, the same in every
// channel except for a per-channel offset, so that swapped channels show.
Pcm TestSignal(int rate, int channels, double seconds = 0.25) {
    // The result needs at least two frames, because the first two samples of channel 0 are
    // overwritten below.
    Pcm pcm = fixtures::Tone(997.0, seconds, 0.9, rate, channels);
    for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
        int channel = static_cast<int>(i % static_cast<std::size_t>(channels));
        // Halving makes room for the channel offset. A tone at 0.9 of full scale peaks near 29490,
        // so after halving it stays below 14750 and the second channel below 15750, well inside 16
        // bits.
        pcm.samples[i] = static_cast<std::int16_t>(pcm.samples[i] / 2 + channel * 1000);
    }
    // Both extremes go into channel 0, in frames 0 and 1. They expose a conversion that wraps
    // around at full scale, and give other tests a known first sample of 32767.
    pcm.samples[0] = 32767;
    pcm.samples[static_cast<std::size_t>(channels)] = -32768;
    return pcm;
}

// One row of the format table. The name becomes part of the test's name, so it must be unique and
// consist of letters and digits.
struct WavCase {
    const char* name;
    WavSample format;
    int channels;
    int rate;
};

class AviFileWavFormats : public testing::TestWithParam<WavCase> {
  protected:
    TempDir dir;
};

// The same 16-bit signal is stored in each sample format and must come back unchanged. Wider and
// floating-point files are delivered as 16-bit PCM, while 8-bit files stay 8-bit.
TEST_P(AviFileWavFormats, DeliversPcmWithTheFileRateAndExactSamples) {
    const WavCase& c = GetParam();
    Pcm pcm = TestSignal(c.rate, c.channels);
    Song song(fixtures::WriteWav(dir.File("song.wav"), pcm, c.format));
    ASSERT_EQ(song.openResult, AVIERR_OK);

    const bool eightBit = c.format == WavSample::UInt8;
    PCMWAVEFORMAT format = song.Format();
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, c.channels);
    EXPECT_EQ(format.nSamplesPerSec, static_cast<DWORD>(c.rate));
    EXPECT_EQ(format.wBitsPerSample, eightBit ? 8 : 16);
    EXPECT_EQ(format.nBlockAlign, c.channels * (eightBit ? 1 : 2));
    // The format fields must agree with each other. For 16-bit stereo at 44100 the block is 4
    // bytes and the byte rate 176400.
    EXPECT_EQ(format.nAvgBytesPerSec, format.nBlockAlign * format.nSamplesPerSec);

    AVISTREAMINFO info{};
    ASSERT_EQ(AVIStreamInfo(song.stream, &info, sizeof info), AVIERR_OK);
    EXPECT_EQ(std::memcmp(&info.fccType, "auds", 4), 0);
    // The stream gives its rate as a fraction, so only the quotient is checked and the service is
    // free to choose the scale.
    EXPECT_EQ(info.dwRate / info.dwScale, static_cast<DWORD>(c.rate));
    EXPECT_EQ(info.dwLength, static_cast<DWORD>(pcm.Frames()));
    EXPECT_EQ(info.dwSampleSize, format.nBlockAlign);
    EXPECT_EQ(AVIStreamStart(song.stream), 0);
    EXPECT_EQ(AVIStreamLength(song.stream), pcm.Frames());

    if (eightBit) {
        std::vector<std::uint8_t> bytes = song.ReadAll();
        ASSERT_EQ(bytes.size(), pcm.samples.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // 8-bit WAV samples are unsigned with 128 as the middle, and the low byte of the
            // source is dropped. 32767 >> 8 is 127 and becomes 255; -32768 >> 8 is -128 and
            // becomes 0.
            ASSERT_EQ(bytes[i], (pcm.samples[i] >> 8) + 128) << "sample " << i;
        }
    } else {
        EXPECT_EQ(song.ReadAll16(), pcm.samples);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AviFileWavFormats,
    testing::Values(WavCase{"UInt8Mono22050", WavSample::UInt8, 1, 22050},
                    WavCase{"UInt8Stereo44100", WavSample::UInt8, 2, 44100},
                    WavCase{"Int16Mono44100", WavSample::Int16, 1, 44100},
                    WavCase{"Int16Stereo48000", WavSample::Int16, 2, 48000},
                    WavCase{"Int24Stereo44100", WavSample::Int24, 2, 44100},
                    WavCase{"Int24Mono96000", WavSample::Int24, 1, 96000},
                    WavCase{"Int32Stereo22050", WavSample::Int32, 2, 22050},
                    WavCase{"Float32Stereo44100", WavSample::Float32, 2, 44100},
                    WavCase{"Float32Mono48000", WavSample::Float32, 1, 48000}),
    [](const testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

// Source sample values and the 16-bit values they must read as: rounded half up,
// clipped at full scale.
struct ConversionCase {
    int bits;  // 24 or 32; 0 for floating point
    std::int32_t value;
    float floatValue;
    std::int16_t expected;
};

// Half up means adding half a step and rounding down, also below zero. For 24 bits a step is 256:
// 128 gives (128 + 128) >> 8 = 1, -128 gives 0, and -129 gives -1 >> 8 = -1. For 32 bits the step
// is 65536. Floats are scaled by 32768, so 1.0 would become 32768 and is clipped to 32767; NaN
// reads as 0.
TEST(AviFileConversion, WideAndFloatSamplesRoundHalfUpAndClip) {
    const std::vector<ConversionCase> cases = {
        {24, 0, 0, 0},
        {24, 256 * 1000, 0, 1000},
        {24, 127, 0, 0},
        {24, 128, 0, 1},
        {24, -128, 0, 0},
        {24, -129, 0, -1},
        {24, -256 * 1000 - 128, 0, -1000},
        {24, 0x7FFFFF, 0, 32767},
        {24, -0x800000, 0, -32768},
        {32, 0x7FFF, 0, 0},
        {32, 0x8000, 0, 1},
        {32, -0x8000, 0, 0},
        {32, -0x8001, 0, -1},
        {32, 12345 * 65536, 0, 12345},
        {32, 0x7FFFFFFF, 0, 32767},
        {32, INT32_MIN, 0, -32768},
        {0, 0, 0.0f, 0},
        {0, 0, 0.5f, 16384},
        {0, 0, -0.5f, -16384},
        {0, 0, 0.5f / 32768.0f, 1},
        {0, 0, -0.5f / 32768.0f, 0},
        {0, 0, 0.25f / 32768.0f, 0},
        {0, 0, 1.0f, 32767},
        {0, 0, -1.0f, -32768},
        {0, 0, 1.5f, 32767},
        {0, 0, -3.0f, -32768},
        {0, 0, std::numeric_limits<float>::infinity(), 32767},
        {0, 0, -std::numeric_limits<float>::infinity(), -32768},
        {0, 0, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    TempDir dir;
    // The cases are grouped by width so that each group becomes one mono file, with one case per
    // frame. A mismatch therefore shows up at the position of the case within its group.
    for (int bits : {24, 32, 0}) {
        std::vector<std::int32_t> ints;
        std::vector<float> floats;
        std::vector<std::int16_t> expected;
        for (const ConversionCase& c : cases) {
            if (c.bits != bits) continue;
            ints.push_back(c.value);
            floats.push_back(c.floatValue);
            expected.push_back(c.expected);
        }
        const std::string path = dir.File("values" + std::to_string(bits) + ".wav");
        if (bits == 0) {
            fixtures::WriteWavFloats(path, 44100, 1, floats);
        } else {
            fixtures::WriteWavInts(path, 44100, 1, bits, ints);
        }
        Song song(path);
        ASSERT_EQ(song.openResult, AVIERR_OK);
        EXPECT_EQ(song.Format().wBitsPerSample, 16);
        EXPECT_EQ(song.ReadAll16(), expected) << (bits == 0 ? "float" : std::to_string(bits));
    }
}

// The extra channels count fully on both sides and the sum is divided by the number of channels in
// it. For {100, 200, 301, 0} the left side is (100 + 301 + 0) / 3 = 133.67, rounded to 134, and
// the right side is (200 + 301 + 0) / 3 = 167. Five channels at full scale add up to far more than
// 16 bits hold, so the sum needs a wider type.
TEST(AviFileConversion, MoreThanTwoChannelsAreMixedDownToTwo) {
    struct Case {
        int channels;
        std::vector<std::int32_t> frame;  // 16-bit values of one frame
        std::int16_t left, right;
    };
    // Left is the mean of channel 0 and channels 2.., right of channel 1 and 2..
    const std::vector<Case> cases = {
        {3, {1000, -2000, 3000}, 2000, 500},
        {4, {100, 200, 301, 0}, 134, 167},
        {6, {32767, 32767, 32767, 32767, 32767, 32767}, 32767, 32767},
        {6, {-32768, 0, -32768, -32768, -32768, -32768}, -32768, -26214},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (int bits : {16, 24}) {
            std::vector<std::int32_t> samples;
            // The frame is repeated three times to show that the mix steps by the channel count of
            // the file and not by the two channels it delivers.
            for (int repeat = 0; repeat < 3; ++repeat) {
                // Multiplying by 256 turns a 16-bit value into the 24-bit value of the same level,
                // so both widths share the expected results.
                for (std::int32_t v : c.frame) samples.push_back(bits == 24 ? v * 256 : v);
            }
            Song song(
                fixtures::WriteWavInts(dir.File("multi.wav"), 48000, c.channels, bits, samples));
            ASSERT_EQ(song.openResult, AVIERR_OK);
            EXPECT_EQ(song.Format().nChannels, 2);
            EXPECT_EQ(AVIStreamLength(song.stream), 3);
            std::vector<std::int16_t> expected = {c.left,  c.right, c.left,
                                                  c.right, c.left,  c.right};
            EXPECT_EQ(song.ReadAll16(), expected) << c.channels << " channels, " << bits;
        }
    }
}

TEST(AviFileConversion, EightBitMultichannelStaysEightBit) {
    TempDir dir;
    // Unsigned 8-bit: 128 is silence. Channels 200, 100, 150 → left (200+150)/2,
    // right (100+150)/2 around the middle.
    Song song(fixtures::WriteWavInts(dir.File("multi8.wav"), 22050, 3, 8, {200, 100, 150}));
    ASSERT_EQ(song.openResult, AVIERR_OK);
    EXPECT_EQ(song.Format().wBitsPerSample, 8);
    EXPECT_EQ(song.ReadAll(), (std::vector<std::uint8_t>{175, 125}));
}

TEST(AviFileContainers, LosslessContainersReadBackExactly) {
    TempDir dir;
    Pcm pcm = TestSignal(44100, 2);
    for (auto [type, name] : {std::pair{fixtures::SoundFile::Aiff, "song.aiff"},
                              std::pair{fixtures::SoundFile::Flac, "song.flac"}}) {
        Song song(fixtures::WriteSoundFile(dir.File(name), pcm, type));
        ASSERT_EQ(song.openResult, AVIERR_OK) << name;
        EXPECT_EQ(song.Format().nSamplesPerSec, 44100u);
        EXPECT_EQ(AVIStreamLength(song.stream), pcm.Frames()) << name;
        EXPECT_EQ(song.ReadAll16(), pcm.samples) << name;
    }
}

// Lossy codecs give the signal back approximately: the same length (give or take
// a codec frame) and a small error against the original.
TEST(AviFileContainers, OggVorbisAndOpusReadAsPcm) {
    TempDir dir;
    for (auto [type, name, rate] : {std::tuple{fixtures::SoundFile::OggVorbis, "song.ogg", 44100},
                                    std::tuple{fixtures::SoundFile::OggOpus, "song.opus", 48000}}) {
        Pcm pcm = fixtures::Tone(440.0, 1.0, 0.5, rate, 2);
        Song song(fixtures::WriteSoundFile(dir.File(name), pcm, type));
        ASSERT_EQ(song.openResult, AVIERR_OK) << name;
        PCMWAVEFORMAT format = song.Format();
        EXPECT_EQ(format.nSamplesPerSec, static_cast<DWORD>(rate)) << name;
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.wBitsPerSample, 16);
        const LONG length = AVIStreamLength(song.stream);
        EXPECT_NEAR(length, pcm.Frames(), 2048) << name;
        std::vector<std::int16_t> samples = song.ReadAll16();
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(length) * 2);
        // Compare the middle, away from codec delay at the edges, allowing for a
        // shift of up to a few hundred frames.
        double best = 1e30;
        // The error is measured at each shift and the smallest is kept, because the codec may
        // start the signal a little earlier or later. Only the left channel is compared: pcm.At(f,
        // 0) against the even indexes of the interleaved samples.
        for (int shift = -400; shift <= 400; ++shift) {
            double error = 0.0;
            double energy = 0.0;
            for (std::int64_t f = 10000; f < 30000; ++f) {
                const std::int64_t g = f + shift;
                // Skips positions outside the decoded audio. If a far too short result skipped
                // them all, 0 / 0 would give NaN, std::min would keep the old `best`, and the test
                // would fail as it should.
                if (g < 0 || g >= length) continue;
                const double a = pcm.At(f, 0);
                const double b = samples[static_cast<std::size_t>(g * 2)];
                error += (a - b) * (a - b);
                energy += a * a;
            }
            // Dividing by the energy of the original makes the limit independent of the loudness.
            // 0.01 means that the error has a hundredth of the signal's power.
            best = std::min(best, error / energy);
        }
        EXPECT_LT(best, 0.01) << name;  // better than 20 dB
    }
}

TEST(AviFileDamage, TruncatedWavReportsTheFramesItHolds) {
    TempDir dir;
    Pcm pcm = TestSignal(44100, 2);
    const std::string whole = fixtures::WriteWav(dir.File("whole.wav"), pcm);
    // 44 header bytes, then cut inside a frame: 1000 whole frames and 2 bytes.
    Song cut(fixtures::WriteTruncatedCopy(whole, dir.File("cut.wav"), 44 + 4000 + 2));
    ASSERT_EQ(cut.openResult, AVIERR_OK);
    EXPECT_EQ(AVIStreamLength(cut.stream), 1000);
    std::vector<std::int16_t> expected(pcm.samples.begin(), pcm.samples.begin() + 2000);
    EXPECT_EQ(cut.ReadAll16(), expected);

    // Here the samples are all present, and the reported length has to follow them rather than the
    // larger figure passed to the fixture.
    Song claiming(fixtures::WriteWavClaimingMore(dir.File("claims.wav"), pcm, 100000));
    ASSERT_EQ(claiming.openResult, AVIERR_OK);
    EXPECT_EQ(AVIStreamLength(claiming.stream), pcm.Frames());
    EXPECT_EQ(claiming.ReadAll16(), pcm.samples);
}

// A file cut short after it was opened (while a song plays): a read ends where
// the data ends instead of going on in silence to the old length.
TEST(AviFileDamage, AFileCutShortAfterItWasOpenedEndsWhereItsDataEnds) {
    TempDir dir;
    Pcm pcm = TestSignal(44100, 2);
    const std::string path = fixtures::WriteWav(dir.File("song.wav"), pcm);
    Song song(path);
    ASSERT_EQ(song.openResult, AVIERR_OK);
    // The stream is already open and has seen 11025 frames. The file now holds its 44 header bytes
    // and frames 0 to 999, at 4 bytes a frame.
    std::filesystem::resize_file(path, 44 + 4 * 1000);
    std::vector<std::int16_t> samples(2 * 3000);
    LONG samplesRead = 0;
    LONG bytesRead = 0;
    // Asks for frames 500 to 3499, of which only 500 to 999 still exist. The read succeeds with
    // 500 frames, and their samples start at index 1000 of the interleaved source.
    ASSERT_EQ(
        AVIStreamRead(song.stream, 500, 3000, samples.data(), 4 * 3000, &bytesRead, &samplesRead),
        AVIERR_OK);
    EXPECT_EQ(samplesRead, 500);
    EXPECT_EQ(bytesRead, 4 * 500);
    EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + 1000, pcm.samples.begin() + 1000));
    // Frame 2000 was inside the file when it was opened but lies beyond the new end. Such a read
    // is no error; it succeeds with 0 frames, which a caller must take as the end.
    ASSERT_EQ(AVIStreamRead(song.stream, 2000, 100, samples.data(), 400, nullptr, &samplesRead),
              AVIERR_OK);
    EXPECT_EQ(samplesRead, 0);
}

TEST(AviFileDamage, TruncatedFlacReportsTheFramesItHolds) {
    TempDir dir;
    // Noise hardly compresses, so the encoded size grows fairly evenly with time and half of the
    // file holds a good part of the song but not all of it.
    Pcm pcm = fixtures::WhiteNoise(2.0, 0.5, 7, 44100, 2);
    const std::string whole =
        fixtures::WriteSoundFile(dir.File("whole.flac"), pcm, fixtures::SoundFile::Flac);
    const std::size_t size = fixtures::ReadFileBytes(whole).size();
    Song cut(fixtures::WriteTruncatedCopy(whole, dir.File("cut.flac"), size / 2));
    ASSERT_EQ(cut.openResult, AVIERR_OK);
    const LONG length = AVIStreamLength(cut.stream);
    EXPECT_GT(length, 0);
    EXPECT_LT(length, pcm.Frames());
    // What is reported can be read, and it is the start of the song.
    std::vector<std::int16_t> samples = cut.ReadAll16();
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(length) * 2);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), pcm.samples.begin()));
}

// Garbage in the middle of a FLAC: a stream whose very first read starts in or
// after the damage (its decoder cannot get there) still delivers every frame it
// reports, the undecodable ones as silence.
TEST(AviFileDamage, AFlacDamagedMidStreamReadsFromAnyStart) {
    TempDir dir;
    Pcm pcm = fixtures::WhiteNoise(2.0, 0.5, 11, 44100, 2);
    const std::string whole =
        fixtures::WriteSoundFile(dir.File("whole.flac"), pcm, fixtures::SoundFile::Flac);
    const std::string damaged =
        fixtures::WriteWithGarbageBlock(whole, dir.File("damaged.flac"), 4096, 5);
    // The length is taken from a separate Song that closes again, so that the streams in the loop
    // below have not been used before their first read.
    LONG length = 0;
    {
        Song song(damaged);
        ASSERT_EQ(song.openResult, AVIERR_OK);
        length = AVIStreamLength(song.stream);
        ASSERT_GT(length, 0);
    }
    // The starts cover the beginning, two places at and beyond the middle, and the last 1000
    // frames. Each gets its own Song, since a decoder that had already read from the front would
    // not show the case in question.
    for (LONG start : {LONG{0}, length / 2, length / 2 + 5000, length - 1000}) {
        SCOPED_TRACE(start);
        Song song(damaged);
        ASSERT_EQ(song.openResult, AVIERR_OK);
        std::vector<std::int16_t> samples(2000);
        LONG samplesRead = 0;
        LONG bytesRead = 0;
        EXPECT_EQ(
            AVIStreamRead(song.stream, start, 1000, samples.data(), 4000, &bytesRead, &samplesRead),
            AVIERR_OK);
        EXPECT_EQ(samplesRead, std::min<LONG>(1000, length - start));
        EXPECT_EQ(bytesRead, samplesRead * 4);
        // Only the first 1000 frames are compared with the source. From the other starts the
        // content may be silence, so just the frame count is checked there.
        if (start == 0) {
            EXPECT_TRUE(std::equal(samples.begin(), samples.end(), pcm.samples.begin()));
        }
    }
}

TEST(AviFileDamage, UnreadableFilesFailWithAResultCode) {
    TempDir dir;
    struct Case {
        std::string path;
        HRESULT result;
        DWORD lastError;
    };
    std::filesystem::create_directory(dir.File("folder.wav"));
    // Opening a pipe for reading normally blocks until somebody writes to it. The service has to
    // notice the file type first, or this test would hang.
    ASSERT_EQ(mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);
    const std::vector<Case> cases = {
        {dir.File("missing.wav"), AVIERR_FILEOPEN, ERROR_FILE_NOT_FOUND},
        {fixtures::WriteZeroLength(dir.File("empty.wav")), AVIERR_BADFORMAT, 11},
        {fixtures::WriteGarbage(dir.File("garbage.wav"), 5000, 3), AVIERR_BADFORMAT, 11},
        {dir.File("folder.wav"), AVIERR_FILEOPEN, ERROR_ACCESS_DENIED},
        {dir.File("pipe.wav"), AVIERR_FILEOPEN, ERROR_ACCESS_DENIED},  // without waiting
    };
    for (const Case& c : cases) {
        // Starts as a pointer that is not null, so the check below proves that a failed open
        // clears the caller's handle.
        PAVIFILE file = reinterpret_cast<PAVIFILE>(&dir);
        // Clears what an earlier case may have left behind, so that the code checked below comes
        // from this open.
        SetLastError(0);
        EXPECT_EQ(AVIFileOpen(&file, c.path.c_str(), OF_READ, nullptr), c.result) << c.path;
        EXPECT_LT(c.result, 0);
        EXPECT_EQ(GetLastError(), c.lastError) << c.path;
        EXPECT_EQ(file, nullptr);
    }
    // The service reads only.
    PAVIFILE file = nullptr;
    const std::string wav = fixtures::WriteWav(dir.File("ok.wav"), TestSignal(22050, 1));
    EXPECT_EQ(AVIFileOpen(&file, wav.c_str(), OF_WRITE, nullptr), AVIERR_READONLY);
    EXPECT_EQ(AVIFileOpen(&file, nullptr, OF_READ, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(file, nullptr);
}

TEST(AviFileHandles, InvalidHandlesFailCleanly) {
    TempDir dir;
    int notAHandle = 0;
    auto* foreignFile = reinterpret_cast<PAVIFILE>(&notAHandle);
    auto* foreignStream = reinterpret_cast<PAVISTREAM>(&notAHandle);

    PAVIFILE file = nullptr;
    const std::string wav = fixtures::WriteWav(dir.File("ok.wav"), TestSignal(22050, 1));
    ASSERT_EQ(AVIFileOpen(&file, wav.c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileGetStream(file, &stream, 0, 0), AVIERR_OK);
    PAVIFILE releasedFile = file;
    // The pointer values are kept after the release to serve as stale handles below. They are only
    // passed to the service, which has to recognise them without reading what they point to.
    PAVISTREAM releasedStream = stream;
    // A stream outlives the release of its file.
    AVIFileRelease(file);
    // A quarter of a second at 22050 Hz is 5512.5 frames, which the fixture rounds up to 5513.
    EXPECT_EQ(AVIStreamLength(stream), 5513);
    std::int16_t sample = 0;
    EXPECT_EQ(AVIStreamRead(stream, 0, 1, &sample, 2, nullptr, nullptr), AVIERR_OK);
    EXPECT_EQ(sample, 32767);
    AVIStreamRelease(stream);

    // Three kinds of bad handle have to fail alike: null, the address of an unrelated variable,
    // and a handle that was valid until its release.
    for (PAVIFILE bad : {static_cast<PAVIFILE>(nullptr), foreignFile, releasedFile}) {
        // Filled with a non-null value to show that the failed call sets it to null.
        PAVISTREAM got = foreignStream;
        EXPECT_EQ(AVIFileGetStream(bad, &got, streamtypeAUDIO, 0), AVIERR_BADHANDLE);
        EXPECT_EQ(got, nullptr);
        SetLastError(0);
        EXPECT_EQ(AVIFileRelease(bad), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    for (PAVISTREAM bad : {static_cast<PAVISTREAM>(nullptr), foreignStream, releasedStream}) {
        AVISTREAMINFO info{};
        PCMWAVEFORMAT format{};
        LONG size = sizeof format;
        // The 7 shows that a failed read still writes 0 to the frame count, so a caller that
        // ignores the result code does not go on with an old number.
        LONG samplesRead = 7;
        EXPECT_EQ(AVIStreamInfo(bad, &info, sizeof info), AVIERR_BADHANDLE);
        EXPECT_EQ(AVIStreamStart(bad), -1);
        EXPECT_EQ(AVIStreamLength(bad), -1);
        EXPECT_EQ(AVIStreamReadFormat(bad, 0, &format, &size), AVIERR_BADHANDLE);
        EXPECT_EQ(AVIStreamRead(bad, 0, 1, &sample, 2, nullptr, &samplesRead), AVIERR_BADHANDLE);
        EXPECT_EQ(samplesRead, 0);
        EXPECT_EQ(AVIStreamRelease(bad), 0u);
    }
}

TEST(AviFileStreams, OneAudioStreamPerFile) {
    TempDir dir;
    Song song(fixtures::WriteWav(dir.File("ok.wav"), TestSignal(44100, 2)));
    ASSERT_EQ(song.openResult, AVIERR_OK);
    // The WAV reader counts streams by asking for 0, 1, 2, ... until one is missing.
    PAVISTREAM extra = nullptr;
    EXPECT_EQ(AVIFileGetStream(song.file, &extra, streamtypeAUDIO, 1), AVIERR_NODATA);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(AVIFileGetStream(song.file, &extra, 0x73646976 /* "vids" */, 0), AVIERR_NODATA);
    // Two handles on the same stream read independently.
    PAVISTREAM second = nullptr;
    ASSERT_EQ(AVIFileGetStream(song.file, &second, streamtypeAUDIO, 0), AVIERR_OK);
    std::int16_t a[4];
    std::int16_t b[4];
    // Handle one reads frames 100 and 101, handle two jumps to 5000, then handle one goes on at
    // 102. If the handles shared a position, the third read would be off. It overwrites `b`, so
    // the data of the second read is not compared. Frame 100 starts at sample 200 in stereo.
    ASSERT_EQ(AVIStreamRead(song.stream, 100, 2, a, sizeof a, nullptr, nullptr), AVIERR_OK);
    ASSERT_EQ(AVIStreamRead(second, 5000, 2, b, sizeof b, nullptr, nullptr), AVIERR_OK);
    ASSERT_EQ(AVIStreamRead(song.stream, 102, 2, b, sizeof b, nullptr, nullptr), AVIERR_OK);
    Pcm pcm = TestSignal(44100, 2);
    EXPECT_EQ(std::vector<std::int16_t>(a, a + 4),
              std::vector<std::int16_t>(pcm.samples.begin() + 200, pcm.samples.begin() + 204));
    EXPECT_EQ(std::vector<std::int16_t>(b, b + 4),
              std::vector<std::int16_t>(pcm.samples.begin() + 204, pcm.samples.begin() + 208));
    // Song releases only the stream it opened itself, so further handles have to be released by
    // the test.
    AVIStreamRelease(second);
}

// The 24-bit file makes each read pass through the sample conversion too, so buffers shared
// between streams would show up as wrong samples.
TEST(AviFileStreams, StreamsOfOneFileReadOnTwoThreadsAtOnce) {
    TempDir dir;
    Pcm pcm = fixtures::WhiteNoise(1.0, 0.5, 17, 44100, 2);
    Song song(fixtures::WriteWav(dir.File("noise.wav"), pcm, WavSample::Int24));
    ASSERT_EQ(song.openResult, AVIERR_OK);
    PAVISTREAM second = nullptr;
    ASSERT_EQ(AVIFileGetStream(song.file, &second, streamtypeAUDIO, 0), AVIERR_OK);
    // Each thread reads its own stream in small pieces from a different place, so
    // that the shared file is moved about between the threads' reads.
    auto reader = [&pcm](PAVISTREAM stream, LONG from, bool* same) {
        std::vector<std::int16_t> piece(2 * 100);
        *same = true;
        for (LONG at = from; at < from + 20000; at += 100) {
            LONG frames = 0;
            AVIStreamRead(stream, at, 100, piece.data(), 400, nullptr, &frames);
            *same = *same && frames == 100 &&
                    std::equal(piece.begin(), piece.end(), pcm.samples.begin() + 2 * at);
        }
    };
    bool sameA = false;
    bool sameB = false;
    std::thread a(reader, song.stream, 0, &sameA);
    // The threads cover frames 0 to 19999 and 22000 to 41999, both inside the 44100 frames of the
    // file, so each read must deliver its full 100.
    std::thread b(reader, second, 22000, &sameB);
    a.join();
    b.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
    AVIStreamRelease(second);
}

TEST(AviFileStreams, ReadsStopAtTheBufferAndTheEnd) {
    TempDir dir;
    Pcm pcm = TestSignal(44100, 2, 0.1);  // 4410 frames
    Song song(fixtures::WriteWav(dir.File("ok.wav"), pcm));
    ASSERT_EQ(song.openResult, AVIERR_OK);
    // The fill value marks untouched memory, so a write past the last whole frame can be seen.
    std::vector<std::int16_t> buffer(2 * 5000, 0x5555);
    LONG bytes = -1;
    LONG frames = -1;

    // A buffer of 10 frames and a bit holds 10 frames.
    EXPECT_EQ(AVIStreamRead(song.stream, 0, 1000, buffer.data(), 42, &bytes, &frames), AVIERR_OK);
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(bytes, 40);
    EXPECT_EQ(buffer[20], 0x5555);
    // 3 bytes cannot hold even one stereo frame. That is an error, whereas a read at the end of
    // the stream succeeds with 0 frames.
    EXPECT_EQ(AVIStreamRead(song.stream, 0, 1, buffer.data(), 3, &bytes, &frames),
              AVIERR_BUFFERTOOSMALL);
    // Near the end only the frames that are left.
    EXPECT_EQ(AVIStreamRead(song.stream, 4400, 1000, buffer.data(), 20000, &bytes, &frames),
              AVIERR_OK);
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(std::vector<std::int16_t>(buffer.begin(), buffer.begin() + 20),
              std::vector<std::int16_t>(pcm.samples.end() - 20, pcm.samples.end()));
    EXPECT_EQ(AVIStreamRead(song.stream, 4410, 1000, buffer.data(), 20000, &bytes, &frames),
              AVIERR_OK);
    EXPECT_EQ(frames, 0);
    // As many as fit, and the size of a read without a buffer.
    EXPECT_EQ(AVIStreamRead(song.stream, 0, AVISTREAMREAD_CONVENIENT, buffer.data(), 400, &bytes,
                            &frames),
              AVIERR_OK);
    EXPECT_EQ(frames, 100);
    // Without a buffer nothing is copied and the counts tell what a read would deliver: 4410 -
    // 4000 = 410 frames of 4 bytes, 1640 in all.
    EXPECT_EQ(AVIStreamRead(song.stream, 4000, 1000, nullptr, 0, &bytes, &frames), AVIERR_OK);
    EXPECT_EQ(frames, 410);
    EXPECT_EQ(bytes, 1640);
    // Reads in any order and any piece size give the same frames.
    EXPECT_EQ(song.ReadAll16(333), pcm.samples);
    EXPECT_EQ(AVIStreamRead(song.stream, 4000, 4, buffer.data(), 16, &bytes, &frames), AVIERR_OK);
    // Jumps back after the read at 4000. The target begins 8 samples into the buffer, behind the 4
    // frames just read, so both results can be checked together.
    EXPECT_EQ(AVIStreamRead(song.stream, 17, 1, buffer.data() + 8, 4, &bytes, &frames), AVIERR_OK);
    EXPECT_EQ(buffer[0], pcm.samples[8000]);
    EXPECT_EQ(buffer[8], pcm.samples[34]);
    EXPECT_EQ(buffer[9], pcm.samples[35]);

    // A short format buffer gets what fits; no buffer gets the size.
    LONG size = 0;
    EXPECT_EQ(AVIStreamReadFormat(song.stream, 0, nullptr, &size), AVIERR_OK);
    EXPECT_EQ(size, 16);
    std::uint8_t partial[8] = {};
    size = 4;
    EXPECT_EQ(AVIStreamReadFormat(song.stream, 0, partial, &size), AVIERR_OK);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(partial[0], 1);
    EXPECT_EQ(partial[2], 2);
    // The first 4 bytes are the format tag 1 and the channel count 2, low byte first. Byte 4 would
    // begin the sample rate, and 44100 has the low byte 0x44, so a 0 here proves that the copy
    // stopped at the size given.
    EXPECT_EQ(partial[4], 0);
}

// Splits the filter text into its zero-terminated parts, up to the empty one.
std::vector<std::string> FilterParts(const char* filter, std::size_t size) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < size && filter[at] != '\0') {
        std::string part(filter + at);
        at += part.size() + 1;
        parts.push_back(part);
    }
    // The loop also ends when it runs out of buffer, and this check tells the cases apart: `at`
    // must stand on the empty part that closes the list.
    EXPECT_LT(at, size);
    return parts;
}

TEST(AviFileFilter, ListsTheReadableTypesAsDescriptionPatternPairs) {
    // The open dialog leaves 1934 characters of its filter buffer to the service.
    std::vector<char> filter(1934, 'x');
    ASSERT_EQ(AVIBuildFilter(filter.data(), static_cast<LONG>(filter.size()), FALSE), AVIERR_OK);
    std::vector<std::string> parts = FilterParts(filter.data(), filter.size());
    ASSERT_GE(parts.size(), 8u);
    EXPECT_EQ(parts.size() % 2, 0u);
    EXPECT_EQ(parts[0], "All sound files");
    EXPECT_EQ(parts[1].find("*.raw"), std::string::npos);  // needs its format given
    for (const char* pattern : {"*.wav", "*.aiff", "*.aif", "*.flac", "*.ogg", "*.opus"}) {
        // The semicolons put around both sides make the search match whole patterns only;
        // otherwise "*.aif" would be found inside "*.aiff".
        EXPECT_NE((";" + parts[1] + ";").find(std::string(";") + pattern + ";"), std::string::npos)
            << pattern << " in " << parts[1];
    }
    for (std::size_t i = 3; i < parts.size(); i += 2) {
        EXPECT_EQ(parts[i].rfind("*.", 0), 0u) << parts[i];
    }

    // A small buffer holds whole pairs only, still properly ended.
    const std::size_t firstPair = parts[0].size() + parts[1].size() + 2;
    std::vector<char> small(firstPair + 5, 'x');
    EXPECT_EQ(AVIBuildFilter(small.data(), static_cast<LONG>(small.size()), FALSE),
              AVIERR_BUFFERTOOSMALL);
    std::vector<std::string> some = FilterParts(small.data(), small.size());
    EXPECT_EQ(some, std::vector<std::string>(parts.begin(), parts.begin() + 2));
    EXPECT_EQ(AVIBuildFilter(filter.data(), 1934, TRUE), AVIERR_UNSUPPORTED);
}

}  // namespace
