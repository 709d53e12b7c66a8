// The MP3 reader over the real decoder library and songs encoded by lame.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/globals.h"
#include "sources/MP3FileReader.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

using fixtures::Pcm;

namespace {

// Each test gets a fixture of its own and so its own TempDir, which lets two tests both write
// good.mp3 without meeting each other's file.
class Mp3SongTest : public testing::Test {
  protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the tests can call Song
        // without asking for the encoder again.
        if (!fixtures::LameAvailable()) GTEST_SKIP() << "lame is not installed";
    }
    std::string Song(const std::string& name, const Pcm& pcm, fixtures::Mp3Options options = {}) {
        return fixtures::WriteMp3(dir.File(name), pcm, options);
    }
    // Reads from frame 0 until GetData reports a count of 0, which is the only way out of the
    // loop. The position moves on by the count delivered, not by the piece asked for, so a short
    // or slightly long delivery leaves neither a gap nor a repeat. The result holds interleaved
    // samples, so its size is frames times output channels.
    static std::vector<std::int16_t> ReadAll(FileReader& reader, int piece = 1000) {
        std::vector<std::int16_t> all;
        // One spare frame, because a resampling reader may deliver one more than asked: a piece of
        // 1000 in stereo gets room for 2002 samples.
        std::vector<std::int16_t> buffer(static_cast<std::size_t>(piece + 1) *
                                         reader.OutChannels());
        for (int position = 0;;) {
            // GetData overwrites count with what it delivered, so the request has to be set afresh
            // on every pass.
            int count = piece;
            EXPECT_EQ(reader.GetData(position, buffer.data(), &count), 0);
            if (count == 0) break;
            all.insert(all.end(), buffer.begin(), buffer.begin() + count * reader.OutChannels());
            position += count;
        }
        return all;
    }
    TempDir dir;
};

}  // namespace

TEST_F(Mp3SongTest, RandomReadsGiveTheFramesOfASequentialRead) {
    std::string path = Song("tone.mp3", fixtures::Tone(440.0, 2.0, 0.5, 44100, 2));
    MP3FileReader reader(path, 44100, 2, 2);
    reader.BuildFrameTable(nullptr);
    EXPECT_EQ(reader.SrcLength(), 2 * 44100);
    auto all = ReadAll(reader);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(reader.SrcLength()) * 2);
    // The starts jump forwards and backwards, so a decoder state left by the previous read cannot
    // pass for a correct seek. Starts 1151 and 1152 overlap in all but one frame.
    for (int first : {50000, 1151, 1152, 70001, 3, 88000}) {
        std::vector<std::int16_t> out(2 * 1001);
        int count = 1000;
        ASSERT_EQ(reader.GetData(first, out.data(), &count), 0);
        // Cuts the comparison at the song's end: from 88000 only 200 of the 88200 frames remain,
        // so 400 samples are compared.
        count = std::min(count, reader.SrcLength() - first);
        out.resize(2 * count);
        EXPECT_EQ(out, std::vector<std::int16_t>(all.begin() + 2 * first,
                                                 all.begin() + 2 * (first + count)))
            << first;
    }
}

// The encoder's and the decoder's delay and padding are not part of the song: it
// has its source's length, and each click is where the source has it, so beats
// and cue points mean the same in an MP3 as in its WAV and songs follow one
// another without a gap.
TEST_F(Mp3SongTest, TheSongHasItsSourcesLengthAndPositions) {
    const struct {
        const char* name;
        int rate;
        int channels;
    } cases[] = {{"stereo 44100", 44100, 2}, {"mono 48000", 48000, 1}, {"MPEG-2 22050", 22050, 2}};
    for (const auto& c : cases) {
        const double seconds = 3.0;
        Pcm clicks = fixtures::ClickTrack(120.0, seconds, {}, c.rate, c.channels, 0.25);
        fixtures::Mp3Options options;
        options.kbps = c.rate < 32000 ? 64 : 128;
        MP3FileReader reader(Song(std::string(c.name) + ".mp3", clicks, options), c.rate,
                             c.channels, 2);
        // Checked before the table is built, since a reader opened only for information has
        // nothing but this estimate; three seconds at 44100 must already give 132300.
        EXPECT_EQ(reader.SrcLength(), static_cast<int>(seconds * c.rate))
            << c.name << " (estimate)";
        reader.BuildFrameTable(nullptr);
        ASSERT_EQ(reader.SrcLength(), static_cast<int>(seconds * c.rate)) << c.name;
        const std::vector<std::int16_t> all = ReadAll(reader);
        // Has to stop the test on a mismatch, because the correlation below indexes the decoded
        // samples with positions taken from the source.
        ASSERT_EQ(all.size(), clicks.samples.size()) << c.name;
        // The lag at which the decoded song best matches its source around its
        // first click (the untrimmed stream lags by over a thousand frames).
        const auto channels = static_cast<std::ptrdiff_t>(c.channels);
        const auto click = static_cast<std::ptrdiff_t>(clicks.beats.front());
        // Sums the products of source and decoded samples in the first channel, from 500 frames
        // before the click to 2000 after it. The sum peaks where both clicks coincide, and a
        // positive lag means the decoded click comes late. With lags down to -1500 the click must
        // lie at least 2000 frames into the song, or the index would go negative and wrap in the
        // cast.
        auto correlation = [&](std::ptrdiff_t lag) {
            double sum = 0;
            for (std::ptrdiff_t t = click - 500; t < click + 2000; ++t) {
                sum += static_cast<double>(clicks.samples[static_cast<std::size_t>(t * channels)]) *
                       all[static_cast<std::size_t>((t + lag) * channels)];
            }
            return sum;
        };
        std::ptrdiff_t best = 0;
        double bestSum = correlation(0);
        for (std::ptrdiff_t lag = -1500; lag <= 1500; ++lag) {
            const double sum = correlation(lag);
            // The strict comparison lets lag 0 win a tie, as the search starts from its sum.
            if (sum > bestSum) {
                best = lag;
                bestSum = sum;
            }
        }
        EXPECT_EQ(best, 0) << c.name;
    }
}

