/*
 * Writes small sound files of known content into a temporary directory and checks what
 * WavFileReader makes of them. After the path, the reader is given the rate, channel count and
 * bytes per sample to deliver. ReadAll drives GetData from frame 0 until nothing more comes, so a
 * test can compare a whole song with the samples it wrote. RecordingWavReader overrides
 * ReadInternal, the step below GetData, to show how one request is split up.
 */
#include "sources/WavFileReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/globals.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

using fixtures::Pcm;

namespace {

// Records the pieces the reader asks the service for.
class RecordingWavReader : public WavFileReader {
  public:
    using WavFileReader::WavFileReader;
    int ReadInternal(int firstFrame, int* count, std::uint8_t* destination,
                     int destinationBytes) override {
        // Noted before the base call, which gets the pointer and may change the count: the list
        // holds what was asked for, not what was delivered.
        pieces.emplace_back(firstFrame, *count);
        return WavFileReader::ReadInternal(firstFrame, count, destination, destinationBytes);
    }
    std::vector<std::pair<int, int>> pieces;
};

std::vector<std::int16_t> ReadAll(FileReader& reader, int piece) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(piece + 1) * reader.OutChannels());
    for (int position = 0;;) {
        int count = piece;
        // EXPECT rather than ASSERT, because the fatal macros of gtest only compile in functions
        // that return void.
        EXPECT_EQ(reader.GetData(position, buffer.data(), &count), 0);
        // A count of 0 is the only way out of the loop. The position moves on by the frames
        // delivered, so a short read leaves no gap.
        if (count == 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + count * reader.OutChannels());
        position += count;
    }
    return all;
}

}  // namespace

TEST(WavFileReader, ReadsTheSongsFramesInPiecesOfAThousand) {
    TempDir dir;
    Pcm tone = fixtures::Tone(440.0, 0.5, 0.5, 44100, 2);
    std::string path = fixtures::WriteWav(dir.File("tone.wav"), tone);
    RecordingWavReader reader(path, 44100, 2, 2);
    EXPECT_EQ(reader.SrcRate(), 44100);
    EXPECT_EQ(reader.SrcChannels(), 2);
    EXPECT_EQ(reader.SrcBytesPerSample(), 2);
    EXPECT_EQ(reader.SrcLength(), tone.Frames());
    EXPECT_EQ(reader.OutLength(), tone.Frames());

    std::vector<std::int16_t> out(2 * 2500);
    int count = 2500;
    ASSERT_EQ(reader.GetData(300, out.data(), &count), 0);
    ASSERT_EQ(count, 2500);
    // The 2500 frames from 300 on are fetched as 300-1299, 1300-2299 and 2300-2799.
    EXPECT_EQ(reader.pieces,
              (std::vector<std::pair<int, int>>{{300, 1000}, {1300, 1000}, {2300, 500}}));
    for (int f = 0; f < 2500; ++f) {
        ASSERT_EQ(out[2 * f], tone.At(300 + f, 0)) << f;
        ASSERT_EQ(out[2 * f + 1], tone.At(300 + f, 1)) << f;
    }
    // This begins at frame 0 again, so the reader must also be able to go back after the read at
    // 300.
    EXPECT_EQ(ReadAll(reader, 1000), tone.samples);
}

TEST(WavFileReader, EightBitMonoIsConvertedToTheDeliveredFormat) {
    TempDir dir;
    std::vector<std::int32_t> bytes;
    // 37 and 256 share no factor, so the first 256 samples already take every byte value from 0 to
    // 255.
    for (int i = 0; i < 3000; ++i) bytes.push_back((i * 37) % 256);
    std::string path = fixtures::WriteWavInts(dir.File("eight.wav"), 22050, 1, 8, bytes);
    WavFileReader reader(path, 22050, 2, 2);
    EXPECT_EQ(reader.SrcBytesPerSample(), 1);
    EXPECT_EQ(reader.SrcChannels(), 1);
    auto all = ReadAll(reader, 1000);
    ASSERT_EQ(all.size(), 6000u);
    for (int i = 0; i < 3000; ++i) {
        // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and
        // 255 becomes 32512. Both delivered channels carry the one source channel.
        ASSERT_EQ(all[2 * i], (bytes[i] - 128) * 256) << i;
        ASSERT_EQ(all[2 * i + 1], (bytes[i] - 128) * 256) << i;
    }
}

