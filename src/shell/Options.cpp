#include "shell/Options.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/Kernel.h"
#include "shell/DurableFile.h"
#include "shell/globals.h"

namespace {

struct Field {
    const char* key;
    std::int32_t Options::*member;
    // The values the options dialog offers; a file may hold anything.
    std::int32_t lowest;
    std::int32_t highest;
};

constexpr std::int32_t kLongestTime = Options::kLongestTimeMs;

// The keys are spelled like the fields, in the order of the file.
constexpr std::array<Field, Options::kFieldCount> kFields{{
    {"useTempolink", &Options::useTempolink, 0, 1},
    {"useFadingDetection", &Options::useFadingDetection, 0, 1},
    {"mainShowSignal", &Options::mainShowSignal, 0, 1},
    {"mainShowAnalyzer", &Options::mainShowAnalyzer, 0, 1},
    {"partnerShowSignal", &Options::partnerShowSignal, 0, 1},
    {"partnerShowAnalyzer", &Options::partnerShowAnalyzer, 0, 1},
    {"useFadeIn", &Options::useFadeIn, 0, 1},
    {"useFadeOut", &Options::useFadeOut, 0, 1},
    {"defaultMixingLen", &Options::defaultMixingLen, 0, kLongestTime},
    {"defaultFadingLen", &Options::defaultFadingLen, 0, kLongestTime},
    {"defaultPitchingLen", &Options::defaultPitchingLen, 0, kLongestTime},
    {"defaultStartAt", &Options::defaultStartAt, 0, kLongestTime},
    {"defaultStopAt", &Options::defaultStopAt, -kLongestTime, kLongestTime},
    {"numLevelBuffers", &Options::numLevelBuffers, Options::kFewestLevelBuffers,
     Options::kMostLevelBuffers},
    {"updatesPerSecond", &Options::updatesPerSecond, Options::kFewestUpdatesPerSecond,
     Options::kMostUpdatesPerSecond},
    {"splitPitching", &Options::splitPitching, 0, 1},
    {"useHalfDouble", &Options::useHalfDouble, 0, 1},
    {"useBarAlign", &Options::useBarAlign, 0, 1},
    {"useLoudness", &Options::useLoudness, 0, 1},
    {"loudnessTarget", &Options::loudnessTarget, Options::kQuietestLoudnessTarget,
     Options::kLoudestLoudnessTarget},
}};

constexpr std::size_t kKeySize = 128;
constexpr std::size_t kValueSize = 2048;

}  // namespace

bool ScanInteger(const std::string& text, std::int32_t& number) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(start, &end, 10);
    if (end == start) {
        return false;
    }
    if (value > INT32_MAX) {
        value = INT32_MAX;
    } else if (value < INT32_MIN) {
        value = INT32_MIN;
    }
    number = static_cast<std::int32_t>(value);
    return true;
}

namespace {

[[noreturn]] void ThrowFileError(const char* operation, const std::string& path) {
    int error = errno;
    throw ErrorText::Format("In file %s : %s error errno %d lasterror %d", path.c_str(), operation,
                            error, static_cast<int>(platform::GetLastError()));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string ReadWholeFile(std::FILE* file, const std::string& path) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        ThrowFileError("seek", path);
    }
    long size = std::ftell(file);
    if (size < 0) {
        ThrowFileError("ftell", path);
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        ThrowFileError("seek", path);
    }
    // Read in pieces rather than allocating the size up front: what ftell
    // reports for something that is not a regular file (a folder) is no size.
    std::string text;
    char piece[16384];
    auto wanted = static_cast<unsigned long>(size);
    while (text.size() < wanted) {
        std::size_t count = std::min<unsigned long>(sizeof piece, wanted - text.size());
        std::size_t got = std::fread(piece, 1, count, file);
        text.append(piece, got);
        if (got < count) {
            ThrowFileError("fread", path);
        }
    }
    return text;
}

// Makes the folders above the file that are missing, private to the user as the
// base-directory rule asks. A failure shows up as the fopen error that follows.
void CreateParentFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

}  // namespace

std::string UserBaseFolder(const char* variable, const char* underHome) {
    // The base-directory rule: a relative value is to be ignored.
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/" + underHome;
}

std::string UserOptionsFilePath() {
    const std::string base = UserBaseFolder("XDG_CONFIG_HOME", ".config");
    return base.empty() ? base : base + "/pulsadeck/pulsadeck.ini";
}

bool ReadTextFile(const std::string& path, std::string& text) {
    File file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        return false;
    }
    // A folder opens, and may even report a size, but holds no text.
    struct stat status {};
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        ThrowFileError("fread", path);
    }
    text = ReadWholeFile(file.get(), path);
    return true;
}

