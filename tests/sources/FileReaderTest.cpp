/*
 * Checks how FileReader converts source frames to the requested rate, channel count and sample
 * width, and how its static helpers ApplyAPitch and MixToMonoAndDecimate resample a block. A
 * MemoryFileReader computes its source samples from a function of frame and channel, so the
 * expected output can be worked out by formula. Frame counts are passed by pointer and work both
 * ways: the caller puts in the frames wanted and finds the frames delivered. A count therefore has
 * to be set again before each read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "shell/globals.h"
#include "support/MemoryFileReader.h"

using Format = MemoryFileReader::Format;

namespace {

// Reads 16-bit frames from output position first and trims the result to what was delivered. The
// buffer has room for one frame more than asked, because a read through a rate change may round up
// to count + 1.
std::vector<std::int16_t> Read16(FileReader& reader, int first, int* count) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(*count + 1) * reader.OutChannels());
    EXPECT_EQ(reader.GetData(first, out.data(), count), 0);
    out.resize(static_cast<std::size_t>(*count) * reader.OutChannels());
    return out;
}

}  // namespace

TEST(FileReaderRead, SameFormatReturnsTheSourceFramesUnchanged) {
    MemoryFileReader reader({44100, 2, 16}, 5000, RampSample, 44100, 2, 2);
    int count = 1200;
    auto out = Read16(reader, 300, &count);
    ASSERT_EQ(count, 1200);
    for (int f = 0; f < count; ++f) {
        ASSERT_EQ(out[2 * f], RampSample(300 + f, 0)) << f;
        ASSERT_EQ(out[2 * f + 1], RampSample(300 + f, 1)) << f;
    }
    // Clipped at the song's end, nothing from beyond it.
    count = 1000;
    out = Read16(reader, 4500, &count);
    // 4500 + 1000 passes the end at 5000, so 500 frames remain.
    EXPECT_EQ(count, 500);
    EXPECT_EQ(out.back(), RampSample(4999, 1));
    count = 1000;
    Read16(reader, 5001, &count);
    EXPECT_EQ(count, 0);
}

TEST(FileReaderRead, StereoToHalfRateMonoAveragesAndTakesEverySecondFrame) {
    // Left and right of opposite signs and odd sums, so that truncation toward
    // zero differs from flooring.
    auto sample = [](int f, int c) { return c == 0 ? -(f % 3000) - 1 : (f % 1000) * 2; };
    MemoryFileReader reader({44100, 2, 16}, 10000, sample, 22050, 1, 2);
    // 10000 source frames at half the rate make 5000 output frames.
    EXPECT_EQ(reader.OutLength(), 5000);
    int count = 1000;
    auto out = Read16(reader, 100, &count);
    ASSERT_EQ(count, 1000);
    ASSERT_EQ(reader.Loads().size(), 1u);
    // Output frames 100 to 1099 need source frames 200 to 2199, fetched in a single load.
    EXPECT_EQ(reader.Loads()[0], std::make_pair(200, 2000));
    for (int f = 0; f < count; ++f) {
        int src = 200 + 2 * f;
        // At source frame 1000 the channels are -1001 and 0. The sum halves to -500 by integer
        // division, where flooring would give -501.
        ASSERT_EQ(out[f], (sample(src, 0) + sample(src, 1)) / 2) << f;
    }
}

TEST(FileReaderRead, EightBitMonoBecomesSixteenBitStereo) {
    auto sample = [](int f, int) { return (f * 13) % 256; };
    MemoryFileReader reader({22050, 1, 8}, 3000, sample, 22050, 2, 2);
    int count = 1000;
    auto out = Read16(reader, 0, &count);
    ASSERT_EQ(count, 1000);
    for (int f = 0; f < count; ++f) {
        // 8-bit samples are unsigned with silence at 128, so 0 becomes -32768 and 255 becomes
        // 32512. Both output channels carry the one source channel.
        ASSERT_EQ(out[2 * f], (sample(f, 0) - 128) * 256);
        ASSERT_EQ(out[2 * f + 1], (sample(f, 0) - 128) * 256);
    }
}

TEST(FileReaderRead, EightBitDeliveryAndTheOtherDestinations) {
    // The last argument is the bytes per output sample: 1 asks for 8-bit delivery.
    MemoryFileReader sixteen({44100, 1, 16}, 2000, RampSample, 44100, 1, 1);
    std::vector<std::uint8_t> bytes(600);
    int count = 500;
    ASSERT_EQ(sixteen.GetData(0, bytes.data(), &count), 0);
    ASSERT_EQ(count, 500);
    for (int f = 0; f < count; ++f) {
        // The low byte is dropped by an arithmetic shift and the result moved to the unsigned
        // scale: 256 gives 1 + 128 = 129, and -1 gives -1 + 128 = 127.
        ASSERT_EQ(bytes[f], static_cast<std::uint8_t>((RampSample(f, 0) >> 8) + 128)) << f;
    }
    // The same 8-bit frames read into 16-bit and double destinations.
    std::vector<std::int16_t> words(600);
    std::vector<double> doubles(600);
    count = 500;
    ASSERT_EQ(sixteen.GetData(0, words.data(), &count), 0);
    count = 500;
    ASSERT_EQ(sixteen.GetData(0, doubles.data(), &count), 0);
    for (int f = 0; f < 500; ++f) {
        // Widening does not bring back the low byte, so the values are multiples of 256. Doubles
        // use the same 16-bit scale and are not brought to the range -1 to 1.
        ASSERT_EQ(words[f], (bytes[f] - 128) * 256);
        ASSERT_EQ(doubles[f], (bytes[f] - 128) * 256);
    }
}

TEST(FileReaderRead, StartBeyondTheSongDeliversNothing) {
    // 1000 frames at half the rate are 500 output frames, so position 600 lies past the end. The
    // read succeeds with a count of 0 and never asks the source for data.
    MemoryFileReader reader({44100, 2, 16}, 1000, RampSample, 22050, 2, 2);
    int count = 100;
    EXPECT_EQ(reader.Read(600, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(reader.Loads().empty());
}

// Reading through a rate change in consecutive pieces, each at the position the
// previous one ended, follows the source's timeline without a gap or a jump.
TEST(FileReaderRead, ConsecutiveResampledReadsJoin) {
    struct Case {
        int srcRate, outRate, piece;
    };
    for (Case c : {Case{44100, 48000, 1000}, Case{48000, 44100, 1000}, Case{32000, 44100, 777},
                   Case{44100, 22050, 1000}, Case{11025, 44100, 441}}) {
        SCOPED_TRACE(testing::Message() << c.srcRate << " -> " << c.outRate);
        // Each sample equals its own frame number, since 20000 frames never reach the wrap at
        // 30000. A sample's value therefore tells which source time it came from.
        auto ramp = [](int f, int) { return f % 30000; };
        MemoryFileReader reader({c.srcRate, 1, 16}, 20000, ramp, c.outRate, 1, 2);
        int position = 0;
        std::vector<std::int16_t> all;
        while (position < reader.OutLength()) {
            int count = c.piece;
            auto out = Read16(reader, position, &count);
            // A count of 0 would keep the loop from ending.
            ASSERT_GT(count, 0);
            ASSERT_LE(count, c.piece + 1);
            all.insert(all.end(), out.begin(), out.end());
            // Moves on by what was delivered, which can differ from the piece asked for. Adding
            // the piece would open a gap or repeat a frame.
            position += count;
        }
        double ratio = static_cast<double>(c.srcRate) / c.outRate;
        // Output frame k belongs at source time k * ratio. The check stops at the last source
        // frame, after which there is no ramp left to follow.
        for (std::size_t k = 0; k < all.size() && k * ratio < 19999; ++k) {
            // Allows one output step plus one unit of rounding: for 44100 to 48000 the ratio is
            // 0.91875, so a sample may be off by at most 1.91875.
            ASSERT_LE(std::abs(all[k] - k * ratio), ratio + 1.0) << k;
        }
        // Rounding in each piece may add up, so the total may miss the length by a few frames: 12
        // for a piece of 1000.
        EXPECT_NEAR(static_cast<double>(all.size()), reader.OutLength(), c.piece / 100.0 + 2);
    }
}

// Delivered at a higher rate than the file's, the song's last few positions lie
// after its last source frame's time: every one up to the length is delivered,
// holding that frame.
TEST(FileReaderRead, TheLastPositionsOfAnUpsampledSongHoldItsLastFrame) {
    struct Case {
        int srcRate, outRate, channels;
    };
    for (Case c : {Case{11025, 44100, 2}, Case{22050, 44100, 1}, Case{32000, 44100, 2},
                   Case{44100, 48000, 2}}) {
        SCOPED_TRACE(testing::Message() << c.srcRate << " -> " << c.outRate);
        MemoryFileReader reader({c.srcRate, c.channels, 16}, 1000, RampSample, c.outRate, 2, 2);
        const int length = reader.OutLength();
        // From 11025 to 44100, 1000 frames become 4000 positions. Source frame 999 falls on
        // position 3996, which leaves 3997 to 3999 after it.
        ASSERT_EQ(length, static_cast<int>(1000LL * c.outRate / c.srcRate));
        for (int first = length - 8; first < length; ++first) {
            int count = 4;
            auto out = Read16(reader, first, &count);
            ASSERT_GE(count, std::min(4, length - first)) << first;
            // Starts that still map to a real source frame are held just to the minimum count
            // above. From here on the start lies past the last frame, so count and content are
            // both exact.
            if (reader.SourceFrameOf(first) < 1000) continue;
            ASSERT_EQ(count, std::min(4, length - first)) << first;
            for (int f = 0; f < count; ++f) {
                ASSERT_EQ(out[2 * f], RampSample(999, 0)) << first + f;
                // For a mono source, channels - 1 is 0, so the right side repeats the left.
                ASSERT_EQ(out[2 * f + 1], RampSample(999, c.channels - 1)) << first + f;
            }
        }
        int count = 4;
        Read16(reader, length, &count);
        EXPECT_EQ(count, 0);
    }
}

TEST(FileReaderRead, ShortStreamEndsTheReadWithSilence) {
    MemoryFileReader reader({44100, 2, 16}, 4000, RampSample, 44100, 2, 2);
    // The source promises 4000 frames but runs dry at 2500. The read from 2000 gets 500 real
    // frames, and the count stays at 1000 with the rest zeroed.
    reader.producedFrames = 2500;
    int count = 1000;
    auto out = Read16(reader, 2000, &count);
    ASSERT_EQ(count, 1000);
    EXPECT_EQ(out[2 * 499], RampSample(2499, 0));
    for (int f = 500; f < 1000; ++f) {
        ASSERT_EQ(out[2 * f], 0);
        ASSERT_EQ(out[2 * f + 1], 0);
    }
}

TEST(FileReaderOpen, FormatsTheConversionCannotServeAreRefusedNamingTheFile) {
    struct Case {
        Format format;
        int frames;
        const char* says;
    };
    // Each case breaks one condition: rate too high, rate zero, too many channels, an unsupported
    // sample width, or no frames at all.
    for (Case c : {Case{{65536, 2, 16}, 100, "65536 Hz"}, Case{{96000, 2, 16}, 100, "96000 Hz"},
                   Case{{0, 2, 16}, 100, "0 Hz"}, Case{{44100, 6, 16}, 100, "6 channels"},
                   Case{{44100, 2, 24}, 100, "24 bits"}, Case{{44100, 2, 16}, 0, "no audio"}}) {
        try {
            MemoryFileReader reader(c.format, c.frames, RampSample, 44100, 2, 2);
            // Reached when the constructor did not throw.
            ADD_FAILURE() << c.says << " was accepted";
        } catch (const ErrorText& error) {
            EXPECT_NE(error.Text().find("memory.wav"), std::string::npos) << error.Text();
            EXPECT_NE(error.Text().find(c.says), std::string::npos) << error.Text();
        }
    }
    // 65535 Hz is the highest rate accepted, one below the first refused case.
    MemoryFileReader highest({65535, 1, 16}, 100, RampSample, 44100, 2, 2);
    EXPECT_EQ(highest.SrcRate(), 65535);
}

TEST(FileReaderDeathTest, FailuresOfTheSourceAreFatal) {
    MemoryFileReader reader({44100, 2, 16}, 1000, RampSample, 44100, 2, 2);
    // One frame above the limit is enough to make the read fatal. The child ends with code 255, so
    // count and reader are unchanged in the parent.
    int count = FileReader::kMaxReadFrames + 1;
    EXPECT_EXIT(reader.Read(0, &count), testing::ExitedWithCode(255),
                "because LoadInternal returned error -1");
    // A read whose source span would not fit the work buffer.
    MemoryFileReader downsampling({44100, 2, 16}, 1000, RampSample, 8000, 2, 2);
    // 100000 output frames at 8000 Hz span 100000 * 44100 / 8000 = 551250 source frames.
    count = 100000;
    EXPECT_EXIT(downsampling.Read(0, &count), testing::ExitedWithCode(255),
                "because LoadInternal returned error -1");
    // The source's own error code has to reach the fatal message unchanged.
    reader.loadResult = -3;
    count = 100;
    EXPECT_EXIT(reader.Read(0, &count), testing::ExitedWithCode(255),
                "because FileReader::Read \\(1\\) returned error -3");
}

// The one-pass mix and decimation the analysis reads through gives the frames
// and the count of the mix followed by ApplyAPitch, for every block length
// (odd ones, and those shorter than the factor, included), with full-scale
// and negative samples whose sums truncate toward zero.
TEST(MixToMonoAndDecimate, IsTheMixThenTheResampling) {
    std::vector<std::int16_t> stereo(2 * 300);
    for (std::size_t i = 0; i < stereo.size(); ++i) {
        stereo[i] = static_cast<std::int16_t>((i * 7919 + 13) % 65536 - 32768);
    }
    // The first frame sums to -65536, which needs more than 16 bits before halving. The second
    // sums to -1, which halves to 0 and not to -1.
    stereo[0] = stereo[1] = -32768;
    stereo[2] = 32767;
    stereo[3] = -32768;
    for (const int factor : {2, 3, 4}) {
        for (int frames = 0; frames <= 300; ++frames) {
            // The extra element keeps the vector from being empty when frames is 0.
            std::vector<std::int16_t> mixed(static_cast<std::size_t>(frames) + 1);
            for (int i = 0; i < frames; ++i) {
                mixed[static_cast<std::size_t>(i)] =
                    static_cast<std::int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
            }
            // Both outputs start as zeros and are compared whole, so a write beyond the counted
            // frames would show up as well.
            std::vector<std::int16_t> expected(301, 0), got(301, 0);
            int inCount = frames;
            // Incomplete groups at the end yield no frame: 7 frames by 4 give 1, and 3 frames by 4
            // give 0.
            int outCount = frames / factor;
            FileReader::ApplyAPitch(16000 * factor, 16000, mixed.data(), expected.data(), &inCount,
                                    &outCount, 1);
            const int written =
                FileReader::MixToMonoAndDecimate(stereo.data(), got.data(), frames, factor);
            ASSERT_EQ(written, outCount) << factor << " " << frames;
            ASSERT_EQ(got, expected) << factor << " " << frames;
        }
    }
}

TEST(ApplyAPitch, EqualRatesCopyTheBlock) {
    std::vector<std::int16_t> in(2000), out(2002);
    for (int i = 0; i < 2000; ++i) in[i] = static_cast<std::int16_t>(i * 31 - 20000);
    // Counts are in frames while the vectors hold samples: 1000 stereo frames are 2000 values.
    int inCount = 1000, outCount = 1000;
    FileReader::ApplyAPitch(44100, 44100, in.data(), out.data(), &inCount, &outCount, 2);
    EXPECT_EQ(outCount, 1000);
    EXPECT_EQ(inCount, 1000);
    out.resize(2000);
    EXPECT_EQ(out, in);
}

TEST(ApplyAPitch, DownToFortyTwoThousandMakesTheExpectedFrames) {
    std::vector<std::int16_t> in(1000), out(1000);
    for (int i = 0; i < 1000; ++i) in[i] = static_cast<std::int16_t>(i * 20);
    // 42000 * 1000 / 44100 is 952.38, cut to 952.
    int inCount = 1000, outCount = 42000 * 1000 / 44100;
    ASSERT_EQ(outCount, 952);
    FileReader::ApplyAPitch(44100, 42000, in.data(), out.data(), &inCount, &outCount, 1);
    EXPECT_EQ(outCount, 952);
    EXPECT_EQ(out[0], in[0]);
    // Output frame k lies at 21k/20 input frames; the increment is truncated.
    for (int k = 0; k < outCount; ++k) {
        // Input frame i holds 20 * i, so position 21k/20 must give 21k. For k = 1 that is 1.05
        // frames, between 20 and 40, hence 21.
        ASSERT_EQ(out[k], (21 * k) * 20 / 20) << k;
    }
    // The last output frame lies at 951 * 1.05 = 998.55, so the input used is 999 or 1000 frames.
    EXPECT_LE(inCount, 1000);
    EXPECT_GE(inCount, 999);
}

TEST(ApplyAPitch, InterpolatesBetweenNeighboursAndHoldsTheLastFrame) {
    // Doubling the rate puts every second output frame halfway between two input
    // frames; the frame after the block's last is never looked at.
    std::vector<std::int16_t> in = {0, 0, 100, -100, 7, 8, -9, 9, 32767, -32768};
    std::vector<std::int16_t> out(20, 1234);
    // Four frames are offered. The fifth holds extreme values, so using it by mistake would spoil
    // the last output frame visibly.
    int inCount = 4, outCount = 8;
    FileReader::ApplyAPitch(22050, 44100, in.data(), out.data(), &inCount, &outCount, 2);
    ASSERT_EQ(outCount, 8);
    EXPECT_EQ(inCount, 4);
    // In-between values add half the difference, truncated toward zero: 100 + (7 - 100) / 2 = 54,
    // and 8 + (9 - 8) / 2 = 8. The last frame has no neighbour and is repeated.
    std::vector<std::int16_t> expected = {0, 0, 50, -50, 100, -100, 54, -46,
                                          7, 8, -1, 8,   -9,  9,    -9, 9};
    out.resize(16);
    EXPECT_EQ(out, expected);
}

TEST(ApplyAPitch, WholeRatiosTakeEveryNthFrameAcrossBlocks) {
    // An input rate that is a whole multiple of the output rate takes input frame
    // r*k as output frame k, and consecutive blocks join without a gap.
    struct Case {
        int inRate, outRate, channels;
    };
    for (const Case& c : {Case{44100, 22050, 1}, Case{48000, 16000, 2}, Case{64000, 16000, 1}}) {
        const int r = c.inRate / c.outRate;
        std::vector<std::int16_t> in(6000 * c.channels);
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<std::int16_t>((static_cast<int>(i) * 7919) % 65536 - 32768);
        }
        int consumed = 0;
        int made = 0;
        std::vector<std::int16_t> out(3000 * c.channels + 8, 1234);
        // The blocks add up to the 6000 input frames, and each divides evenly by the ratios 2, 3
        // and 4, so no remainder is lost at a join.
        for (int block : {600, 1200, 4200}) {
            int inCount = block;
            int outCount = block / r;
            FileReader::ApplyAPitch(c.inRate, c.outRate, in.data() + consumed * c.channels,
                                    out.data() + made * c.channels, &inCount, &outCount,
                                    c.channels);
            ASSERT_EQ(outCount, block / r) << c.inRate;
            EXPECT_GE(inCount, block - r);
            // Advances by the whole block and not by inCount, which may fall short by up to r
            // frames because those after the last one taken yield no output.
            consumed += block;
            made += outCount;
        }
        for (int k = 0; k < made; ++k) {
            for (int ch = 0; ch < c.channels; ++ch) {
                ASSERT_EQ(out[k * c.channels + ch], in[r * k * c.channels + ch])
                    << c.inRate << " frame " << k;
            }
        }
        // The fill value just after the last frame made must survive, which shows that nothing was
        // written past the count.
        EXPECT_EQ(out[made * c.channels], 1234);
    }
}

TEST(ApplyAPitchDeathTest, RatesFromSixtyFiveThousandFiveHundredThirtySixAreFatal) {
    std::vector<std::int16_t> in(10), out(10);
    // The limit holds for the input and the output rate alike, and the message carries the
    // offending one.
    int inCount = 5, outCount = 3;
    EXPECT_EXIT(
        FileReader::ApplyAPitch(65536, 44100, in.data(), out.data(), &inCount, &outCount, 1),
        testing::ExitedWithCode(255),
        "because FileReader::ApplyAPitch , unsupported sample freq returned error 65536");
    EXPECT_EXIT(
        FileReader::ApplyAPitch(44100, 70000, in.data(), out.data(), &inCount, &outCount, 1),
        testing::ExitedWithCode(255), "unsupported sample freq returned error 70000");
}
