/*
 * Checks a playlist song on its own, apart from a list and its analysis worker: what it takes from
 * its file and the options when it is made, how it keeps its times inside the song, and how it
 * handles beats, status texts and its deck. Most tests get a song from the fixture, which writes a
 * short tone to a temporary directory and opens it. Tests of pure arithmetic then overwrite the
 * public fields, so the length a case uses need not match the file on disk. The fixture's options
 * are the ones the song is made with, so a test that wants other defaults has to set them before
 * making it.
 */
#include "playlist/SongEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/Options.h"
#include "shell/globals.h"
#include "sources/MP3FileReader.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

class SongEntryTest : public testing::Test {
  protected:
    // A WAV song of the given length in milliseconds.
    std::unique_ptr<SongEntry> Entry(int milliseconds, const std::string& name = "song.wav") {
        // Dividing by 1000.0 keeps the fraction: 300 ms becomes 0.3 s, where an integer division
        // would give 0 and an empty tone.
        std::string path = fixtures::WriteWav(
            dir.File(name), fixtures::Tone(440.0, milliseconds / 1000.0, 0.5, 22050, 1));
        // The null first argument stands where a song in a titles list gets that list.
        return std::make_unique<SongEntry>(nullptr, path, options);
    }
    TempDir dir;
    // Each test gets a fresh fixture, so the changes one test makes here do not reach the next.
    Options options;
};

}  // namespace

TEST_F(SongEntryTest, CreationMeasuresTheSongAndCopiesTheSongDefaults) {
    // The values must fit the 12 s song made below, or they would be adjusted: from 1000 to 12000
    // - 2000 = 10000 there are 9000 ms to play, enough for a mix of 8000.
    options.defaultMixingLen = 8000;
    options.defaultFadingLen = 3000;
    options.defaultPitchingLen = 9000;
    options.defaultStartAt = 1000;
    options.defaultStopAt = -2000;
    options.useFadeIn = 0;
    options.useFadeOut = 1;
    options.useTempolink = 0;
    options.useFadingDetection = 1;
    options.splitPitching = 1;
    // Long enough for the defaults to lie inside it.
    auto entry = Entry(12000, "My Song.wav");
    EXPECT_EQ(entry->filename, dir.File("My Song.wav"));
    EXPECT_EQ(entry->title, "My Song.wav");
    EXPECT_EQ(entry->artist, "");
    EXPECT_EQ(entry->songLength, 12000);
    EXPECT_EQ(entry->mixingLen, 8000);
    EXPECT_EQ(entry->fadingInLen, 3000);
    EXPECT_EQ(entry->fadingOutLen, 3000);
    EXPECT_EQ(entry->pitchingLen, 9000);
    EXPECT_EQ(entry->startAt, 1000);
    EXPECT_EQ(entry->stopAt, -2000);
    EXPECT_EQ(entry->useFadeIn, 0);
    EXPECT_EQ(entry->useFadeOut, 1);
    EXPECT_EQ(entry->useTempolink, 0);
    EXPECT_EQ(entry->useFadeDetect, 1);
    EXPECT_EQ(entry->splitPitching, 1);
    EXPECT_EQ(entry->tempolinkStatus, SongEntry::StatusNone);
    EXPECT_EQ(entry->deck, nullptr);
    // Later changes of the options do not reach the entry.
    options.defaultMixingLen = 1;
    EXPECT_EQ(entry->mixingLen, 8000);
}

TEST_F(SongEntryTest, Mp3TitlesComeFromTheTagOrTheFileName) {
    if (!fixtures::LameAvailable()) GTEST_SKIP() << "lame is not installed";
    auto pcm = fixtures::Tone(440.0, 1.0, 0.5, 44100, 2);
    fixtures::Mp3Options tagged;
    tagged.tag = true;
    tagged.tagFields.title = "Blue Hour";
    tagged.tagFields.artist = "Somebody";
    fixtures::Mp3Options blank = tagged;
    blank.tagFields.title = "";
    SongEntry withTag(nullptr, fixtures::WriteMp3(dir.File("a.mp3"), pcm, tagged), options);
    EXPECT_EQ(withTag.title, "Blue Hour");
    EXPECT_EQ(withTag.artist, "Somebody");
    // MP3 audio is stored in whole frames of 1152 samples, about 26 ms at 44100 Hz, and encoders
    // add padding, so the length is not exactly 1000.
    EXPECT_NEAR(withTag.songLength, 1000, 60);
    SongEntry blankTitle(nullptr, fixtures::WriteMp3(dir.File("b.MP3"), pcm, blank), options);
    EXPECT_EQ(blankTitle.title, "");
    SongEntry untagged(nullptr, fixtures::WriteMp3(dir.File("c.mp3"), pcm), options);
    EXPECT_EQ(untagged.title, "c.mp3");
}

