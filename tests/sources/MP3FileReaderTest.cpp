/*
 * Runs MP3FileReader on a fake decoder, whose static "next" describes the song and whose counters
 * tell how often it was asked to seek or decode. A test changes "next" before it opens a reader,
 * then reads and compares with the fake's ramp. Sequential reads go on from decoded frames carried
 * over from the previous read, while a jump needs the frame table that BuildFrameTable makes by
 * walking the song.
 */
#include "sources/MP3FileReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/globals.h"
#include "support/FakeMp3Decoder.h"

namespace {

// The MP3 reader over a decoder whose song is a ramp of 1152-frame MP3 frames.
class Mp3ReaderTest : public testing::Test {
  protected:
    void SetUp() override { FakeMp3Decoder::Install(); }
    void TearDown() override { FakeMp3Decoder::Uninstall(); }

    // The song must be described in FakeMp3Decoder::next before this call. Passing false for table
    // leaves the reader with the decoder's estimated length and without the means to jump.
    std::unique_ptr<MP3FileReader> Open(int outRate = 44100, bool table = true) {
        auto reader = std::make_unique<MP3FileReader>("song.mp3", outRate, 2, 2);
        if (table) reader->BuildFrameTable(nullptr);
        return reader;
    }
    // Reads count frames at first and checks them against the song's ramp.
    static int ReadRamp(MP3FileReader& reader, int first, int count) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(count + 1) * 2);
        EXPECT_EQ(reader.GetData(first, out.data(), &count), 0);
        for (int f = 0; f < count; ++f) {
            // Compares output positions directly with source frames, so the reader must deliver at
            // the song's own rate.
            if (out[2 * f] != FakeMp3Decoder::SampleAt(first + f, 0) ||
                out[2 * f + 1] != FakeMp3Decoder::SampleAt(first + f, 1)) {
                ADD_FAILURE() << "frame " << first + f << " differs";
                break;
            }
        }
        return count;
    }
};

}  // namespace

TEST_F(Mp3ReaderTest, FramesDecodedBeyondAReadAreCarriedToTheNext) {
    auto reader = Open();
    // Taken after Open, so that seeks made while the table was built do not count.
    int seeksAfterTable = FakeMp3Decoder::seeks;
    EXPECT_EQ(ReadRamp(*reader, 0, 1000), 1000);
    EXPECT_EQ(reader->CarryStart(), 1000);
    // Decoding goes by whole MP3 frames: 1152 decoded less 1000 delivered leaves 152 to carry.
    EXPECT_EQ(reader->CarryCount(), 152);
    int decodes = FakeMp3Decoder::decodes;
    EXPECT_EQ(ReadRamp(*reader, 1000, 100), 100);
    EXPECT_EQ(FakeMp3Decoder::decodes, decodes);  // served from the carry alone
    EXPECT_EQ(reader->CarryCount(), 52);
    for (int first = 1100; first + 1000 <= 100 * 1152; first += 1000) {
        ASSERT_EQ(ReadRamp(*reader, first, 1000), 1000);
    }
    EXPECT_EQ(FakeMp3Decoder::seeks, seeksAfterTable);  // sequential reads never seek
}

TEST_F(Mp3ReaderTest, AReadInsideAnMp3FrameSeeksToItAndDropsTheBytesBefore) {
    auto reader = Open();
    int seeks = FakeMp3Decoder::seeks;
    // 5000 - 4608 = 392 decoded frames have to be dropped before the first one delivered.
    EXPECT_EQ(ReadRamp(*reader, 5000, 700), 700);  // frame 4 starts at 4608
    EXPECT_EQ(FakeMp3Decoder::seeks, seeks + 1);
    EXPECT_EQ(ReadRamp(*reader, 99 * 1152 + 1151, 1), 1);  // the song's last frame
    EXPECT_EQ(ReadRamp(*reader, 300, 3000), 3000);         // back again
}

