// Decks made from song files: the reader by the file name, and songs that can no
// longer be opened when their deck is made.

#include <gtest/gtest.h>

#include <memory>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "platform/sound/WaveOut.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "sources/MP3FileReader.h"
#include "sources/OpenSongReader.h"
#include "support/AudioFixtures.h"
#include "support/FakePlayerHost.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

class AddDeckFromFile : public testing::Test {
  protected:
    void SetUp() override { SelectWaveOutDevice(WaveOutDeviceKind::Manual); }
    void TearDown() override { SelectWaveOutDevice(WaveOutDeviceKind::Sdl); }

    TempDir dir;
    FakePlayerHost host;
    AudioPlayer player{&host, 44100, 2, 2};
};

}  // namespace

TEST_F(AddDeckFromFile, ASongThatCannotBeOpenedIsAnErrorForTheCallerAndNoDeck) {
    const std::string missing = dir.File("gone.wav");
    const std::string damaged = fixtures::WriteGarbage(dir.File("damaged.wav"), 3000, 7);
    for (const std::string& path : {missing, damaged}) {
        EXPECT_THROW(player.AddDeck(nullptr, path), ErrorText) << path;
        EXPECT_EQ(player.DeckCount(), 0);
        // The output started for this deck stops again.
        EXPECT_FALSE(player.IsPlaying());
    }

    // The player goes on: the next song plays.
    const fixtures::Pcm tone = fixtures::Tone(440, 0.5);
    PartnerFileReader* deck = player.AddDeck(nullptr, fixtures::WriteWav(dir.File("ok.wav"), tone));
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->Length(), tone.Frames());
    EXPECT_TRUE(player.IsPlaying());

    // With a deck playing, a failed one leaves the output running.
    EXPECT_THROW(player.AddDeck(nullptr, missing), ErrorText);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.DeckCount(), 1);
}

TEST_F(AddDeckFromFile, Mp3SongsGetTheirExactLength) {
    if (!fixtures::LameAvailable() || !MP3FileReader::LoadDecoderLibrary()) {
        GTEST_SKIP() << "no MP3 encoder or decoder library";
    }
    const fixtures::Pcm tone = fixtures::Tone(440, 1.0);
    const std::string path = fixtures::WriteMp3(dir.File("song.MP3"), tone);
    // Opened to be read, an MP3 song has its position table at once.
    auto reader = OpenSongReader(path, {44100, 2, 2});
    auto* mp3 = dynamic_cast<MP3FileReader*>(reader.get());
    ASSERT_NE(mp3, nullptr);
    EXPECT_NE(mp3->FrameTable(), nullptr);
    // The deck gives its entry that exact length.
    Options options;
    SongEntry entry(nullptr, path, options);
    entry.songLength = 0;
    entry.deck = player.AddDeck(&entry, path);
    EXPECT_EQ(entry.songLength, static_cast<int>(reader->SrcLength() * 1000.0 / reader->SrcRate()));
    EXPECT_GE(entry.songLength, 1000);
    player.RemoveDeck(entry.deck);

    const std::string broken = fixtures::WriteGarbage(dir.File("broken.mp3"), 4000, 3);
    EXPECT_THROW(player.AddDeck(nullptr, broken), ErrorText);
    EXPECT_EQ(player.DeckCount(), 0);
}

TEST_F(AddDeckFromFile, WithoutSoundTheDeckIsMadeAfterOneWarning) {
    SetWaveOutFileDevice((dir.File("missing") + "/out.wav").c_str(), false, nullptr, nullptr);
    SelectWaveOutDevice(WaveOutDeviceKind::File);
    const std::string path = fixtures::WriteWav(dir.File("ok.wav"), fixtures::Tone(440, 0.5));
    EXPECT_NE(player.AddDeck(nullptr, path), nullptr);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(host.Warnings().size(), 1u);
}
