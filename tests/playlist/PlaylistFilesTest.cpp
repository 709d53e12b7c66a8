/*
 * Builds small playlists as text in a temporary folder, opens them into a TitlesList and checks
 * which songs arrive, with which settings and with what warning. Most tests share a fixture that
 * supplies the folder, four short silent songs, the options and one window on which the lists are
 * built. Text goes in through OpenPath or ReadM3v and comes back out through WriteM3v, whose
 * result is compared byte by byte or read into a second list. Failures travel as thrown ErrorText,
 * which may arrive after part of the songs have been added, so list and warning are checked
 * together. The last test needs no list: it feeds single blocks straight to the parser and the
 * formatter.
 */
#include "playlist/PlaylistFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "shell/ErrorText.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/ListWindow.h"
#include "support/TempDir.h"

namespace {

// Binary mode keeps CR LF pairs as they are on disk, which the line-ending counts rely on. A file
// that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PlaylistFilesTest : public testing::Test {
  protected:
    // The body runs after the members are built, so the folder already exists here. One second of
    // silence is enough, because the tests look at names and settings, not at sound.
    PlaylistFilesTest() {
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            fixtures::WriteWav(dir.File(name), fixtures::Silence(1.0, 22050, 1));
        }
        // Serves twice: it holds a song reached by a relative path, and the gaps.m3u case lists
        // the folder itself as if it were a song.
        std::filesystem::create_directory(dir.File("sub"));
        fixtures::WriteWav(dir.File("sub/d.wav"), fixtures::Silence(1.0, 22050, 1));
    }

    // A list whose songs are not analysed, so their settings stay as read.
    std::unique_ptr<TitlesList> NewList() {
        // The window is made at the first call and then shared by the later lists of the same
        // test. The instance handle is set before the window is constructed.
        if (window == nullptr) {
            programInstance = platform::GetModuleHandle(nullptr);
            window = std::make_unique<testing_support::ListWindow>();
        }
        auto list = std::make_unique<TitlesList>(window.get(), 0, 0, 380, 260, options, nullptr);
        list->StopTempolinking();
        return list;
    }
    // Names come in row order, so comparing the result also catches songs that are swapped,
    // doubled or missing.
    static std::vector<std::string> Names(const TitlesList& list) {
        std::vector<std::string> names;
        for (int row = 0; row < list.Count(); ++row) names.push_back(list.EntryAt(row)->filename);
        return names;
    }
    // Opens the path; the warning it raised, or empty.
    static std::string Open(TitlesList& list, const std::string& path) {
        // Only ErrorText counts as a warning; another exception leaves this function and fails the
        // test. The list keeps what was added before the throw, so the caller can still inspect
        // it.
        try {
            OpenPath(list, path);
        } catch (const ErrorText& error) {
            return error.Text();
        }
        return "";
    }

    testing_support::HeadlessDriver driver;
    std::unique_ptr<testing_support::ListWindow> window;
    TempDir dir;
    Options options;
};

// Every row of the table names the file it writes and what the list and the
// warning must then hold; "DIR/" stands for the test's folder.
struct Case {
    const char* name;
    const char* file;
    // Empty means that no file is written: the path is then opened as it stands, be it absent, a
    // folder or one of the fixture's songs.
    std::string text;
    std::vector<std::string> songs;
    std::vector<std::string> warningHolds;  // empty: no warning at all
};

// The search starts again from the front after each replacement, so the folder's own path must not
// contain "DIR/", or the loop would not end.
std::string Expand(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;) {
        text.replace(at, 4, folder + "/");
    }
    return text;
}