TEST_F(Mp3ReaderTest, TheTableReplacesTheEstimatedLength) {
    FakeMp3Decoder::next.estimatedLength = 200000;
    // An output rate of 0 opens the song for its information, and no result buffer is made.
    auto info = std::make_unique<MP3FileReader>("song.mp3", 0, 2, 2);
    EXPECT_EQ(info->SrcLength(), 200000);
    EXPECT_EQ(info->ResultBuffer(), nullptr);
    auto deck = Open(22050);
    // Walking the song finds 115200 frames, which replace the estimate, and the output length
    // follows as 57600.
    EXPECT_EQ(deck->SrcLength(), 100 * 1152);
    EXPECT_EQ(deck->OutLength(), 100 * 1152 / 2);
    ASSERT_NE(deck->FrameTable(), nullptr);
    // One entry more than the song's 100 MP3 frames.
    EXPECT_EQ(deck->FrameTable()->Count(), 101);
    // A null target keeps the table with the reader.
    MP3Decoder::FrameHandler* table = nullptr;
    deck->BuildFrameTable(&table);
    EXPECT_EQ(table, nullptr);
    EXPECT_NE(deck->FrameTable(), nullptr);
}

TEST_F(Mp3ReaderTest, AnAbsurdEstimateDeliveredAtAHigherRateReachesAsFarAsAPositionCan) {
    FakeMp3Decoder::next.rate = 8000;
    FakeMp3Decoder::next.estimatedLength = INT_MAX;
    auto reader = Open(44100, false);
    EXPECT_EQ(reader->SrcLength(), INT_MAX);
    // Going from 8000 to 44100 Hz would multiply the length by 5.5125, far beyond an int, so it is
    // held at INT_MAX.
    EXPECT_EQ(reader->OutLength(), INT_MAX);
}

TEST_F(Mp3ReaderTest, AnEstimateLongerThanTheSongEndsInSilence) {
    FakeMp3Decoder::next.mp3Frames = 10;
    FakeMp3Decoder::next.estimatedLength = 20 * 1152;
    // Without a table the estimate of 23040 frames stands, although the song ends at 11520. The
    // second half has to arrive as zeros with full counts, or this loop would not reach its end.
    auto reader = Open(44100, false);
    std::vector<std::int16_t> out(2 * 1001);
    int total = 0;
    for (int first = 0; first < reader->OutLength();) {
        int count = 1000;
        ASSERT_EQ(reader->GetData(first, out.data(), &count), 0);
        for (int f = 0; f < count; ++f) {
            std::int16_t expected =
                first + f < 10 * 1152 ? FakeMp3Decoder::SampleAt(first + f, 0) : 0;
            ASSERT_EQ(out[2 * f], expected) << first + f;
        }
        first += count;
        total += count;
    }
    EXPECT_EQ(total, 20 * 1152);
}

TEST_F(Mp3ReaderTest, AReadFillingTheWorkBufferDecodesItsTailThroughTheCarry) {
    FakeMp3Decoder::next.mp3Frames = 400;
    auto reader = Open();
    EXPECT_EQ(ReadRamp(*reader, 0, FileReader::kMaxReadFrames), FileReader::kMaxReadFrames);
    // Begins exactly where the full-size read ended, so a frame lost or repeated in the carry
    // would break the ramp.
    EXPECT_EQ(ReadRamp(*reader, FileReader::kMaxReadFrames, 5000), 5000);
}

TEST_F(Mp3ReaderTest, FramesFindTheirMp3Frame) {
    // Positions here are in bytes: 1152 frames of 16-bit stereo take 1152 * 4 = 4608.
    MP3Decoder::FrameHandler table;
    // Frame 2 decodes to nothing, so frames 2 and 3 share a position.
    for (auto [frame, position] :
         std::vector<std::pair<int, int>>{{0, 0}, {1, 4608}, {2, 9216}, {3, 9216}, {4, 13824}}) {
        table.Add(frame, position);
    }
    struct Case {
        std::int64_t position;
        int frame;
        std::int64_t offset;
    };
    // Of two entries at one position the later is chosen, the one that really yields data. A
    // position past the last entry belongs to that entry, with the offset left unlimited: 20000 -
    // 13824 = 6176.
    for (Case c : {Case{0, 0, 0}, Case{4607, 0, 4607}, Case{4608, 1, 0}, Case{9216, 3, 0},
                   Case{13823, 3, 4607}, Case{20000, 4, 6176}}) {
        std::int32_t frame = -1;
        std::int64_t offset = -1;
        table.FindByOutPos(c.position, &frame, &offset);
        EXPECT_EQ(frame, c.frame) << c.position;
        EXPECT_EQ(offset, c.offset) << c.position;
    }
}

