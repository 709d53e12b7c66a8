#pragma once

// The modal "Properties" dialog of the songs selected in the titles list, on
// three tab pages: "Mixing options" (the songs' mixing settings, editable),
// "MP3 infos" (the file and its tag) and "Tempolink infos" (the analysis
// results); the last two, and the title and length of the first, are shown for
// a single song only, read-only.
//
// The dialog edits a working copy of the settings, taken from the first song.
// OK writes into every selected song the settings whose value the dialog
// changed, each song keeping its own value of the others (with one song that
// is every edit), and brings each song's times into range. Cancel, Escape and
// the close box write nothing. A time field that refuses its text keeps the
// dialog open (see PageDialog).
//
// The analysis worker writes a song's status, length, stop point and results:
// they are read under its lock, and a song being analysed shows its status
// only. What is shown is what held when the page was built.
//
// User-interface thread only.

#include <array>
#include <vector>

#include "playlist/SongEntry.h"
#include "toolkit/PageDialog.h"

class Options;

class PropertiesDialog : public PageDialog {
  public:
    enum Page { kMixingOptions = 0, kMp3Infos = 1, kTempolinkInfos = 2 };

    // The settings the dialog edits, in the order of kSettings.
    struct Setting {
        const char* name;  // the field's window name
        int SongEntry::*member;
    };
    static const std::array<Setting, 14> kSettings;
    using Values = std::array<int, 14>;

    // entries: the selected songs in row order, at least one (not owned);
    // options: for the defaults that bring the times into range (not owned).
    // Shows the mixing page, filled.
    PropertiesDialog(Fenetre* owner, std::vector<SongEntry*> entries, const Options& options);

    // The settings as the dialog opened (the first song's) and as edited.
    const Values& Shown() const { return shown; }
    const Values& Working() const { return working; }

    // After OK: a song left out of the analysis was switched to it and waits
    // for the worker, which the caller starts.
    bool analysisWanted = false;

    static constexpr int kWidth = 450;
    static int Height();

  protected:
    void BuildPage(int page) override;
    void FillPage() override;
    void ReadPage() override;
    void Apply() override;

  private:
    // What the worker writes, read under its lock when a page is filled.
    struct Analysis {
        int status = 0;
        int songLength = 0;
        int plannedStart = 0;    // where the song starts in a mix (SongEntry::PlannedStart)
        bool tempoDone = false;  // bpm, beats and coverage are final
        bool fadesDone = false;  // the fade and silence answers are final
        double bpm = 0.0;
        int beatCount = 0;
        int coverage = 0;
        int silenceInFound = 0;
        int silenceOutFound = 0;
        int fadeInFound = 0;
        int fadeOutFound = 0;
        double loudness = SongEntry::kNoLoudness;  // measured or not, whatever the status
        double loudnessPeak = 0.0;
        double loudnessTarget = SongEntry::kLoudnessTarget;  // the level it is brought to
    };
    static Analysis ReadAnalysis(const SongEntry& entry);
    // "-9.3 LUFS, played -4.7 dB", or "not measured".
    static std::string LoudnessText(const Analysis& analysis);

    std::vector<SongEntry*> entries;  // not owned
    const Options& options;           // not owned
    Values shown{};
    Values working{};
};
