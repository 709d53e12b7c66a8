// The songs and playlists named on the program's command line: added in their
// order once the main window shows, each failure shown as the Open command
// shows it, the rest added all the same.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisCache.h"
#include "analysis/AnalysisWorker.h"
#include "mainwindow/MainWindow.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "resources/Resources.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/ProgramStart.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

// A crate of short songs, a playlist of each kind over some of them, a song
// that is missing and a file that is not audio.
class StartUpPathsTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"one.wav", "two.wav", "three.wav", "four.wav", "five.wav"}) {
            fixtures::WriteWav(folder.File(name), fixtures::ClickTrack(120.0, 3.0));
        }
        folder.Write("list.m3u", "two.wav\nthree.wav\n");
        folder.Write("set.m3v",
                     "filename=" + folder.File("five.wav") + "\nmixingLen=7000\nendSong=yes\n\n");
        folder.Write("notes.wav", "these are not songs");
    }
    // The command line of the crate, in the order a user typed it.
    std::vector<std::string> Paths() const {
        return {folder.File("one.wav"),  folder.File("missing.wav"), folder.File("list.m3u"),
                folder.File("four.wav"), folder.File("notes.wav"),   folder.File("set.m3v")};
    }
    std::vector<std::string> ExpectedRows() const {
        return {folder.File("one.wav"), folder.File("two.wav"), folder.File("three.wav"),
                folder.File("four.wav"), folder.File("five.wav")};
    }

    TempDir folder;
};

std::vector<std::string> Rows(const MainWindow& window) {
    std::vector<std::string> rows;
    for (int row = 0; row < window.titlesList->Count(); ++row) {
        rows.push_back(window.titlesList->EntryAt(row)->filename);
    }
    return rows;
}

TEST_F(StartUpPathsTest, SongsAndPlaylistsBecomeRowsInOrderAndFailuresAreWarnings) {
    HeadlessDriver driver;
    driver.AnswerMessageBoxes([](const MessageBoxRequest&) { return IDOK; });
    testing_support::StartProgramIn(folder);
    MainWindow& window = OpenMainWindow(SW_SHOW);
    OpenStartUpPaths(window, Paths());
    EXPECT_EQ(Rows(window), ExpectedRows());
    // The playlist's own settings came with its song.
    EXPECT_EQ(window.titlesList->EntryAt(4)->mixingLen, 7000);
    const std::vector<MessageBoxRequest>& boxes = driver.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("missing.wav"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[1].text.find("notes.wav"), std::string::npos) << boxes[1].text;
    ReleaseProgramResources();
}

