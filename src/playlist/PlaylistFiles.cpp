/*
 * Songs and playlists enter a titles list here, and the list goes back out as an .m3v. OpenPath
 * picks a reader by the path's ending; a playlist reader turns the file's text into paths or
 * SongBlocks before it opens a song, so the parsing needs no list. The ErrorText of a single song
 * is gathered in LeftOut, whose Raise throws as the last step, when the other songs are already
 * in. kSettings ties keys, entry fields and block positions together for reading and writing
 * alike. WriteM3v goes the other way: entry, SongBlock, text, then one durable write.
 */
#include "playlist/PlaylistFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/kernel/Kernel.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "shell/DurableFile.h"
#include "shell/ErrorText.h"
#include "shell/Options.h"
#include "threads/Locker.h"

static constexpr const char* kModule = "PlaylistFiles";

namespace {

// The keys of the settings, spelled like the fields, in the order of the block.
struct Setting {
    const char* key;
    // A pointer to the entry's field, so that a loop over kSettings can read or write it by index.
    int SongEntry::*member;
};
// The index here is also the index into SongBlock::settings, and FormatSongBlock writes the lines
// in this order. A new setting needs its row and a higher kSongBlockSettings: with too few rows
// the array would end in null keys, which ReadSongBlock would compare against.
constexpr std::array<Setting, kSongBlockSettings> kSettings{{
    {"mixingLen", &SongEntry::mixingLen},
    {"fadingInLen", &SongEntry::fadingInLen},
    {"fadingOutLen", &SongEntry::fadingOutLen},
    {"pitchingLen", &SongEntry::pitchingLen},
    {"useFadeIn", &SongEntry::useFadeIn},
    {"useFadeOut", &SongEntry::useFadeOut},
    {"startAt", &SongEntry::startAt},
    {"stopAt", &SongEntry::stopAt},
    {"useFadeDetect", &SongEntry::useFadeDetect},
    {"useTempolink", &SongEntry::useTempolink},
    {"splitPitching", &SongEntry::splitPitching},
}};

constexpr std::size_t kKeySize = 128;
// ReadSongBlock hands this limit to SplitKeyValueLine and FitsInSongBlock tests paths against it,
// so reading and saving keep the same bound.
constexpr std::size_t kValueSize = 2048;
// A warning names at most this many songs, so a damaged playlist of thousands
// of lines still gives a box that fits on the screen.
constexpr std::size_t kNamedSongs = 20;

// Only the path's letters A to Z are lowered, so the ending must be given in lower case: "A.M3U"
// matches ".m3u", but nothing in capitals matches ".M3U".
bool EndsWithAnyCase(std::string_view path, std::string_view ending) {
    if (path.size() < ending.size()) return false;
    std::string_view tail = path.substr(path.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

// The songs a playlist could not add, and what else went wrong with it, told
// at the end in one warning.
class LeftOut {
  public:
    // An empty playlist name means that the songs came from a selection; Raise then words the
    // warning without a playlist.
    explicit LeftOut(const std::string& playlist) : playlist(playlist) {}

    // Past kNamedSongs only the count goes on. Line ends at the end of the reason are dropped,
    // since Raise gives each song one line and adds its own.
    void Add(const std::string& song, const std::string& reason) {
        if (songs.size() < kNamedSongs) {
            std::string line = song + ": " + reason;
            while (!line.empty() && line.back() == '\n') line.pop_back();
            songs.push_back(line);
        }
        ++count;
    }
    // Raises the one warning, if there is anything to tell.
    void Raise(const std::string& first) const {
        if (count == 0 && first.empty()) return;
        std::string text = first;
        if (count > 0) {
            char head[160];
            const char* what =
                playlist.empty() ? (count == 1 ? "song" : "songs")
                                 : (count == 1 ? "song of the playlist" : "songs of the playlist");
            std::snprintf(head, sizeof head, "%zu %s could not be opened and %s left out:\n", count,
                          what, count == 1 ? "was" : "were");
            text += head;
            // The path is appended to the string and not printed into head, because it can be
            // longer than that buffer.
            if (!playlist.empty()) text += playlist + "\n";
            for (const std::string& line : songs) text += line + "\n";
            if (count > songs.size()) {
                std::snprintf(head, sizeof head, "and %zu more\n", count - songs.size());
                text += head;
            }
        }
        throw ErrorText(text);
    }

  private:
    std::string playlist;
    std::vector<std::string> songs;
    std::size_t count = 0;
};

// Holds the list's worker while many songs are added, so that it is started
// once afterwards and not once for each song.
class WorkerHold {
  public:
    explicit WorkerHold(TitlesList& list) : list(list) { list.HoldWorker(true); }
    // Runs on an exception too, in particular when Raise throws at the end of a reader, so the
    // worker is not left held.
    ~WorkerHold() { list.HoldWorker(false); }
    WorkerHold(const WorkerHold&) = delete;
    WorkerHold& operator=(const WorkerHold&) = delete;

  private:
    TitlesList& list;
};

// The caller passes errno as a value, so the formatting here cannot change it before it is
// printed.
[[noreturn]] void ThrowFileError(const char* operation, const std::string& path, int error) {
    throw ErrorText::Format("In file %s : %s error errno %d lasterror %d", path.c_str(), operation,
                            error, static_cast<int>(platform::GetLastError()));
}

}  // namespace

// OpenPaths sorts its errors by this answer, so the endings must stay the same as those OpenPath
// tests.
bool IsPlaylistPath(std::string_view path) {
    return EndsWithAnyCase(path, ".m3v") || EndsWithAnyCase(path, ".m3u") ||
           EndsWithAnyCase(path, ".m3u8");
}

void OpenPath(TitlesList& list, std::string_view path) {
    if (EndsWithAnyCase(path, ".m3v")) {
        ReadM3v(list, std::string(path));
    } else if (EndsWithAnyCase(path, ".m3u") || EndsWithAnyCase(path, ".m3u8")) {
        ReadM3u(list, std::string(path));
    } else {
        list.AddFile(path);
    }
}

void OpenPaths(TitlesList& list, const std::vector<std::string>& paths) {
    // Songs and playlists in the given order; a playlist tells its own.
    const WorkerHold hold(list);
    LeftOut songs("");
    std::string playlists;
    for (const std::string& path : paths) {
        try {
            OpenPath(list, path);
        } catch (const ErrorText& error) {
            if (IsPlaylistPath(path)) {
                // A playlist's ErrorText is already a finished warning, so it is kept whole and
                // only closed with a line end; a song's is a bare reason that LeftOut puts after
                // the path.
                playlists += error.Text();
                if (!playlists.empty() && playlists.back() != '\n') playlists += '\n';
            } else {
                songs.Add(path, error.Text());
            }
        }
    }
    songs.Raise(playlists);
}

std::vector<std::string> M3uSongPaths(std::string_view text, std::string_view playlistPath) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // The folder keeps its slash: for "/music/a.m3u" it is "/music/", and the line "b.mp3" becomes
    // "/music/b.mp3". A playlist path without a slash gives an empty folder, which leaves relative
    // lines as they are.
    const std::size_t slash = playlistPath.rfind('/');
    const std::string folder =
        slash == std::string_view::npos ? "" : std::string(playlistPath.substr(0, slash + 1));
    std::vector<std::string> paths;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its line end; then the whole rest is taken, which also ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Also keeps empty lines from the front() calls below, which need at least one character.
        // Blanks around a name are not trimmed, as they may belong to it.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (line.front() == '#') continue;  // the extended header and its directives
        if (line.front() == '/') {
            paths.emplace_back(line);
        } else {
            paths.push_back(folder + std::string(line));
        }
    }
    return paths;
}

