// The record of fontconfig's answers for the stock fonts, kept in the user's
// cache folder so that the next start shows its first text without waiting
// for fontconfig to read its configuration (tens of files). The record keeps
// what its answers depend on: the state of every configuration file and font
// folder fontconfig read, of the font files it named, and the context of the
// question (fontconfig's version, the language, the variables that choose the
// configuration). Any difference, or a record that does not read back whole,
// and it is not used: the fonts then come from fontconfig as without one.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace platform::graphics {

// One face to try: a file and the face's index in it.
struct FontFile {
    std::string path;
    int index = 0;
    std::string family;
    bool operator==(const FontFile&) const = default;
};

// What a font asks for: a face name (empty for the system's own), a weight
// from 1 to 1000 and whether it slants.
struct FontQuestion {
    std::string face;
    int weight = 400;
    bool italic = false;
    auto operator<=>(const FontQuestion&) const = default;
};

using FontAnswers = std::map<FontQuestion, std::vector<FontFile>>;

struct FontRecord {
    // What else the answers depend on (see FontContext).
    std::string context;
    // Files and folders whose state is kept; the answers' font files are kept
    // too without being named here.
    std::vector<std::string> watched;
    FontAnswers answers;
};

// The question's context: fontconfig's version and the environment that
// chooses its configuration and language.
std::string FontContext(int fontconfigVersion);

// The user's configuration files and font folders fontconfig reads when they
// exist; kept as absent while they do not, so that making one makes the
// record stale.
std::vector<std::string> UserFontConfigurationPaths();

// The record as text with the present state of every path it depends on;
// empty when one of them changed at or after `readSince` (fontconfig may have
// read it half-written), so that no record is kept of that reading.
std::string WriteFontRecord(const FontRecord& record,
                            std::chrono::system_clock::time_point readSince);

// The answers of a record, when it reads back whole, was made in this context
// and nothing it depends on has changed since it was written.
std::optional<FontAnswers> ReadFontRecord(std::string_view text, std::string_view context);

// "$XDG_CACHE_HOME/pulsadeck/fonts" ("~/.cache/pulsadeck/fonts" without it);
// empty when neither names an absolute folder.
std::string FontRecordPath();

// Replaces the file at `path` with `text` at once (written beside it, then
// renamed), making its folder; false when it could not be written.
bool SaveFontRecord(const std::string& path, const std::string& text);

// The file's text when it is short enough to be a record; empty otherwise.
std::string LoadFontRecord(const std::string& path);

}  // namespace platform::graphics