TEST_F(SongEntryTest, ASongThatCannotBeOpenedRaisesTheReadersError) {
    // One name for each file type, since the extension leads to a different reader.
    for (const char* name : {"missing.wav", "missing.mp3"}) {
        EXPECT_THROW(SongEntry(nullptr, dir.File(name), options), ErrorText) << name;
    }
    std::string fast =
        fixtures::WriteWav(dir.File("fast.wav"), fixtures::Tone(440, 0.1, 0.5, 96000));
    // A plain try block instead of EXPECT_THROW, because the message is checked too: it has to
    // name the rejected rate.
    try {
        SongEntry entry(nullptr, fast, options);
        ADD_FAILURE() << "a 96000 Hz song was accepted";
    } catch (const ErrorText& error) {
        EXPECT_NE(error.Text().find("96000"), std::string::npos) << error.Text();
    }
}

TEST_F(SongEntryTest, EffectiveEnd) {
    auto entry = Entry(100);
    entry->songLength = 60000;
    struct Case {
        int stopAt, end;
    };
    // A negative stop counts back from the end: 60000 - 5000 = 55000, and -60000 just reaches 0.
    // One that would land before the start (-70000), a stop of 0 and one past the end all mean the
    // full length.
    for (Case c : {Case{-5000, 55000}, Case{-60000, 0}, Case{-70000, 60000}, Case{0, 60000},
                   Case{70000, 60000}, Case{30000, 30000}, Case{60000, 60000}}) {
        entry->stopAt = c.stopAt;
        EXPECT_EQ(entry->EffectiveEnd(), c.end) << c.stopAt;
    }
}

TEST_F(SongEntryTest, NormaliseTimesBringsTheTimesIntoRange) {
    struct Case {
        int songLength, startAt, stopAt, mixingLen, fadingInLen, fadingOutLen;
        // An overlong fade follows the same rule as the mix. With a mix of 8000, a fade-in of 9000
        // falls back to the default 5000; with a mix of 4000 that default is too long as well, so
        // it becomes 4000. Fades that fit, such as 6000 and 3000 there, stay.
        int wantStart, wantStop, wantMixing, wantFadeIn, wantFadeOut;
    };
    // Defaults: mixing 12000, fading 5000.
    for (Case c : {
             // A negative stop beyond the start of a short song becomes its length.
             Case{3000, 0, -5000, 1000, 500, 500, 0, 3000, 1000, 500, 500},
             // On a long song it stays, ending 5 s before the end.
             Case{60000, 5000, -5000, 12000, 5000, 5000, 5000, -5000, 12000, 5000, 5000},
             // A start beyond the song goes back to 0.
             Case{60000, 70000, -5000, 12000, 5000, 5000, 0, -5000, 12000, 5000, 5000},
             // An end before the start plays the whole song.
             Case{60000, 40000, 30000, 12000, 5000, 5000, 0, 60000, 12000, 5000, 5000},
             // A mix longer than the playable part: the default, if it fits.
             Case{60000, 0, 20000, 30000, 5000, 5000, 0, 20000, 12000, 5000, 5000},
             // ... else the playable part; the fades follow the mix.
             Case{60000, 0, 8000, 30000, 9000, 6000, 0, 8000, 8000, 5000, 6000},
             Case{60000, 0, 4000, 30000, 9000, 3000, 0, 4000, 4000, 4000, 3000},
         }) {
        auto entry = Entry(100);
        // All six inputs are replaced before the call, so nothing that was set for the 100 ms file
        // remains.
        entry->songLength = c.songLength;
        entry->startAt = c.startAt;
        entry->stopAt = c.stopAt;
        entry->mixingLen = c.mixingLen;
        entry->fadingInLen = c.fadingInLen;
        entry->fadingOutLen = c.fadingOutLen;
        entry->NormaliseTimes(options);
        SCOPED_TRACE(testing::Message() << c.songLength << " " << c.startAt << " " << c.stopAt);
        EXPECT_EQ(entry->startAt, c.wantStart);
        EXPECT_EQ(entry->stopAt, c.wantStop);
        EXPECT_EQ(entry->mixingLen, c.wantMixing);
        EXPECT_EQ(entry->fadingInLen, c.wantFadeIn);
        EXPECT_EQ(entry->fadingOutLen, c.wantFadeOut);
    }
}