void ReadM3u(TitlesList& list, const std::string& path) {
    std::string text;
    if (!ReadTextFile(path, text)) return;
    const WorkerHold hold(list);
    LeftOut leftOut(path);
    for (const std::string& song : M3uSongPaths(text, path)) {
        if (song.find('\0') != std::string::npos) {
            // The name would be cut at the NUL and open another file.
            leftOut.Add(song.substr(0, song.find('\0')), "its name holds a NUL character");
            continue;
        }
        try {
            list.AddFile(song);
        } catch (const ErrorText& error) {
            leftOut.Add(song, error.Text());
        }
    }
    leftOut.Raise("");
}

SongBlock ReadSongBlock(std::string_view text) {
    SongBlock block;
    std::array<bool, kSongBlockSettings> seen{};
    std::string key;
    std::string value;
    for (;;) {
        std::size_t length =
            SplitKeyValueLine(text.substr(block.consumed), key, kKeySize, value, kValueSize);
        if (length == 0) break;
        block.consumed += length;
        if (key == "endSong") break;
        // Set for a second filename, a repeated setting, a value that is no integer and an unknown
        // key; each of them ends the block as damaged.
        bool wrong = false;
        if (key == "filename") {
            wrong = block.hasFilename;
            block.hasFilename = true;
            block.filename = value;
        } else if (key == "allowMusicMatch") {
            continue;  // a key of an older form of the file
        } else {
            // Wrong until a row of kSettings matches the key, has not been seen in this block and
            // its value scans as an integer.
            wrong = true;
            for (std::size_t index = 0; index < kSettings.size(); ++index) {
                if (key != kSettings[index].key) continue;
                std::int32_t number = 0;
                if (!seen[index] && ScanInteger(value, number)) {
                    block.settings[index] = number;
                    seen[index] = true;
                    wrong = false;
                }
                break;
            }
        }
        if (wrong) {
            // Built before the skipping below, which reuses key and value and would overwrite the
            // line to be reported.
            block.formatError = ErrorText::Format("In m3v file, format error on line %s=%s\n",
                                                  key.c_str(), value.c_str())
                                    .Text();
            // The rest of the damaged block goes with it.
            while ((length = SplitKeyValueLine(text.substr(block.consumed), key, kKeySize, value,
                                               kValueSize)) != 0) {
                block.consumed += length;
                if (key == "endSong") break;
            }
            break;
        }
    }
    return block;
}