TEST_F(PlaylistFilesTest, PlaylistTextsGiveTheirSongsAndOneWarning) {
    // Completes a block once a filename line, and perhaps some settings, stand before it. Its
    // endSong line is what separates one song from the next.
    const std::string block = "mixingLen=1000\nendSong=yes\n\n";
    // Two kinds of trouble are told apart. A song that cannot be opened is skipped and the reading
    // goes on, so gap.M3V still yields c.wav. A format error drops its own block and those after
    // it: dup.m3v keeps a.wav but gets neither b.wav nor c.wav. Both kinds can share one warning,
    // as in bad.m3v.
    const std::vector<Case> cases = {
        {"extended m3u: directives, blank lines, CR LF, absolute and relative",
         "set.m3u",
         "#EXTM3U\r\n#EXTINF:1,A\r\na.wav\r\n\r\n   \r\nDIR/b.wav\r\nsub/d.wav\r\n",
         {"DIR/a.wav", "DIR/b.wav", "DIR/sub/d.wav"},
         {}},
        {"m3u8 with a byte order mark, the ending in capitals",
         "SET.M3U8",
         "\xEF\xBB\xBF#EXTM3U\nc.wav\na.wav",
         {"DIR/c.wav", "DIR/a.wav"},
         {}},
        {"a missing song and a folder in the middle do not end the reading",
         "gaps.m3u",
         "a.wav\nmissing.wav\nsub\nb.wav\n",
         {"DIR/a.wav", "DIR/b.wav"},
         {"2 songs of the playlist could not be opened and were left out",
          "DIR/missing.wav: ", "DIR/sub: "}},
        {"m3v with LF: settings as written, missing keys 0",
         "set.m3v",
         "filename=DIR/a.wav\nmixingLen=3000\nstopAt=-2000\nallowMusicMatch=1\nendSong=yes\n\n"
         "filename=DIR/b.wav\nendSong=yes\n",
         {"DIR/a.wav", "DIR/b.wav"},
         {}},
        {"m3v with CR LF and a missing song in the middle",
         "gap.M3V",
         "filename=DIR/a.wav\r\nendSong=yes\r\n\r\nfilename=DIR/gone.wav\r\nendSong=yes\r\n\r\n"
         "filename=DIR/c.wav\r\nendSong=yes\r\n\r\n",
         {"DIR/a.wav", "DIR/c.wav"},
         {"1 song of the playlist could not be opened and was left out", "DIR/gone.wav: "}},
        {"a duplicate key ends the reading at its block",
         "dup.m3v",
         "filename=DIR/a.wav\n" + block + "filename=DIR/b.wav\nmixingLen=1\nmixingLen=2\n" + block +
             "filename=DIR/c.wav\n" + block,
         {"DIR/a.wav"},
         {"In m3v file, format error on line mixingLen=2\n"}},
        {"a damaged block: unknown key, and a missing song before it still named",
         "bad.m3v",
         "filename=DIR/none.wav\n" + block + "filename=DIR/a.wav\nuseHalfDouble=1\n" + block,
         {},
         {"In m3v file, format error on line useHalfDouble=1\n", "DIR/none.wav: "}},
        {"a number that cannot be read",
         "nan.m3v",
         "filename=DIR/a.wav\nstartAt=x\n" + block,
         {},
         {"In m3v file, format error on line startAt=x\n"}},
        {"a missing m3u says nothing", "nowhere.m3u", "", {}, {}},
        {"a missing m3v is a warning", "nowhere.m3v", "", {}, {"nowhere.m3v : fopen error"}},
        {"a folder named like a playlist is a warning", "folder.m3v", "", {}, {"folder.m3v"}},
        {"a song path is added as a song", "a.wav", "", {"DIR/a.wav"}, {}},
    };
    std::filesystem::create_directory(dir.File("folder.m3v"));
    const std::string folder = dir.Path().string();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = dir.File(test.file);
        if (!test.text.empty()) dir.Write(test.file, Expand(test.text, folder));
        // A fresh list for each case, since songs left from the case before would be counted in
        // the comparison.
        auto list = NewList();
        const std::string warning = Open(*list, path);
        std::vector<std::string> songs;
        for (const std::string& song : test.songs) songs.push_back(Expand(song, folder));
        EXPECT_EQ(Names(*list), songs);
        // Without expected parts the loop below checks nothing, so silence has to be tested on its
        // own.
        if (test.warningHolds.empty()) {
            EXPECT_EQ(warning, "");
        }
        for (const std::string& part : test.warningHolds) {
            EXPECT_NE(warning.find(Expand(part, folder)), std::string::npos) << warning;
        }
    }
}

