// What the built programs' files ask of the system's loader, and what the
// player loads once it runs.

#include <elf.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The texts of a 64-bit ELF file's dynamic section whose tag is the one given
// (DT_NEEDED, DT_RUNPATH, ...), in order. Fails the test when the file cannot
// be read.
std::vector<std::string> DynamicTexts(const fs::path& file, Elf64_Sxword tag) {
    // Mapped, not read: the sanitizer builds' programs are tens of megabytes.
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    EXPECT_TRUE(descriptor >= 0 && fstat(descriptor, &status) == 0) << file;
    if (descriptor < 0) return {};
    void* mapped = status.st_size > 0 ? mmap(nullptr, static_cast<std::size_t>(status.st_size),
                                             PROT_READ, MAP_PRIVATE, descriptor, 0)
                                      : MAP_FAILED;
    close(descriptor);
    EXPECT_NE(mapped, MAP_FAILED) << file;
    if (mapped == MAP_FAILED) return {};
    const std::string_view image(static_cast<const char*>(mapped),
                                 static_cast<std::size_t>(status.st_size));
    struct Unmap {
        void* at;
        std::size_t size;
        ~Unmap() { munmap(at, size); }
    } unmap{mapped, image.size()};
    Elf64_Ehdr header{};
    EXPECT_GE(image.size(), sizeof header) << file;
    if (image.size() < sizeof header) return {};
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0) << file;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::memcpy(&segments[i], image.data() + header.e_phoff + i * header.e_phentsize,
                    sizeof(Elf64_Phdr));
    }
    // Addresses in the dynamic section are mapped back to file offsets through
    // the loadable segments.
    auto offsetOf = [&](Elf64_Addr address) -> std::size_t {
        for (const Elf64_Phdr& segment : segments) {
            if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
                address < segment.p_vaddr + segment.p_filesz) {
                return address - segment.p_vaddr + segment.p_offset;
            }
        }
        return image.size();
    };
    Elf64_Addr strings = 0;
    std::vector<std::size_t> found;
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type != PT_DYNAMIC) continue;
        for (std::size_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= image.size();
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            std::memcpy(&entry, image.data() + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
            if (entry.d_tag == tag) found.push_back(entry.d_un.d_val);
        }
    }
    std::vector<std::string> texts;
    for (std::size_t offset : found) {
        const std::size_t start = offsetOf(strings) + offset;
        EXPECT_LT(start, image.size()) << file;
        if (start < image.size()) {
            const std::string_view rest = image.substr(start);
            texts.emplace_back(rest.substr(0, rest.find('\0')));
        }
    }
    return texts;
}

// The run path's entries (DT_RUNPATH, else DT_RPATH), in order.
std::vector<std::string> RunPath(const fs::path& file) {
    std::vector<std::string> texts = DynamicTexts(file, DT_RUNPATH);
    if (texts.empty()) texts = DynamicTexts(file, DT_RPATH);
    if (texts.empty()) return {};
    std::vector<std::string> entries;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = texts.front().find(':', from);
        entries.push_back(texts.front().substr(from, colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return entries;
}

// An empty run path entry is the current folder to the loader: every start
// would search whatever folder the program is started in for the libraries it
// needs, before the system's (slower, and a library planted there would run).
TEST(ProgramRunPath, NamesNoCurrentFolder) {
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    for (const char* program : {"pulsadeck", "pulsadeck-analyse", "pulsadeck-render"}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(fs::exists(bin / program));
        const std::vector<std::string> entries = RunPath(bin / program);
        std::string shown;
        for (const std::string& entry : entries) shown += entry + ":";
        EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string()), 0) << shown;
        EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string(".")), 0) << shown;
    }
}

// The rows of the analysis cache's results table; -1 while it cannot be read.
int CachedResults(const fs::path& database) {
    if (!fs::exists(database)) return -1;
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM analysis", -1, &count, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW) {
            rows = sqlite3_column_int(count, 0);
        }
        sqlite3_finalize(count);
    }
    sqlite3_close_v2(db);
    return rows;
}

// The song-file, FFT and cache libraries are not in the player's file, so the
// system's loader does not map them before the program runs; the player loads
// them itself, and a song named on the command line is read, analysed and its
// results kept through them.
TEST(ProgramLibraries, TheLibrariesLoadedLateServeTheFirstSong) {
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const std::vector<std::string> needed = DynamicTexts(bin / "pulsadeck", DT_NEEDED);
    ASSERT_FALSE(needed.empty());
    for (const char* late : {"libsndfile", "libfftw3", "libsqlite3"}) {
        for (const std::string& library : needed) {
            EXPECT_EQ(library.find(late), std::string::npos) << library;
        }
    }

    if (!testing_support::VirtualDisplay::Available()) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    TempDir dir;
    const fs::path folder = dir.Path() / "bin";
    fs::create_directories(folder);
    fs::copy_file(bin / "pulsadeck", folder / "pulsadeck");
    if (fs::exists(bin / "mp3.so")) fs::copy_file(bin / "mp3.so", folder / "mp3.so");
    const std::string song = fixtures::WriteWav(
        dir.File("clicks.wav"), fixtures::ClickTrack(120.0, 12.0, {}, 44100, 2, 0.1));
    fs::create_directories(dir.Path() / "home");
    const std::string suppressions = dir.Write("leaks.supp", "leak:libdbus-1.so\n");
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment = {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                            "HOME=" + (dir.Path() / "home").string(),
                                            "XDG_CACHE_HOME=" + (dir.Path() / "cache").string(),
                                            "DISPLAY=" + display.Name(),
                                            "SDL_AUDIODRIVER=dummy",
                                            "LSAN_OPTIONS=suppressions=" + suppressions};
    if (const char* options = std::getenv("TSAN_OPTIONS")) {
        environment.push_back(std::string("TSAN_OPTIONS=") + options);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (folder / "pulsadeck").string();
    std::string argument = song;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = dir.File("output");
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    const fs::path cache = dir.Path() / "cache" / "pulsadeck" / "analysis.sqlite";
    int results = -1;
    bool ended = false;
    for (int waited = 0; waited < 600 && results < 1 && !ended; ++waited) {
        std::this_thread::sleep_for(100ms);
        results = CachedResults(cache);
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
    }
    std::string maps;
    if (!ended) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
        maps.assign(std::istreambuf_iterator<char>(in), {});
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::ifstream log(output);
    const std::string said(std::istreambuf_iterator<char>(log), {});
    ASSERT_FALSE(ended) << "the player ended: " << said;
    EXPECT_EQ(results, 1) << said;
    for (const char* late : {"libsndfile", "libfftw3", "libsqlite3"}) {
        EXPECT_NE(maps.find(late), std::string::npos) << late << " was not loaded";
    }
}

}  // namespace