// What the user sees of an analysis cache that cannot be used: one warning,
// and every song analysed all the same; from a cache that holds a song, its
// results, the same as its analysis gave.
TEST_F(StartUpPathsTest, TheCacheIsToldOnceWhenItFailsAndServesWhatItHolds) {
    HeadlessDriver driver;
    driver.AnswerMessageBoxes([](const MessageBoxRequest&) { return IDOK; });
    testing_support::StartProgramIn(folder);
    auto analyseAll = [&](AnalysisCache& cache, const std::vector<std::string>& songs) {
        MainWindow& window = OpenMainWindow(SW_SHOW);
        window.titlesList->SetAnalysisCache(&cache);
        OpenStartUpPaths(window, songs);
        for (int waited = 0; waited < 60000 && window.titlesList->AnalysisPending(); waited += 5) {
            driver.RunUntilIdle();
            Sleep(5);
        }
        for (int waited = 0; waited < 5000 && window.titlesList->WorkerRunning(); waited += 5) {
            Sleep(5);
        }
        driver.RunUntilIdle();
        std::vector<std::string> results;
        for (int row = 0; row < window.titlesList->Count(); ++row) {
            const SongEntry& entry = *window.titlesList->EntryAt(row);
            results.push_back(entry.BpmText() + " " + std::to_string(entry.beats.size()));
        }
        ReleaseProgramResources();
        return results;
    };
    const std::vector<std::string> songs = {
        fixtures::WriteWav(folder.File("long.wav"), fixtures::ClickTrack(120.0, 12.0)),
        fixtures::WriteWav(folder.File("longer.wav"), fixtures::ClickTrack(126.0, 16.0))};
    folder.Write("damaged.sqlite", std::string(9000, 'k'));
    AnalysisCache damaged(folder.File("damaged.sqlite"));
    const std::vector<std::string> analysed = analyseAll(damaged, songs);
    ASSERT_EQ(driver.MessageBoxes().size(), 1u);
    EXPECT_NE(driver.MessageBoxes()[0].text.find(
                  "The analysis cache " + folder.File("damaged.sqlite") + " cannot be used ("),
              std::string::npos)
        << driver.MessageBoxes()[0].text;
    EXPECT_EQ(analysed[0].substr(0, 3), "120");
    EXPECT_EQ(analysed[1].substr(0, 3), "126");
    AnalysisCache cache(folder.File("cache.sqlite"));
    EXPECT_EQ(analyseAll(cache, songs), analysed);
    // Both songs were kept, under the analyses the options ask for.
    for (const std::string& song : songs) {
        const auto fingerprint = cache.FingerprintOf(song);
        ASSERT_TRUE(fingerprint);
        int kept = 0;
        for (int analyses = 0; analyses < 8; ++analyses)
            kept += cache.Find(*fingerprint, analyses) ? 1 : 0;
        EXPECT_EQ(kept, 1) << song;
    }
    EXPECT_EQ(analyseAll(cache, songs), analysed);
    EXPECT_EQ(driver.MessageBoxes().size(), 1u);
}

using StartUpPathsDeathTest = StartUpPathsTest;

// The whole start-up, as main runs it: the window shows, then the paths are
// opened, before the first message is taken. The child writes what it saw to
// the file named by PD_START_UP_REPORT.
TEST_F(StartUpPathsDeathTest, StartUpOpensThemOnceTheWindowShows) {
    // The child runs this body again, in a crate of its own: the report stays
    // where the parent says.
    if (std::getenv("PD_START_UP_REPORT") == nullptr) {
        setenv("PD_START_UP_REPORT", folder.File("report.txt").c_str(), 1);
    }
    const std::string report = std::getenv("PD_START_UP_REPORT");
    const std::string program = folder.Write("pulsadeck", "#!");
    auto runTheProgram = [&] {
        HeadlessDriver driver;
        static std::string seen;
        driver.AnswerMessageBoxes([](const MessageBoxRequest& request) {
            seen += std::string("[box ") +
                    (theMainWindow != nullptr && HeadlessDriver::Visible(theMainWindow->hwnd)
                         ? "over the window] "
                         : "without a window] ") +
                    request.text.substr(0, request.text.find('\n')) + "\n";
            return IDOK;
        });
        const char* arguments[] = {program.c_str()};
        SetCommandLine(1, arguments);
        SetStartUpPaths(Paths());
        SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            std::ofstream out(std::getenv("PD_START_UP_REPORT"));
            out << seen;
            // By name: the child's crate lies in a folder of its own.
            for (const std::string& row : Rows(*theMainWindow)) {
                out << row.substr(row.rfind('/') + 1) << "\n";
            }
            PostMessage(theMainWindow->hwnd, WM_CLOSE, 0, 0);
        });
        std::exit(ProgramMain(GetModuleHandle(nullptr), nullptr, "", SW_SHOW));
    };
    EXPECT_EXIT(runTheProgram(), testing::ExitedWithCode(0), "");
    unsetenv("PD_START_UP_REPORT");
    std::ifstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].rfind("[box over the window] ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("missing.wav"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("[box over the window] ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("notes.wav"), std::string::npos) << lines[1];
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 2, lines.end()),
        (std::vector<std::string>{"one.wav", "two.wav", "three.wav", "four.wav", "five.wav"}));
}