TEST_F(PlaylistFilesTest, M3vSettingsAreReadAsWrittenAndMissingOnesAreZero) {
    const std::string path = dir.Write(
        "s.m3v", "filename=" + dir.File("a.wav") +
                     "\r\nmixingLen=3000\r\nfadingInLen=100\r\nfadingOutLen=200\r\n"
                     "pitchingLen=400\r\nuseFadeIn=1\r\nuseFadeOut=1\r\nstartAt=50\r\n"
                     "stopAt=-300\r\nuseFadeDetect=1\r\nuseTempolink=1\r\nsplitPitching=1\r\n"
                     "endSong=yes\r\n\r\nfilename=" +
                     dir.File("b.wav") + "\nendSong=yes\n");
    auto list = NewList();
    ReadM3v(*list, path);
    ASSERT_EQ(list->Count(), 2);
    // Refers to an entry inside `list`, so that list has to live until the last check; the loop
    // below fills separate lists.
    const SongEntry& first = *list->EntryAt(0);
    // The array follows the order of the keys in the text above: the four lengths, the two fade
    // switches, startAt, stopAt, then the last three switches.
    EXPECT_EQ(SongBlockOf(first).settings,
              (std::array<int, kSongBlockSettings>{3000, 100, 200, 400, 1, 1, 50, -300, 1, 1, 1}));
    // The defaults a new entry starts from are not kept.
    EXPECT_EQ(SongBlockOf(*list->EntryAt(1)).settings, (std::array<int, kSongBlockSettings>{}));
    // Settings the block has no key for (an older reader stops at an unknown
    // key) come from the options' defaults.
    for (const int on : {0, 1}) {
        // The two options get opposite values and both passes are run, so a reader that mixed them
        // up or used a constant would fail at least once.
        options.useLoudness = on;
        options.useHalfDouble = 1 - on;
        auto again = NewList();
        ReadM3v(*again, path);
        ASSERT_EQ(again->Count(), 2);
        EXPECT_EQ(again->EntryAt(0)->useLoudness, on);
        EXPECT_EQ(again->EntryAt(1)->useHalfDouble, 1 - on);
    }
    // A start point other than the default is the song's own: where the music
    // starts never replaces it.
    EXPECT_EQ(first.startAtSet, 1);
}

// The block has no key for startAtSet, so the flag has to follow from the value: a startAt equal
// to the default reads back as 0, even though the file spells it out.
TEST_F(PlaylistFilesTest, AStartPointThatIsTheDefaultStaysTheDefault) {
    const std::string path =
        dir.Write("s.m3v", "filename=" + dir.File("a.wav") + "\r\nstartAt=" +
                               std::to_string(options.defaultStartAt) + "\r\nendSong=yes\r\n");
    auto list = NewList();
    ReadM3v(*list, path);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->EntryAt(0)->startAt, options.defaultStartAt);
    EXPECT_EQ(list->EntryAt(0)->startAtSet, 0);
}

TEST_F(PlaylistFilesTest, WriteThenReadGivesTheSameSongsAndSettings) {
    auto list = NewList();
    int value = 7;
    for (const char* name : {"a.wav", "b.wav", "sub/d.wav"}) {
        auto entry = std::make_unique<SongEntry>(list.get(), dir.File(name), options);
        // Reference wrappers let the loop write into the entry's own fields; a plain list of ints
        // would only change copies.
        for (std::reference_wrapper<int> setting :
             {std::ref(entry->mixingLen), std::ref(entry->fadingInLen),
              std::ref(entry->fadingOutLen), std::ref(entry->pitchingLen),
              std::ref(entry->startAt)}) {
            // The numbers run on, so no two timings are alike and swapped fields would show. The
            // first song gets 7 to 11 and a stopAt of -12, the second starts at 13. Six numbers go
            // to each song, so `value` is odd (13, 19, 25) when the switches below are set.
            setting.get() = value++;
        }
        entry->stopAt = -value++;
        entry->useFadeIn = value % 2;
        entry->useFadeOut = 1 - value % 2;
        entry->useTempolink = 1;
        entry->useFadeDetect = 0;
        entry->splitPitching = value % 2;
        list->AddEntry(std::move(entry));
    }
    const std::string path = dir.File("round.m3v");
    WriteM3v(*list, path);

    const std::string text = Slurp(path);
    EXPECT_EQ(text.substr(0, text.find("\r\n") + 2), "filename=" + dir.File("a.wav") + "\r\n");
    std::size_t lf = 0, crlf = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lf;
            if (i > 0 && text[i - 1] == '\r') ++crlf;
        }
    }
    EXPECT_EQ(lf, crlf) << "every line ends in CR LF";
    // Fourteen lines for each of three songs: the filename, eleven settings, endSong and the blank
    // line that follows.
    EXPECT_EQ(lf, 3u * 14u);
    EXPECT_EQ(text.find("useLoudness"), std::string::npos);
    // The save goes to a ".new" file beside the playlist, which is then renamed; after a success
    // nothing of it may remain.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));

    auto reread = NewList();
    ReadM3v(*reread, path);
    // Has to stop the test on a mismatch, because the loop below uses the rows of one list to
    // index the other.
    ASSERT_EQ(Names(*reread), Names(*list));
    for (int row = 0; row < list->Count(); ++row) {
        EXPECT_EQ(SongBlockOf(*reread->EntryAt(row)).settings,
                  SongBlockOf(*list->EntryAt(row)).settings);
    }
}