TEST_F(Mp3SongTest, TheSongEntrysReaderReportsTheEstimateAndTheTag) {
    fixtures::Mp3Options options;
    options.tag = true;
    options.tagFields.title = "Night Drive";
    options.tagFields.artist = "The Testers";
    std::string path = Song("tagged.mp3", fixtures::Tone(440.0, 1.0, 0.5, 44100, 2), options);
    // BuildFrameTable is not called on this reader, so the length and the tag must both be there
    // after construction alone.
    MP3FileReader info(path, 0, 2, 2);
    EXPECT_EQ(info.SrcLength(), 44100);
    EXPECT_EQ(info.hasTag, 1);
    EXPECT_EQ(info.title, "Night Drive");
    EXPECT_EQ(info.artist, "The Testers");
}

TEST_F(Mp3SongTest, AMonoSongIsDeliveredAsTheOutputFormat) {
    Pcm mono = fixtures::Tone(1000.0, 1.0, 0.5, 22050, 1);
    MP3FileReader reader(Song("mono.mp3", mono), 44100, 2, 2);
    reader.BuildFrameTable(nullptr);
    EXPECT_EQ(reader.SrcChannels(), 1);
    // Doubling the rate from 22050 to 44100 doubles the frames; the second channel adds samples,
    // not frames.
    EXPECT_EQ(reader.OutLength(), 2 * reader.SrcLength());
    auto all = ReadAll(reader, 4410);
    // Halved because each frame holds two samples; the tolerance of two frames leaves room for
    // rounding in the rate conversion.
    EXPECT_NEAR(static_cast<double>(all.size()) / 2, reader.OutLength(), 2);
    for (std::size_t i = 0; i + 1 < all.size(); i += 2) ASSERT_EQ(all[i], all[i + 1]) << i;
}

TEST_F(Mp3SongTest, BadSongsRaiseAnErrorTextWhenOpened) {
    std::string good = Song("good.mp3", fixtures::Tone(440.0, 1.0, 0.5, 44100, 2));
    std::vector<std::string> bad = {
        dir.File("missing.mp3"),
        fixtures::WriteZeroLength(dir.File("empty.mp3")),
        fixtures::WriteGarbage(dir.File("noise.mp3"), 20000, 3),
        fixtures::WriteTruncatedCopy(good, dir.File("stub.mp3"), 100),
    };
    for (const std::string& path : bad) {
        try {
            MP3FileReader reader(path, 44100, 2, 2);
            // Kept inside the try block so that the error may come from the constructor or from
            // the table scan; the failure below is reached only if neither throws.
            reader.BuildFrameTable(nullptr);
            ADD_FAILURE() << path << " was opened";
        } catch (const ErrorText& error) {
            EXPECT_FALSE(error.Text().empty()) << path;
        }
    }
}

TEST_F(Mp3SongTest, DamagedButDecodableSongsAreReadToTheirEnd) {
    std::string good = Song("good.mp3", fixtures::Tone(440.0, 2.0, 0.5, 44100, 2));
    std::string cut = fixtures::WriteTruncatedCopy(good, dir.File("cut.mp3"), 20000);
    std::string holed = fixtures::WriteWithGarbageBlock(good, dir.File("holed.mp3"), 3000, 9);
    for (const std::string& path : {cut, holed}) {
        // With mono output a sample is a frame, so the size of the result compares with OutLength
        // directly.
        MP3FileReader reader(path, 22050, 1, 2);
        reader.BuildFrameTable(nullptr);
        auto all = ReadAll(reader);
        // The expected length comes from the reader, not from the undamaged song: what it
        // announces after the scan must match what it delivers.
        EXPECT_NEAR(static_cast<double>(all.size()), reader.OutLength(), 2) << path;
        // Read again from the unscanned information reader's point of view:
        // sequentially, no table; it must end, with silence past what decodes.
        MP3FileReader plain(path, 44100, 2, 2);
        auto sequential = ReadAll(plain);
        EXPECT_GT(sequential.size(), 0u) << path;
    }
}
