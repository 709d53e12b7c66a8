/*
 * Checks how a song's path and the wanted format decide which reader OpenSongReader returns and
 * how far it is prepared. The path's ending picks the MP3 or the WAV reader, and a full format
 * yields one ready for GetData. A default SongFormat yields a reader for information only, without
 * work buffers or a position table. Songs that cannot be opened raise ErrorText.
 */
#include "sources/OpenSongReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/ErrorText.h"
#include "sources/FileReader.h"
#include "sources/MP3FileReader.h"
#include "sources/WavFileReader.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

TEST(OpenSongReader, OnlyPathsEndingInMp3OpenWithTheMp3Reader) {
    struct Case {
        const char* path;
        bool mp3;
    };
    // Case does not matter, but the extension must be the very last characters and have a name in
    // front of it: a trailing space or a bare .mp3 is refused.
    for (Case c : {Case{"/music/SONG.MP3", true}, Case{"song.Mp3", true}, Case{"a.mp3", true},
                   Case{"song.mp3.wav", false}, Case{".mp3", false}, Case{"mp3", false},
                   Case{"song.mp3 ", false}, Case{"song.wav", false}, Case{"", false}}) {
        EXPECT_EQ(IsMp3Path(c.path), c.mp3) << '"' << c.path << '"';
    }
}

namespace {

class OpenSongReaderFile : public testing::Test {
  protected:
    TempDir dir;
};

}  // namespace

TEST_F(OpenSongReaderFile, AnyOtherSongIsReadInTheFormatAskedFor) {
    const std::string path = fixtures::WriteWav(
        dir.File("tone.wav"), fixtures::Tone(440, 1.0, 0.5, 22050, 1), fixtures::WavSample::UInt8);
    // The source differs from the requested format in rate, channels and sample size, so the Src
    // and Out values below cannot be mixed up unnoticed.
    const auto reader = OpenSongReader(path, {44100, 2, 2});
    EXPECT_NE(dynamic_cast<WavFileReader*>(reader.get()), nullptr);
    EXPECT_EQ(reader->SrcRate(), 22050);
    EXPECT_EQ(reader->SrcChannels(), 1);
    EXPECT_EQ(reader->SrcBytesPerSample(), 1);
    EXPECT_EQ(reader->OutRate(), 44100);
    EXPECT_EQ(reader->OutChannels(), 2);
    EXPECT_EQ(reader->OutLength(), 44100);
    // Holds 101 frames for a request of 100, since the conversion from 22050 to 44100 may deliver
    // one extra; hence the count is checked as at least 100.
    std::vector<std::int16_t> frames(2 * 101);
    int count = 100;
    EXPECT_EQ(reader->GetData(0, frames.data(), &count), 0);
    EXPECT_GE(count, 100);
    // Preset so that a reader without a tag can be seen to leave the caller's title alone.
    std::string title = "kept";
    std::string artist = "kept";
    EXPECT_FALSE(reader->TagTitle(title, artist));
    EXPECT_EQ(title, "kept");

    // Information only: the length, no work buffers.
    const auto info = OpenSongReader(path, SongFormat{});
    EXPECT_EQ(info->SrcLength(), 22050);
    EXPECT_EQ(info->ResultBuffer(), nullptr);

    EXPECT_THROW(OpenSongReader(dir.File("missing.wav"), {44100, 2, 2}), ErrorText);
    EXPECT_THROW(
        OpenSongReader(fixtures::WriteGarbage(dir.File("garbage.wav"), 3000, 5), {44100, 2, 2}),
        ErrorText);
}

TEST_F(OpenSongReaderFile, AnMp3SongToBeReadHasItsPositionTableAndItsTag) {
    // The encoder is needed to make the song and the decoder library to open it.
    if (!fixtures::LameAvailable() || !MP3FileReader::LoadDecoderLibrary()) {
        GTEST_SKIP() << "no MP3 encoder or decoder library";
    }
    fixtures::Mp3Options tagged;
    tagged.tag = true;
    tagged.tagFields.title = "Night Drive";
    tagged.tagFields.artist = "The Decks";
    const std::string path =
        fixtures::WriteMp3(dir.File("song.Mp3"), fixtures::Tone(440, 1.0), tagged);
    const auto reader = OpenSongReader(path, {44100, 2, 2});
    auto* mp3 = dynamic_cast<MP3FileReader*>(reader.get());
    ASSERT_NE(mp3, nullptr);
    // The test never calls BuildFrameTable, so a table here shows that OpenSongReader built it.
    EXPECT_NE(mp3->FrameTable(), nullptr);
    std::string title;
    std::string artist;
    EXPECT_TRUE(reader->TagTitle(title, artist));
    EXPECT_EQ(title, "Night Drive");
    EXPECT_EQ(artist, "The Decks");

    // Opened for its length and tag only, it walks nothing.
    const auto info = OpenSongReader(path, SongFormat{});
    auto* infoMp3 = dynamic_cast<MP3FileReader*>(info.get());
    ASSERT_NE(infoMp3, nullptr);
    EXPECT_EQ(infoMp3->FrameTable(), nullptr);
    EXPECT_TRUE(info->TagTitle(title, artist));
}