TEST(WavFileReader, EveryFormatOfTheServiceReadsAlike) {
    TempDir dir;
    Pcm tone = fixtures::Tone(1000.0, 0.3, 0.4, 44100, 2);
    std::string wav = fixtures::WriteWav(dir.File("a.wav"), tone);
    std::string flac =
        fixtures::WriteSoundFile(dir.File("a.flac"), tone, fixtures::SoundFile::Flac);
    WavFileReader fromWav(wav, 22050, 1, 2);
    WavFileReader fromFlac(flac, 22050, 1, 2);
    // FLAC is lossless, so both readers start from equal samples, and the same halving of rate and
    // channels must give equal results.
    EXPECT_EQ(ReadAll(fromWav, 1000), ReadAll(fromFlac, 1000));
}

TEST(WavFileReader, ResampledReadingReachesTheEnd) {
    TempDir dir;
    Pcm tone = fixtures::Tone(440.0, 1.0, 0.5, 48000, 2);
    WavFileReader reader(fixtures::WriteWav(dir.File("48k.wav"), tone), 44100, 2, 2);
    EXPECT_EQ(reader.OutLength(), 44100);
    auto all = ReadAll(reader, 1000);
    // The vector counts samples of two channels, hence the division. 50 frames, about 1 ms, are
    // left to the resampler.
    EXPECT_NEAR(static_cast<double>(all.size()) / 2, 44100, 50);
}

TEST(WavFileReader, BadFilesRaiseAnErrorTextNamingTheFile) {
    TempDir dir;
    Pcm tone = fixtures::Tone(440.0, 0.2, 0.5, 44100, 2);
    std::string good = fixtures::WriteWav(dir.File("good.wav"), tone);
    struct Case {
        std::string path;
        const char* says;
    };
    // The copy cut at 30 bytes ends inside the 44-byte header. An empty text is found in any
    // string, so for the file without frames only the path is really checked.
    std::vector<Case> cases = {
        {dir.File("missing.wav"),
         "There is no such file. (WavFileReader::init : AVIFileOpen in  file "},
        {fixtures::WriteZeroLength(dir.File("empty.wav")),
         "The file is empty. (WavFileReader::init : AVIFileOpen"},
        {fixtures::WriteGarbage(dir.File("noise.wav"), 5000, 7),
         "The file is not a sound file the player reads, or it is damaged. (WavFileReader::init"},
        {fixtures::WriteTruncatedCopy(good, dir.File("cut.wav"), 30), "WavFileReader::init"},
        {fixtures::WriteWav(dir.File("nothing.wav"), fixtures::Silence(0.0)), ""},
        {fixtures::WriteWav(dir.File("fast.wav"), fixtures::Tone(440, 0.1, 0.5, 96000, 2)),
         "96000 Hz"},
        {fixtures::WriteWav(dir.File("limit.wav"), fixtures::Tone(440, 0.1, 0.5, 65536, 1)),
         "65536 Hz"},
    };
    for (const Case& c : cases) {
        for (int rate : {0, 44100}) {
            try {
                WavFileReader reader(c.path, rate, 2, 2);
                ADD_FAILURE() << c.path << " was opened";
            } catch (const ErrorText& error) {
                EXPECT_NE(error.Text().find(c.path), std::string::npos) << error.Text();
                EXPECT_NE(error.Text().find(c.says), std::string::npos) << error.Text();
            }
        }
    }
}

TEST(WavFileReader, AFileShorterThanItsHeaderSaysReadsWhatItHolds) {
    TempDir dir;
    Pcm tone = fixtures::Tone(440.0, 0.2, 0.5, 44100, 2);
    std::string claiming = fixtures::WriteWavClaimingMore(dir.File("more.wav"), tone, 50000);
    WavFileReader reader(claiming, 44100, 2, 2);
    EXPECT_EQ(reader.SrcLength(), tone.Frames());
    EXPECT_EQ(ReadAll(reader, 1000), tone.samples);
    // Cut in the middle of its data.
    std::string good = fixtures::WriteWav(dir.File("good.wav"), tone);
    // The 44 header bytes, 3001 whole frames of 4 bytes and half a frame: 12050 bytes. The half
    // frame must not be counted or delivered.
    std::string cut = fixtures::WriteTruncatedCopy(good, dir.File("cut.wav"), 44 + 4 * 3001 + 2);
    WavFileReader shorter(cut, 44100, 2, 2);
    EXPECT_EQ(shorter.SrcLength(), 3001);
    auto all = ReadAll(shorter, 1000);
    EXPECT_EQ(all, std::vector<std::int16_t>(tone.samples.begin(), tone.samples.begin() + 6002));
}