// With the default start (5 s) and stop (5 s before the end) points, a short
// song would be started at or past its end; it is brought inside when made.
TEST_F(SongEntryTest, AShortSongGetsTimesInsideItWhenItIsMade) {
    struct Case {
        int milliseconds, start, end;  // -1: the song's length
    };
    // Up to 10 s the stop point comes before the start point: the whole song
    // plays. Beyond, the default points stand.
    for (const Case c : {Case{3, 0, -1}, Case{300, 0, -1}, Case{1000, 0, -1}, Case{5000, 0, -1},
                         Case{9000, 0, -1}, Case{12000, 5000, 7000}}) {
        auto entry = Entry(c.milliseconds);
        SCOPED_TRACE(c.milliseconds);
        const int length = entry->songLength;
        // At 22050 Hz a length need not be a whole number of samples (3 ms is 66.15), hence the
        // tolerance, and hence the measured length as the expected end of the -1 rows.
        EXPECT_NEAR(length, c.milliseconds, 1);
        EXPECT_EQ(entry->startAt, c.start);
        EXPECT_EQ(entry->EffectiveEnd(), c.end < 0 ? length : c.end);
        // For the 12 s song this is min(12000, 7000 - 5000) = 2000.
        EXPECT_EQ(entry->mixingLen, std::min(12000, entry->EffectiveEnd() - entry->startAt));
        EXPECT_LE(entry->fadingInLen, entry->mixingLen);
        EXPECT_LE(entry->fadingOutLen, entry->mixingLen);
    }
}

TEST_F(SongEntryTest, BeatsStaySortedAndTheNearestIsFound) {
    auto entry = Entry(100);
    // Without beats there is no nearest one, and -1 says so.
    EXPECT_EQ(entry->NearestBeat(500), -1);
    // Out of order on purpose, with 1000 twice: a duplicate is kept, not merged.
    for (int beat : {1000, 500, 1500, 1000, 0, 2000}) entry->InsertBeat(beat);
    EXPECT_EQ(entry->beats, (std::vector<int>{0, 500, 1000, 1000, 1500, 2000}));
    struct Case {
        int time, beat;
    };
    // A tie goes to the later beat: 250 lies midway between 0 and 500 and gives 500, while 249
    // gives 0. Times outside the beats give the first or the last one.
    for (Case c : {Case{-100, 0}, Case{0, 0}, Case{249, 0}, Case{250, 500}, Case{1250, 1500},
                   Case{1249, 1000}, Case{1000, 1000}, Case{2000, 2000}, Case{9000, 2000}}) {
        EXPECT_EQ(entry->NearestBeat(c.time), c.beat) << c.time;
    }
}

TEST_F(SongEntryTest, StatusTexts) {
    auto entry = Entry(100);
    struct Case {
        int status;
        const char* column;
        const char* properties;
    };
    // Set for every row, though only status 3 shows it: the tempo is cut, not rounded, and padded
    // to three digits, so 95.7 reads 095.
    entry->bpm = 95.7;
    for (Case c :
         {Case{0, "???", "NO STATUS (YET)"}, Case{1, "...", "BEEING TEMPOLINKED"},
          Case{2, "---", "NOT USING TEMPOLINK"}, Case{3, "095", "STATUS OK"},
          Case{4, "BAD", "STATUS FAILED"}, Case{5, "???", "TEMPOLINK NOT ALLOWED (YET)"}}) {
        entry->tempolinkStatus = c.status;
        EXPECT_EQ(entry->BpmText(), c.column);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(SongEntry::StatusText(c.status), c.properties);
    }
    entry->bpm = 128.9;
    entry->tempolinkStatus = SongEntry::StatusOk;
    EXPECT_EQ(entry->BpmText(), "128");
}

namespace {
// Global because the plain function below has no object to keep its record in; a test clears it
// before use.
std::vector<PartnerFileReader*> removedDecks;
void RecordRemoval(PartnerFileReader* deck) {
    removedDecks.push_back(deck);
}
}  // namespace

TEST_F(SongEntryTest, DestroyingAnEntryRemovesItsDeck) {
    // Not a real object: the address is only stored and compared here, never dereferenced.
    auto* fakeDeck = reinterpret_cast<PartnerFileReader*>(0x1234);
    SongEntry::deckRemover = &RecordRemoval;
    removedDecks.clear();
    // An entry that never had a deck must not call the remover.
    Entry(100).reset();
    EXPECT_TRUE(removedDecks.empty());
    auto entry = Entry(100);
    entry->deck = fakeDeck;
    entry.reset();
    EXPECT_EQ(removedDecks, std::vector<PartnerFileReader*>{fakeDeck});
    // The hook is static and outlives this test, so it is taken out again. The checks above are
    // EXPECTs, which do not leave the test on failure, so this line is still reached.
    SongEntry::deckRemover = nullptr;
}