TEST_F(PlaylistFilesTest, AFailedSaveLeavesThePreviousPlaylist) {
    auto list = NewList();
    list->AddFile(dir.File("a.wav"));
    const std::string before = "filename=old.wav\nendSong=yes\n";

    // On POSIX a rename needs write permission on the folder, not on the file it replaces. Mode
    // 0444 alone would therefore not protect the playlist; the save itself has to notice it and
    // refuse.
    const std::string readOnly = dir.Write("kept.m3v", before);
    ::chmod(readOnly.c_str(), 0444);
    try {
        WriteM3v(*list, readOnly);
        ADD_FAILURE() << "a read-only playlist was replaced";
    } catch (const ErrorText& error) {
        EXPECT_NE(error.Text().find("read-only"), std::string::npos) << error.Text();
    }
    EXPECT_EQ(Slurp(readOnly), before);

    // A folder in the way: the rename fails and the new file goes.
    const std::string folder = dir.File("folder.m3v");
    std::filesystem::create_directory(folder);
    EXPECT_THROW(WriteM3v(*list, folder), ErrorText);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder + ".new"));

    // Here the parent folder is missing, so the new file cannot even be created.
    EXPECT_THROW(WriteM3v(*list, dir.File("no/such/folder.m3v")), ErrorText);
}

TEST_F(PlaylistFilesTest, ASongWhoseNameNoBlockCanHoldIsLeftOutOfTheSave) {
    // A line feed in the name would split the filename line in two, and the second half would read
    // as a damaged line.
    const std::string odd = dir.File("line\nend.wav");
    fixtures::WriteWav(odd, fixtures::Silence(1.0, 22050, 1));
    auto list = NewList();
    list->AddFile(dir.File("a.wav"));
    list->AddFile(odd);
    list->AddFile(dir.File("b.wav"));
    const std::string path = dir.File("odd.m3v");
    // The warning comes although the other songs are saved: the file must still be complete and
    // readable afterwards, as the second list shows.
    try {
        WriteM3v(*list, path);
        ADD_FAILURE() << "no warning";
    } catch (const ErrorText& error) {
        EXPECT_NE(error.Text().find(odd), std::string::npos) << error.Text();
    }
    auto reread = NewList();
    EXPECT_EQ(Open(*reread, path), "");
    EXPECT_EQ(Names(*reread), (std::vector<std::string>{dir.File("a.wav"), dir.File("b.wav")}));
}

TEST(SongBlock, ParsesAsTheFileHoldsIt) {
    struct Row {
        std::string text;
        // Bytes taken from the front of the text, CR and LF included; the next block would start
        // there. It is 0 when no block begins at the front.
        std::size_t consumed;
        bool hasFilename;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"filename=x.mp3\nendSong=yes\n\nfilename=y", 28, true, ""},
        {"filename=x.mp3\r\nendSong=no\r\n\r\n", 30, true, ""},
        // The block ends with the text.
        {"filename=x.mp3", 14, true, ""},
        {"mixingLen=4\nendSong=yes\n", 24, false, ""},
        {"no key here", 0, false, ""},
        // A damaged block takes its lines up to its end with it.
        {"filename=a\nfilename=b\nstartAt=1\nendSong=yes\nfilename=c\n", 44, true,
         "In m3v file, format error on line filename=b\n"},
        {"filename=a\nMixingLen=1\n", 23, true, "In m3v file, format error on line MixingLen=1\n"},
        {"filename=a\n\nmixingLen=1\n", 24, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const SongBlock block = ReadSongBlock(row.text);
        EXPECT_EQ(block.consumed, row.consumed);
        EXPECT_EQ(block.hasFilename, row.hasFilename);
        EXPECT_EQ(block.formatError, row.error);
    }
    SongBlock block;
    block.hasFilename = true;
    // A space and a second "=" in the name: only the first "=" of a line may separate key from
    // value.
    block.filename = "/music/a b=c.mp3";
    block.settings = {1, 2, 3, 4, 0, 1, 5, -6, 1, 0, 1};
    const std::string text = FormatSongBlock(block);
    const SongBlock back = ReadSongBlock(text);
    // The parser has to take everything the formatter wrote, closing blank line included, or
    // blocks written one after another would not line up when read.
    EXPECT_EQ(back.consumed, text.size());
    EXPECT_EQ(back.filename, block.filename);
    EXPECT_EQ(back.settings, block.settings);
}

}  // namespace
