/*
 * Turns font answers into line-based text and back, giving them back only while the conditions
 * they were made under still hold. On the saving side the caller notes the time before fontconfig
 * starts reading, then passes WriteFontRecord's text to SaveFontRecord, which refuses the empty
 * text that means "do not keep this". On the loading side LoadFontRecord's text goes to
 * ReadFontRecord with a context built the same way as the saved one. The functions share no
 * variables: the environment and the file system are their common state. Failures come back as
 * empty text, nullopt or false, so a caller can go on without a record.
 */
#include "platform/graphics/FontRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace platform::graphics {

namespace {

// The reader compares the first line with this text exactly. Changing the layout of the lines
// below it calls for a new text here, so that records in the old layout are refused instead of
// misread.
constexpr std::string_view kHeader = "pulsadeck fonts 1";
// A record holds a few answers: anything longer is not one of ours.
constexpr std::size_t kMaxRecordBytes = 1 << 20;
// Bounds the count ReadFontRecord accepts on an "answer" line; a larger count makes it refuse the
// whole record.
constexpr int kMaxFilesPerAnswer = 16;

// A path's state as the record keeps it: "-" when it does not exist, else
// its modification time, size, inode and device (a file replaced by another
// of the same time and size still differs).
std::string StateOf(const std::string& path, std::chrono::system_clock::time_point since,
                    bool* changedSince) {
    struct stat info {};
    // Any failure of stat counts as absent, not only a missing file. Since "-" equals "-", a path
    // that was absent at writing and still is passes the reader's check.
    if (::stat(path.c_str(), &info) != 0) return "-";
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    // The writer passes a flag to learn of recent changes; the reader passes null and uses only
    // the text. The flag is only ever set, so one flag can gather the result over many paths.
    if (changedSince && modified >= since) *changedSince = true;
    // Room for the longest case: 20 characters for each of the four large numbers, 9 for the
    // nanoseconds, 4 separators and the closing zero make 94. The text holds no blank, so it stays
    // a single field without escaping.
    char state[96];
    std::snprintf(state, sizeof state, "%lld.%09ld:%lld:%llu:%llu",
                  static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
                  static_cast<long long>(info.st_size),
                  static_cast<unsigned long long>(info.st_ino),
                  static_cast<unsigned long long>(info.st_dev));
    return state;
}

// Fields are separated by single blanks; a field's own blanks, line ends and
// backslashes are escaped.
std::string Escape(std::string_view text) {
    // "DejaVu Sans" becomes "DejaVu\sSans". Escaping the backslash itself keeps this reversible: a
    // name that really contains "\s" is written "\\s" and does not come back as a blank.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ' ':
                out += "\\s";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Inverse of Escape, and strict: a backslash at the very end or before an unknown letter gives
// nullopt, which makes ReadFontRecord drop the whole record.
std::optional<std::string> Unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
            case '\\':
                out += '\\';
                break;
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Blanks are not merged, so an empty field survives: "answer  400 0 1" gives five fields, the
// second being the empty face name. The result has at least one field even for an empty line,
// which is why callers may look at fields[0] unchecked. The views point into the line's text and
// must not outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', start);
        // On the last field blank is npos; the length is then larger than what remains, and substr
        // cuts it at the end of the line.
        fields.push_back(line.substr(start, blank - start));
        if (blank == std::string_view::npos) return fields;
        start = blank + 1;
    }
}