std::string OptionsFilePath() {
    const std::string beside = programDirectory + "/" + programName + ".ini";
    // A build tree or a portable copy keeps its settings with it. Only a folder
    // that exists and refuses writing sends them to the user's own folder; a
    // missing one stays beside the program, where opening it says what is wrong.
    if (::access(programDirectory.c_str(), W_OK) == 0 ||
        (errno != EACCES && errno != EROFS && errno != EPERM)) {
        return beside;
    }
    std::string user = UserOptionsFilePath();
    return user.empty() ? beside : user;
}

std::size_t SplitKeyValueLine(std::string_view text, std::string& key, std::size_t keySize,
                              std::string& value, std::size_t valueSize) {
    // The text ends at its first NUL, as a C string would.
    text = text.substr(0, text.find('\0'));
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return 0;
    }
    key.assign(text.substr(0, std::min(equals, keySize - 1)));
    std::size_t valueStart = equals + 1;
    std::size_t valueEnd = text.find_first_of("\r\n", valueStart);
    if (valueEnd == std::string_view::npos) {
        valueEnd = text.size();
    }
    value.assign(text.substr(valueStart, std::min(valueEnd - valueStart, valueSize - 1)));
    std::size_t next = valueEnd;
    while (next < text.size() && (text[next] == '\r' || text[next] == '\n')) {
        ++next;
    }
    return next;
}

void Options::SetDefaults() {
    *this = Options();
}

std::string Options::FormatOptions() const {
    std::string text;
    char line[kKeySize + 16];
    for (const Field& field : kFields) {
        std::snprintf(line, sizeof line, "%s=%d\n", field.key,
                      static_cast<int>(this->*field.member));
        text += line;
    }
    text += "endConfig=1\n";
    text += "\n";
    return text;
}

std::size_t Options::ParseOptions(std::string_view text) {
    std::array<bool, kFieldCount> seen{};
    std::size_t consumed = 0;
    std::string key;
    std::string value;
    for (;;) {
        std::size_t length =
            SplitKeyValueLine(text.substr(consumed), key, kKeySize, value, kValueSize);
        if (length == 0) {
            throw ErrorText("Bad or old options format");
        }
        consumed += length;
        if (key == "endConfig") {
            return consumed;
        }
        if (key == "allowMusicMatch") {
            continue;  // a key of an older form of the file
        }
        bool stored = false;
        for (std::size_t index = 0; index < kFields.size(); ++index) {
            if (key != kFields[index].key) {
                continue;
            }
            std::int32_t number = 0;
            if (!seen[index] && ScanInteger(value, number)) {
                this->*kFields[index].member = number;
                seen[index] = true;
                stored = true;
            }
            break;
        }
        if (!stored) {
            throw ErrorText::Format("In %s.ini file, format error on line %s=%s\n",
                                    programName.c_str(), key.c_str(), value.c_str());
        }
    }
}

void Options::LoadOptions() {
    std::string path = OptionsFilePath();
    try {
        File file(std::fopen(path.c_str(), "rb"));
        if (!file) {
            return;  // no options file yet: the record keeps its values
        }
        std::string text = ReadWholeFile(file.get(), path);
        file.reset();
        try {
            ParseOptions(text);
        } catch (const ErrorText& error) {
            ShowWarning("%s", error.what());
        }
        // What was read before a fault counts as read.
        const std::string outside = BringIntoRange();
        if (!outside.empty())
            ShowWarning("In %s.ini file, %s", programName.c_str(), outside.c_str());
    } catch (const ErrorText& error) {
        ShowWarning("%s", error.what());
    }
}

std::string Options::BringIntoRange() {
    std::string lines;
    for (const Field& field : kFields) {
        std::int32_t& value = this->*field.member;
        const std::int32_t kept = std::clamp(value, field.lowest, field.highest);
        if (kept == value) continue;
        char line[kKeySize + 128];
        std::snprintf(line, sizeof line, "%s=%d is outside %d to %d and is taken as %d\n",
                      field.key, static_cast<int>(value), static_cast<int>(field.lowest),
                      static_cast<int>(field.highest), static_cast<int>(kept));
        lines += line;
        value = kept;
    }
    return lines;
}

void Options::SaveOptions() const {
    std::string path = OptionsFilePath();
    try {
        // The user's folder is made on the first save; the program's is there.
        if (path == UserOptionsFilePath()) CreateParentFolders(path);
        try {
            WriteFileDurably(path, FormatOptions());
        } catch (const DurableWriteError& error) {
            // A close that fails loses written data, as a short write does.
            const bool lost = std::string_view(error.step) == "fclose";
            errno = error.error;
            ThrowFileError(lost ? "fwrite" : error.step, path);
        }
    } catch (const ErrorText& error) {
        ShowWarning("%s", error.what());
    }
}
