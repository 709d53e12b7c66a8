#pragma once

// The program-wide settings and their file "NAME.ini" beside the program, or
// in the user's configuration folder when the program's folder is read-only.
//
// The main window owns the one record and uses it on the user-interface thread
// only. The sound output reads numLevelBuffers and updatesPerSecond when output
// starts, which the user-interface thread triggers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Options {
  public:
    // Times are in milliseconds; the switches are 0 (off) or 1 (on). The order
    // of the fields is the order of the lines in the file.
    std::int32_t useTempolink = 1;
    std::int32_t useFadingDetection = 1;
    std::int32_t mainShowSignal = 1;
    std::int32_t mainShowAnalyzer = 1;
    std::int32_t partnerShowSignal = 1;
    std::int32_t partnerShowAnalyzer = 1;
    std::int32_t useFadeIn = 1;
    std::int32_t useFadeOut = 1;
    std::int32_t defaultMixingLen = 12000;
    std::int32_t defaultFadingLen = 5000;
    std::int32_t defaultPitchingLen = 15000;
    std::int32_t defaultStartAt = 5000;
    std::int32_t defaultStopAt = -5000;  // negative: counted back from the song's end
    std::int32_t numLevelBuffers = 6;
    std::int32_t updatesPerSecond = 10;
    std::int32_t splitPitching = 0;
    // New songs mix at half or twice the next song's tempo when that is the
    // close match. Files written before it existed lack the line and read as on.
    std::int32_t useHalfDouble = 1;
    // New songs hand over on the bars and phrases of both songs when both have
    // them. Files written before it existed lack the line and read as on.
    std::int32_t useBarAlign = 1;
    // New songs play at the gain that brings their measured loudness to a
    // common level. Files written before it existed lack the line and read as on.
    std::int32_t useLoudness = 1;
    // The integrated loudness (LUFS) new songs are brought to. Files written
    // before it existed lack the line and read as -14.
    std::int32_t loudnessTarget = -14;

    static constexpr int kFieldCount = 20;

    // The ranges of the options dialog. Its time fields have no upper limit;
    // no default length or position needs more than five minutes.
    static constexpr std::int32_t kLongestTimeMs = 5 * 60 * 1000;
    static constexpr std::int32_t kFewestLevelBuffers = 3;
    static constexpr std::int32_t kMostLevelBuffers = 10;
    static constexpr std::int32_t kFewestUpdatesPerSecond = 1;
    static constexpr std::int32_t kMostUpdatesPerSecond = 20;
    // From a quiet broadcast level to a loud master.
    static constexpr std::int32_t kQuietestLoudnessTarget = -30;
    static constexpr std::int32_t kLoudestLoudnessTarget = -5;

    void SetDefaults();

    // The file's text: one "key=value" line per field, "endConfig=1" and an
    // empty line.
    std::string FormatOptions() const;

    // Parses the text into the record and returns the characters consumed up to
    // and including the "endConfig" line. Throws ErrorText on the first fault;
    // the fields stored before it keep their new values.
    std::size_t ParseOptions(std::string_view text);

    // Reads the options file when there is one. A fault is shown as a warning and
    // the record keeps what it holds at that moment. Then every field read is
    // brought into its range (switches 0 or 1, times 0 to kLongestTimeMs, the
    // stop point from -kLongestTimeMs, the sound buffers as the dialog offers),
    // with one warning that names each key brought in.
    void LoadOptions();

    // Brings every field to the nearest end of its range and returns one line
    // per field that was outside, "KEY=VALUE is outside LOW to HIGH and is taken
    // as NEW\n"; empty when all were inside.
    std::string BringIntoRange();

    // Writes the options file. The text goes to a new file beside it that
    // replaces the old one only once it is complete and on the disk, so a failed
    // write or a power cut leaves the previous file as it was. A fault is shown
    // as a warning.
    void SaveOptions() const;

    bool operator==(const Options&) const = default;
};

// Reads a decimal integer the way scanf's %d does: leading blanks, an optional
// sign, digits, anything after them ignored. Values beyond 32 bits saturate.
// False when no number can be read.
bool ScanInteger(const std::string& text, std::int32_t& number);

// Reads the whole file into text. False, with errno set, when it cannot be
// opened; a failure after that (a folder, an error of the disk) raises
// "In file PATH : seek|ftell|fread error errno E lasterror L".
bool ReadTextFile(const std::string& path, std::string& text);

// Where the options file lives: "DIRECTORY/NAME.ini" from programDirectory and
// programName while that folder may be written (a build tree, a portable copy);
// otherwise, as for an installed program, UserOptionsFilePath().
std::string OptionsFilePath();

// "$XDG_CONFIG_HOME/pulsadeck/pulsadeck.ini", or "~/.config/pulsadeck/
// pulsadeck.ini" when that variable is unset or not an absolute path; empty
// when no home folder is known.
std::string UserOptionsFilePath();

// A base folder of the user's, as the XDG base-directory rule gives it: the
// variable's value when it is an absolute path, else HOME/underHome (HOME or
// the user record); empty when no home folder is known.
std::string UserBaseFolder(const char* variable, const char* underHome);

// Splits the key=value line at the start of the text. The key runs to the first
// '=' (across line ends), the value from there to the first NUL, CR or LF; they
// are cut to keySize - 1 and valueSize - 1 characters. Returns the characters
// consumed, the CR and LF after the value included, or 0 when the text holds no
// '=' before its end or a NUL.
std::size_t SplitKeyValueLine(std::string_view text, std::string& key, std::size_t keySize,
                              std::string& value, std::size_t valueSize);