// The analysis cache's files in a folder (the database and its journals)
// with the hashes of their bytes; the start-up records beside them are not
// the analysis cache's.
std::map<std::string, std::uint64_t> FolderContents(const std::filesystem::path& folder) {
    std::map<std::string, std::uint64_t> contents;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().filename().string().rfind("analysis.sqlite", 0) != 0) continue;
        std::ifstream in(file.path(), std::ios::binary);
        contents[file.path().filename().string()] =
            AnalysisCache::Hash(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return contents;
}

// The whole start-up over a cache that holds another song: with --no-cache the
// song named is analysed all the same and the cache's files stay as they were;
// with the cache, the same run keeps the song in it.
TEST_F(StartUpPathsDeathTest, WithoutTheCacheTheSongIsAnalysedAndTheCacheUntouched) {
    // The child runs this body again: the cache and the report stay where the
    // parent says, the song is written in the child's own crate.
    if (std::getenv("PD_START_UP_REPORT") == nullptr) {
        setenv("PD_START_UP_REPORT", folder.File("report.txt").c_str(), 1);
        setenv("PD_START_UP_CACHE", folder.File("cache").c_str(), 1);
    }
    const std::string report = std::getenv("PD_START_UP_REPORT");
    setenv("XDG_CACHE_HOME", std::getenv("PD_START_UP_CACHE"), 1);
    const std::string program = folder.Write("pulsadeck", "#!");
    const std::string song =
        fixtures::WriteWav(folder.File("song.wav"), fixtures::ClickTrack(120.0, 8.0));
    for (const bool used : {false, true}) {
        SCOPED_TRACE(used ? "with the cache" : "with --no-cache");
        std::filesystem::remove_all(std::getenv("PD_START_UP_CACHE"));
        {
            AnalysisCache other(AnalysisCache::DefaultPath());
            other.Store({1000, 1}, kCachedTempo, kStatusOk,
                        SongEntry(nullptr, folder.File("one.wav"), Options()));
        }
        const std::filesystem::path cacheFolder =
            std::filesystem::path(AnalysisCache::DefaultPath()).parent_path();
        const auto before = FolderContents(cacheFolder);
        auto runTheProgram = [&] {
            HeadlessDriver driver;
            const char* arguments[] = {program.c_str()};
            SetCommandLine(1, arguments);
            SetStartUpPaths({song});
            UseAnalysisCache(used);
            // Polls until the song is analysed (a minute at most), then reports
            // its tempo and closes the window.
            SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
                static int polls = 0;
                TitlesList& list = *theMainWindow->titlesList;
                if ((list.AnalysisPending() || list.WorkerRunning()) && ++polls < 6000) return;
                KillTimer(nullptr, id);
                std::ofstream out(std::getenv("PD_START_UP_REPORT"));
                out << list.EntryAt(0)->BpmText() << "\n";
                PostMessage(theMainWindow->hwnd, WM_CLOSE, 0, 0);
            });
            std::exit(ProgramMain(GetModuleHandle(nullptr), nullptr, "", SW_SHOW));
        };
        EXPECT_EXIT(runTheProgram(), testing::ExitedWithCode(0), "");
        std::ifstream in(report);
        std::string bpm;
        std::getline(in, bpm);
        EXPECT_EQ(bpm.substr(0, 3), "120");
        if (!used) {
            EXPECT_EQ(FolderContents(cacheFolder), before);
            continue;
        }
        EXPECT_NE(FolderContents(cacheFolder), before);
        AnalysisCache cache(AnalysisCache::DefaultPath());
        const auto fingerprint = AnalysisCache::Fingerprint(song);
        ASSERT_TRUE(fingerprint);
        int kept = 0;
        for (int analyses = 0; analyses < 8; ++analyses)
            kept += cache.Find(*fingerprint, analyses) ? 1 : 0;
        EXPECT_EQ(kept, 1);
    }
    unsetenv("PD_START_UP_REPORT");
    unsetenv("PD_START_UP_CACHE");
}
}  // namespace