std::vector<SongBlock> M3vSongBlocks(std::string_view text) {
    std::vector<SongBlock> blocks;
    std::size_t at = 0;
    while (at < text.size() && text[at] != '\0') {
        SongBlock block = ReadSongBlock(text.substr(at));
        // This also guarantees progress: a block that consumed nothing has neither a filename nor
        // an error, so it ends the loop here, while one that gets past has taken at least one
        // line.
        if (block.formatError.empty() && !block.hasFilename) break;
        at += block.consumed;
        // Read before the move, which may leave the block's formatError empty.
        const bool damaged = !block.formatError.empty();
        blocks.push_back(std::move(block));
        if (damaged) break;
    }
    return blocks;
}

// Every setting is overwritten, so one that the block lacks becomes 0 and does not keep the
// default from the options.
void ApplySongBlock(const SongBlock& block, SongEntry& entry, int defaultStartAt) {
    for (std::size_t index = 0; index < kSettings.size(); ++index) {
        entry.*kSettings[index].member = block.settings[index];
    }
    // A start point other than the default is the user's own.
    if (entry.startAt != defaultStartAt) entry.startAtSet = 1;
}

// Reads stopAt, which the worker may write, so for an entry in the list the caller holds the
// worker lock.
SongBlock SongBlockOf(const SongEntry& entry) {
    SongBlock block;
    block.hasFilename = true;
    block.filename = entry.filename;
    for (std::size_t index = 0; index < kSettings.size(); ++index) {
        block.settings[index] = entry.*kSettings[index].member;
    }
    return block;
}

std::string FormatSongBlock(const SongBlock& block) {
    std::string text = "filename=" + block.filename + "\r\n";
    // Holds the longest line: a key below kKeySize, the equals sign, at most 11 characters of
    // number and CR LF. The filename has no such bound and is appended as a string.
    char line[kKeySize + 32];
    for (std::size_t index = 0; index < kSettings.size(); ++index) {
        std::snprintf(line, sizeof line, "%s=%d\r\n", kSettings[index].key, block.settings[index]);
        text += line;
    }
    text += "endSong=yes\r\n";
    text += "\r\n";
    return text;
}

bool FitsInSongBlock(std::string_view path) {
    // The length 3 is given because the set contains a NUL, at which a plain literal would end.
    return path.size() < kValueSize &&
           path.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void ReadM3v(TitlesList& list, const std::string& path) {
    std::string text;
    if (!ReadTextFile(path, text)) ThrowFileError("fopen", path, errno);
    const WorkerHold hold(list);
    LeftOut leftOut(path);
    std::string formatError;
    for (const SongBlock& block : M3vSongBlocks(text)) {
        if (!block.formatError.empty()) {
            formatError = block.formatError;
            break;
        }
        try {
            // The constructor opens the song and throws if it cannot; the catch below then leaves
            // out this song alone. The block's settings go in after the constructor's defaults and
            // before the list takes the entry over.
            auto entry = std::make_unique<SongEntry>(&list, block.filename, list.EntryOptions());
            ApplySongBlock(block, *entry, list.EntryOptions().defaultStartAt);
            list.AddEntry(std::move(entry));
        } catch (const ErrorText& error) {
            leftOut.Add(block.filename, error.Text());
        }
    }
    leftOut.Raise(formatError);
}

void WriteM3v(const TitlesList& list, const std::string& path) {
    struct stat status {};
    // The mode bits are tested besides access, which grants root writing even to a read-only file.
    // A path that does not exist yet fails stat and passes.
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ((status.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)) {
        // Renaming over it would replace a file the user has kept from changes.
        throw ErrorText::Format("In file %s : the file is read-only, the playlist was not saved",
                                path.c_str());
    }
    std::string text;
    std::vector<std::string> notSaved;
    for (int row = 0; row < list.Count(); ++row) {
        const SongEntry& entry = *list.EntryAt(row);
        SongBlock block;
        {
            // The worker may be writing stopAt.
            std::unique_ptr<ScopedLock> hold;
            if (entry.workerLock != nullptr) {
                hold = std::make_unique<ScopedLock>(*entry.workerLock, kModule, __LINE__);
            }
            block = SongBlockOf(entry);
        }
        if (!FitsInSongBlock(block.filename)) {
            notSaved.push_back(block.filename.substr(0, block.filename.find('\0')));
            continue;
        }
        text += FormatSongBlock(block);
    }
    try {
        WriteFileDurably(path, text);
    } catch (const DurableWriteError& error) {
        // A close that fails loses written data, as a short write does.
        const bool lost = std::string_view(error.step) == "fclose";
        ThrowFileError(lost ? "fwrite" : error.step, path, error.error);
    }
    // Told only after the write, so the other songs are already saved when this throws.
    if (!notSaved.empty()) {
        std::string message = "In file " + path +
                              " : these songs were not saved, their file names cannot be stored in "
                              "a playlist (a line end in the name, or a name too long):\n";
        for (std::size_t i = 0; i < notSaved.size() && i < kNamedSongs; ++i) {
            message += notSaved[i] + "\n";
        }
        throw ErrorText(message);
    }
}