// A whole number from first to last character, within [low, high].
std::optional<int> Number(std::string_view field, int low, int high) {
    // Nine digits at most keep the sum below within int: 999999999 is less than 2147483647. Signs
    // and blanks fail the digit test.
    if (field.empty() || field.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// An unset variable and an empty one give the same result, so the context does not tell them
// apart.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The user's folder under the variable, or under HOME when it is unset or
// not absolute; empty when neither is absolute.
std::string UserFolder(const char* variable, const char* underHome) {
    // A relative value such as "cache" is passed over in favour of HOME, since it would mean a
    // different folder depending on where the program was started.
    const std::string value = Variable(variable);
    if (!value.empty() && value[0] == '/') return value;
    const std::string home = Variable("HOME");
    if (!home.empty() && home[0] == '/') return home + "/" + underHome;
    return "";
}

}  // namespace

// The result is compared as a whole string, so the names and their order are part of the record:
// adding or moving one makes existing records stale, which costs one fresh reading.
std::string FontContext(int fontconfigVersion) {
    std::string context = "fontconfig " + std::to_string(fontconfigVersion);
    // The language fontconfig matches for, and what chooses the files it reads.
    for (const char* name :
         {"FC_LANG", "LC_ALL", "LC_CTYPE", "LANG", "FONTCONFIG_FILE", "FONTCONFIG_PATH",
          "FONTCONFIG_SYSROOT", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        context += std::string(" ") + name + "=" + Variable(name);
    }
    return context;
}

std::vector<std::string> UserFontConfigurationPaths() {
    std::vector<std::string> paths;
    const std::string config = UserFolder("XDG_CONFIG_HOME", ".config");
    if (!config.empty()) {
        paths.push_back(config + "/fontconfig/fonts.conf");
        paths.push_back(config + "/fontconfig/conf.d");
    }
    const std::string data = UserFolder("XDG_DATA_HOME", ".local/share");
    if (!data.empty()) paths.push_back(data + "/fonts");
    // These older places depend on HOME alone, so they are listed even when the XDG variables
    // point elsewhere.
    const std::string home = Variable("HOME");
    if (!home.empty() && home[0] == '/') {
        for (const char* name : {"/.fonts.conf", "/.fonts.conf.d", "/.fonts"}) {
            paths.push_back(home + name);
        }
    }
    return paths;
}

std::string WriteFontRecord(const FontRecord& record,
                            std::chrono::system_clock::time_point readSince) {
    // A second's margin for file systems that keep coarse times.
    const auto since = readSince - std::chrono::seconds(1);
    // Set by any watched path modified at or after the limit. With readSince at 100.0 s the limit
    // is 99.0 s, so a file modified at 99.4 s already prevents the record.
    bool changed = false;
    std::string text = std::string(kHeader) + "\ncontext " + Escape(record.context) + "\n";
    std::set<std::string> written;
    // Writes a path's state once, however often it is named: several answers may share a font
    // file, which may also be in record.watched.
    auto watch = [&](const std::string& path) {
        if (!written.insert(path).second) return;
        text += "watch " + StateOf(path, since, &changed) + " " + Escape(path) + "\n";
    };
    for (const std::string& path : record.watched) watch(path);
    for (const auto& [question, files] : record.answers) {
        for (const FontFile& file : files) watch(file.path);
    }
    // The file count goes on the "answer" line so that the reader knows how many "file" lines
    // belong to it.
    for (const auto& [question, files] : record.answers) {
        text += "answer " + Escape(question.face) + " " + std::to_string(question.weight) + " " +
                (question.italic ? "1" : "0") + " " + std::to_string(files.size()) + "\n";
        for (const FontFile& file : files) {
            text += "file " + std::to_string(file.index) + " " + Escape(file.family) + " " +
                    Escape(file.path) + "\n";
        }
    }
    // The closing line lets the reader tell a complete record from one cut off between two lines.
    text += "end\n";
    if (changed || text.size() > kMaxRecordBytes) return {};
    return text;
}

std::optional<FontAnswers> ReadFontRecord(std::string_view text, std::string_view context) {
    if (text.size() > kMaxRecordBytes) return std::nullopt;
    std::vector<std::string_view> lines;
    // Each line must end with a line end, the last one too, so a text broken off inside a line is
    // refused here.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt;  // cut off
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 3 || lines.front() != kHeader || lines.back() != "end") return std::nullopt;
    FontAnswers answers;
    bool contextSeen = false;
    // Runs between the header and "end". The context has to come before any "watch" or "answer"
    // line and may appear once; a line that fits no branch, such as a "file" line outside an
    // answer, refuses the record.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::vector<std::string_view> fields = Fields(lines[i]);
        if (fields[0] == "context" && fields.size() == 2 && !contextSeen) {
            const std::optional<std::string> written = Unescape(fields[1]);
            if (!written || *written != context) return std::nullopt;
            contextSeen = true;
        } else if (fields[0] == "watch" && fields.size() == 3 && contextSeen) {
            const std::optional<std::string> path = Unescape(fields[2]);
            // The state is taken again now and compared as text, so an older modification time
            // counts as a change just as a newer one does.
            if (!path || path->empty() || StateOf(*path, {}, nullptr) != fields[1]) {
                return std::nullopt;
            }
        } else if (fields[0] == "answer" && fields.size() == 5 && contextSeen) {
            const std::optional<std::string> face = Unescape(fields[1]);
            const std::optional<int> weight = Number(fields[2], 1, 1000);
            const std::optional<int> italic = Number(fields[3], 0, 1);
            const std::optional<int> count = Number(fields[4], 1, kMaxFilesPerAnswer);
            if (!face || !weight || !italic || !count) return std::nullopt;
            std::vector<FontFile>& files = answers[FontQuestion{*face, *weight, *italic == 1}];
            // A filled list means the same question was answered twice. The second test keeps the
            // "file" lines short of "end": with 5 lines and the answer at i = 2, a count of 1
            // gives 3 < 4 and passes, a count of 2 gives 4 and is refused.
            if (!files.empty() || i + *count >= lines.size() - 1) return std::nullopt;
            for (int k = 0; k < *count; ++k) {
                // Moves the outer loop's index along, so that loop continues after the answer's
                // last file.
                const std::vector<std::string_view> file = Fields(lines[++i]);
                if (file.size() != 4 || file[0] != "file") return std::nullopt;
                const std::optional<int> index = Number(file[1], 0, 65535);
                std::optional<std::string> family = Unescape(file[2]);
                std::optional<std::string> path = Unescape(file[3]);
                if (!index || !family || !path || path->empty()) return std::nullopt;
                files.push_back(FontFile{std::move(*path), *index, std::move(*family)});
            }
        } else {
            return std::nullopt;
        }
    }
    // A record without answers is refused, so a returned map is not empty.
    if (!contextSeen || answers.empty()) return std::nullopt;
    return answers;
}

std::string FontRecordPath() {
    const std::string cache = UserFolder("XDG_CACHE_HOME", ".cache");
    return cache.empty() ? "" : cache + "/pulsadeck/fonts";
}

bool SaveFontRecord(const std::string& path, const std::string& text) {
    if (path.empty() || text.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // A folder that already exists is not an error here.
    if (error) return false;
    // Another start may write its own at the same time: each writes its own
    // file and the last rename wins, whole.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".new";
    // O_TRUNC clears a leftover from an earlier process that had the same id. The mode lets only
    // the user read and write the file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal interrupted the call before anything was written; the same bytes are tried
        // again. A short write is no error either: the loop goes on from done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // close comes first in the test so that the descriptor is released even after a short write;
    // its own failure also counts, as some file systems report write errors only then.
    const bool written = ::close(fd) == 0 && done == text.size();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string LoadFontRecord(const std::string& path) {
    if (path.empty()) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file. A read error also stops here and leaves the text read so
        // far, whose completeness ReadFontRecord checks.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each block, so an oversized file costs at most one buffer beyond the limit
        // before reading stops.
        if (text.size() > kMaxRecordBytes) {
            text.clear();
            break;
        }
    }
    ::close(fd);
    return text;
}

}  // namespace platform::graphics