TEST_F(Mp3ReaderTest, TheTagFieldsAreCopied) {
    FakeMp3Decoder::Song& song = FakeMp3Decoder::next;
    song.tagged = true;
    std::memcpy(song.tag, "TAG", 3);
    // Fills its 30-byte field completely, so there is no terminating zero and the reader has to
    // stop at the field's width.
    std::memcpy(song.tag + 3, "A title exactly thirty chars!!", 30);
    std::memcpy(song.tag + 33, "Caf\xe9 Orchestra", 14);  // Latin-1
    std::memcpy(song.tag + 63, "Caf\xc3\xa9", 5);         // UTF-8
    std::memcpy(song.tag + 93, "1999", 4);
    // The text after the zero byte must not appear in the comment.
    std::memcpy(song.tag + 97, "x\0hidden", 8);
    song.tag[127] = 0xFF;
    auto reader = std::make_unique<MP3FileReader>("song.mp3", 0, 2, 2);
    EXPECT_EQ(reader->hasTag, 1);
    EXPECT_EQ(reader->title, "A title exactly thirty chars!!");
    // The Latin-1 byte is converted to UTF-8, while the album, already valid UTF-8, comes through
    // unchanged.
    EXPECT_EQ(reader->artist, "Caf\xc3\xa9 Orchestra");
    EXPECT_EQ(reader->album, "Caf\xc3\xa9");
    EXPECT_EQ(reader->year, "1999");
    EXPECT_EQ(reader->comment, "x");
    // A genre byte of 0xFF reads as -1.
    EXPECT_EQ(reader->genre, -1);

    // song refers to FakeMp3Decoder::next itself, so the reader opened below sees this change.
    song.tagged = false;
    auto untagged = std::make_unique<MP3FileReader>("song.mp3", 0, 2, 2);
    EXPECT_EQ(untagged->hasTag, 0);
    EXPECT_EQ(untagged->title, "");
}

TEST_F(Mp3ReaderTest, SongsTheDecoderRefusesRaiseAnErrorText) {
    FakeMp3Decoder::next.failOpen = true;
    EXPECT_THROW(MP3FileReader("song.mp3", 44100, 2, 2), ErrorText);

    // Resets the description, so the previous fault does not carry over into this case.
    FakeMp3Decoder::next = {};
    FakeMp3Decoder::next.failAtFrame = 3;
    // Opening succeeds, as the damage lies at frame 3 and is met when the table walks the song.
    MP3FileReader damaged("song.mp3", 44100, 2, 2);
    try {
        damaged.BuildFrameTable(nullptr);
        ADD_FAILURE() << "the damaged song was walked";
    } catch (const ErrorText& error) {
        EXPECT_EQ(error.Text(), "Read internal failed : damaged frame 3\n");
    }

    FakeMp3Decoder::next = {};
    FakeMp3Decoder::next.rate = 96000;
    try {
        MP3FileReader fast("fast.mp3", 0, 2, 2);
        ADD_FAILURE() << "96000 Hz was accepted";
    } catch (const ErrorText& error) {
        EXPECT_NE(error.Text().find("fast.mp3"), std::string::npos);
        EXPECT_NE(error.Text().find("96000 Hz"), std::string::npos);
    }

    FakeMp3Decoder::next = {};
    FakeMp3Decoder::next.mp3Frames = 0;
    FakeMp3Decoder::next.estimatedLength = 1000;
    // The estimate of 1000 frames lets the constructor pass. The walk then finds no frames and
    // throws.
    MP3FileReader empty("empty.mp3", 44100, 2, 2);
    EXPECT_THROW(empty.BuildFrameTable(nullptr), ErrorText);
}

TEST_F(Mp3ReaderTest, AJumpWithoutATableIsFatal) {
    auto reader = Open(44100, false);
    // Reading from the start in sequence works without a table.
    EXPECT_EQ(ReadRamp(*reader, 0, 1000), 1000);
    int count = 100;
    // The carry continues at 1000, so position 50000 calls for a seek, which fails without a table
    // and ends the process.
    EXPECT_EXIT(reader->Read(50000, &count), testing::ExitedWithCode(255),
                "because FileReader::Read \\(1\\) returned error -1");
}
