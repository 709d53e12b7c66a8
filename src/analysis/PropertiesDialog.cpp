/*
 * Edits the mixing settings of the selected songs and shows the file and analysis data of a single
 * one. The settings live in two arrays indexed like kSettings: shown keeps the first song's values
 * as they were at the start, and working takes the edits. BuildPage creates a page's controls,
 * FillPage loads them and ReadPage collects them, with the control names as the only link between
 * the three. Apply compares working with shown, writes just the differences into each song, and
 * may send a song back to the analysis. Song data that the worker may write is accessed under that
 * song's worker lock.
 */
#include "analysis/PropertiesDialog.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/windows/Windows.h"
#include "shell/Options.h"
#include "threads/Locker.h"
#include "toolkit/Button.h"
#include "toolkit/EditNumber.h"
#include "toolkit/EditTimeLength.h"
#include "toolkit/Static.h"

using namespace platform;

static constexpr const char* kModule = "PropertiesDialog";

// The check boxes first, then the times, as the mixing page shows them.
const std::array<PropertiesDialog::Setting, 14> PropertiesDialog::kSettings{{
    {"useTempolink", &SongEntry::useTempolink},
    {"useFadeDetect", &SongEntry::useFadeDetect},
    {"use fade in", &SongEntry::useFadeIn},
    {"use fade out", &SongEntry::useFadeOut},
    {"split pitching", &SongEntry::splitPitching},
    {"useHalfDouble", &SongEntry::useHalfDouble},
    {"useBarAlign", &SongEntry::useBarAlign},
    {"useLoudness", &SongEntry::useLoudness},
    {"fadingInLen", &SongEntry::fadingInLen},
    {"fadingOutLen", &SongEntry::fadingOutLen},
    {"pitchingLen", &SongEntry::pitchingLen},
    {"startAt", &SongEntry::startAt},
    {"stopAt", &SongEntry::stopAt},
    {"mixingLen", &SongEntry::mixingLen},
}};

namespace {

// The first kSwitchCount entries of kSettings and kCaptions become check boxes and the rest time
// fields. A new switch must go before the times in both tables, and this count must grow with it.
constexpr int kSwitchCount = 8;
// Parallel to kSettings: the caption at index i labels the setting at index i, so both tables must
// be reordered together.
constexpr const char* kCaptions[] = {
    "Try tempolink mix at end",
    "Use fading auto detection results",
    "Fade at begin",
    "Fade at end",
    "Pitching done on both songs",
    "Match half or double tempo",
    "Mix on bars and phrases",
    "Play at the common loudness",
    "Fading in length",
    "Fading out length",
    "Pitching length",
    "Start at",
    "Stop at",
    "Mixing length",
};
// Positions in kSettings, counted from 0. They must follow when an entry is added or moved,
// because BuildPage and Apply treat these two settings specially.
constexpr int kStartAtSetting = 11;
constexpr int kStopAtSetting = 12;
constexpr const char* kOneSongOnly = "Shown when a single song is selected.";

constexpr int kRow = 30;
// The five switches of the mixing page are followed by the times 45 pixels
// below the last; each switch beyond them moves the times, and the dialog's
// bottom, one row down.
constexpr int kExtraSwitches = kSwitchCount - 5;

// Runs the reading or writing under the worker lock, when the song is in a list
// whose worker may write it.
void UnderWorkerLock(const SongEntry& entry, const std::function<void()>& work) {
    // Without a lock the work runs directly. In both cases it has finished when this function
    // returns, which is why callers can pass lambdas that capture their locals by reference.
    if (entry.workerLock == nullptr) {
        work();
        return;
    }
    ScopedLock hold(*entry.workerLock, kModule, __LINE__);
    work();
}

}  // namespace

// With eight switches, three more than the five the base height allows for, this gives 550 + 3 *
// 30 = 640.
int PropertiesDialog::Height() {
    return 550 + kExtraSwitches * kRow;
}

// The selection must not be empty, as the first song is read without a check. The options are kept
// by reference and must outlive the dialog.
PropertiesDialog::PropertiesDialog(Fenetre* owner, std::vector<SongEntry*> selected,
                                   const Options& options)
    : PageDialog(owner, kWidth, Height(), "Properties",
                 {"Mixing options", "MP3 infos", "Tempolink infos"}),
      entries(std::move(selected)),
      options(options) {
    const SongEntry& first = *entries.front();
    UnderWorkerLock(first, [&] {
        for (std::size_t i = 0; i < kSettings.size(); ++i) shown[i] = first.*kSettings[i].member;
    });
    // Both arrays must be set before the page is shown, since FillPage takes the values of the
    // setting fields from working.
    working = shown;
    ShowPage(kMixingOptions);
}

// Copies everything in one locked section, so the values belong together and the caller can fill
// its controls without holding the lock. Results that are not final keep the defaults of Analysis.
PropertiesDialog::Analysis PropertiesDialog::ReadAnalysis(const SongEntry& entry) {
    Analysis analysis;
    UnderWorkerLock(entry, [&] {
        analysis.status = entry.tempolinkStatus;
        analysis.songLength = entry.songLength;
        analysis.plannedStart = entry.tempolinkStatus == SongEntry::StatusAnalysing
                                    ? entry.startAt
                                    : entry.PlannedStart();
        // A song being analysed has its results written as the worker goes,
        // without the lock: they are left out until it is done.
        analysis.tempoDone =
            analysis.status == SongEntry::StatusOk || analysis.status == SongEntry::StatusFailed;
        // A song left out of the tempo analysis still has final fade and silence answers, so
        // StatusNotUsed counts here but not for tempoDone.
        analysis.fadesDone = analysis.tempoDone || analysis.status == SongEntry::StatusNotUsed;
        if (analysis.tempoDone) {
            analysis.bpm = entry.bpm;
            analysis.beatCount = static_cast<int>(entry.beats.size());
            analysis.coverage = entry.coverage;
        }
        // Taken whatever the status; LoudnessText recognises a song that has not been measured by
        // the value itself.
        analysis.loudness = entry.loudness;
        analysis.loudnessPeak = entry.loudnessPeak;
        analysis.loudnessTarget = entry.loudnessTarget;
        if (analysis.fadesDone) {
            analysis.silenceInFound = entry.silenceInFound;
            analysis.silenceOutFound = entry.silenceOutFound;
            analysis.fadeInFound = entry.fadeInFound;
            analysis.fadeOutFound = entry.fadeOutFound;
        }
    });
    return analysis;
}

// Only creates the controls; the values come from FillPage. The names given here must match the
// ones FillPage and ReadPage compare, and the control types must match the casts made there.
void PropertiesDialog::BuildPage(int page) {
    const int w = ClientWidth();
    const bool single = entries.size() == 1;
    const int fieldWidth = w - 140;
    auto text = [&](int y, const char* name, const char* caption) -> EditField& {
        return AddToPage<EditField>(
            120, y, fieldWidth, 20, name, 0,
            ResourceList{{"READONLY", 1}, {"CAPTION", caption}, {"STATICLIMIT", 15}});
    };
    auto time = [&](int y, const char* name, const char* caption, int readOnly,
                    int allowNegative) -> EditTimeLength& {
        return AddToPage<EditTimeLength>(120, y, fieldWidth, 20, name, 0,
                                         ResourceList{{"READONLY", readOnly},
                                                      {"CAPTION", caption},
                                                      {"STATICLIMIT", 15},
                                                      {"ALLOWMS", 1},
                                                      {"ALLOWNEGATIVE", allowNegative}});
    };
    auto number = [&](int y, const char* name, const char* caption, int supportsFloat) {
        AddToPage<EditNumber>(120, y, fieldWidth, 20, name, 0,
                              ResourceList{{"READONLY", 1},
                                           {"CAPTION", caption},
                                           {"SUPPORTSFLOAT", supportsFloat},
                                           {"STATICLIMIT", 15}});
    };
    auto checkBox = [&](int y, const char* name, const char* caption, int readOnly) {
        AddToPage<Button>(100, y, w - 120, 20, name, Button::kCheckBox,
                          ResourceList{{"CAPTION", caption}, {"READONLY", readOnly}});
    };
    switch (page) {
        case kMixingOptions: {
            // With a single song, the title and length rows take the space above the switches,
            // which then start at 100 instead of 40.
            const int d = single ? 100 : 40;
            if (single) {
                text(40, "title", "Title");
                time(70, "songLength", "Length", 1, 0);
            }
            for (int i = 0; i < kSwitchCount; ++i) {
                checkBox(d + kRow * i, kSettings[i].name, kCaptions[i], 0);
            }
            // For a single song this is 100 + 165 + 90 = 355, which is 45 below the last switch at
            // 100 + 7 * 30 = 310. The six times then run down to 505.
            const int firstTime = d + 165 + kExtraSwitches * kRow;
            for (int i = kSwitchCount; i < static_cast<int>(kSettings.size()); ++i) {
                // The stop point is the one time that accepts a negative value.
                time(firstTime + kRow * (i - kSwitchCount), kSettings[i].name, kCaptions[i], 0,
                     i == kStopAtSetting ? 1 : 0);
            }
            break;
        }
        case kMp3Infos:
            if (!single) {
                AddToPage<Static>(20, 40, w - 60, 20, "several songs", 0,
                                  ResourceList{{"CAPTION", kOneSongOnly}});
                break;
            }
            text(40, "file name", "File");
            text(70, "artist", "Artist");
            text(100, "title", "Title");
            time(130, "songLength", "Length", 1, 0);
            break;
        case kTempolinkInfos:
            if (!single) {
                AddToPage<Static>(20, 40, w - 60, 20, "several songs", 0,
                                  ResourceList{{"CAPTION", kOneSongOnly}});
                break;
            }
            text(40, "title", "Title");
            time(70, "songLength", "Length", 1, 0);
            number(115, "bpm", "BPM", 1);
            // This field and the next share a name, and FillPage tells them apart by the order in
            // which it meets them. Swapping the two lines would swap the beat count and the
            // coverage.
            number(145, "numbeats", "Number of beats", 0);
            number(175, "numbeats", "Coverage of file", 0);
            text(205, "tempolink Status", "Tempolink Status");
            checkBox(235, "has silence in", "Has silence in", 1);
            checkBox(265, "has silence out", "Has silenceout", 1);
            checkBox(295, "has fade in", "Has fade in", 1);
            checkBox(325, "has fade out", "Has fade out", 1);
            time(355, "planned start", "Starts at", 1, 0);
            text(385, "loudness", "Loudness");
            break;
        default:
            break;
    }
}

// Converts the gain factor to decibels with 20 * log10: a factor of 1 reads "+0.0 dB" and a factor
// of 0.5 reads "-6.0 dB".
std::string PropertiesDialog::LoudnessText(const Analysis& analysis) {
    // Must come before the gain is worked out, so that the value standing for no measurement is
    // never shown as a level.
    if (analysis.loudness <= SongEntry::kNoLoudness) return "not measured";
    const double gain =
        20.0 * std::log10(SongEntry::LoudnessGain(analysis.loudness, analysis.loudnessPeak,
                                                  analysis.loudnessTarget));
    char text[64];
    std::snprintf(text, sizeof text, "%.1f LUFS, played %+.1f dB", analysis.loudness, gain);
    return text;
}

// Works for whichever page is built, by going through its controls and choosing the value by name.
// Settings come from working, so edits already read from the page are shown again; everything else
// comes from the first song.
void PropertiesDialog::FillPage() {
    const SongEntry& first = *entries.front();
    const Analysis analysis = ReadAnalysis(first);
    const std::vector<Widget*>& controls = PageControls();
    // The coverage is the second "numbeats" field.
    int numbersSeen = 0;
    for (Widget* control : controls) {
        const std::string name = control->name.value_or("");
        // Stays -1 for a control that is not a setting, which then goes on to the name tests
        // below.
        int setting = -1;
        for (std::size_t i = 0; i < kSettings.size(); ++i) {
            if (name == kSettings[i].name) setting = static_cast<int>(i);
        }
        if (setting >= 0) {
            if (auto* box = dynamic_cast<Button*>(control)) {
                box->SetState(working[static_cast<std::size_t>(setting)] != 0);
            } else if (auto* field = dynamic_cast<EditTimeLength*>(control)) {
                field->SetValue(working[static_cast<std::size_t>(setting)]);
            }
            continue;
        }
        if (name == "songLength") {
            // The static casts in this chain are unchecked and rely on BuildPage creating each of
            // these names with the same control type on every page that has it.
            static_cast<EditTimeLength*>(control)->SetValue(analysis.songLength);
        } else if (name == "planned start") {
            static_cast<EditTimeLength*>(control)->SetValue(analysis.plannedStart);
        } else if (name == "title") {
            static_cast<EditField*>(control)->SetText(first.title.c_str());
        } else if (name == "file name") {
            static_cast<EditField*>(control)->SetText(first.filename.c_str());
        } else if (name == "artist") {
            static_cast<EditField*>(control)->SetText(first.artist.c_str());
        } else if (name == "loudness") {
            static_cast<EditField*>(control)->SetText(LoudnessText(analysis).c_str());
        } else if (name == "tempolink Status") {
            static_cast<EditField*>(control)->SetText(SongEntry::StatusText(analysis.status));
        } else if (name == "bpm") {
            auto* field = static_cast<EditNumber*>(control);
            // Until the tempo results are final the field is left blank, so that the default 0 is
            // not taken for a measured tempo.
            if (analysis.tempoDone) {
                field->SetValue(analysis.bpm);
            } else {
                field->SetText("");
            }
        } else if (name == "numbeats") {
            auto* field = static_cast<EditNumber*>(control);
            // The counter must advance even when the results are not final, so it is stepped here,
            // ahead of the test.
            const int value = numbersSeen++ == 0 ? analysis.beatCount : analysis.coverage;
            if (analysis.tempoDone) {
                field->SetValue(value);
            } else {
                field->SetText("");
            }
        } else if (auto* box = dynamic_cast<Button*>(control)) {
            // Any check box not named in the first three tests is taken for "has fade out", so a
            // further box needs its own test here. The notice for several songs is no Button and
            // is left as built.
            const int found = name == "has silence in"    ? analysis.silenceInFound
                              : name == "has silence out" ? analysis.silenceOutFound
                              : name == "has fade in"     ? analysis.fadeInFound
                                                          : analysis.fadeOutFound;
            box->SetState(found != 0);
        }
    }
}

// Only the mixing page has controls with setting names, so reading either of the other pages
// leaves working as it was.
void PropertiesDialog::ReadPage() {
    for (Widget* control : PageControls()) {
        const std::string name = control->name.value_or("");
        for (std::size_t i = 0; i < kSettings.size(); ++i) {
            if (name != kSettings[i].name) continue;
            if (auto* box = dynamic_cast<Button*>(control)) {
                working[i] = box->GetState() ? 1 : 0;
            } else if (auto* field = dynamic_cast<EditTimeLength*>(control)) {
                // The field stores its value directly into the working copy, through the reference
                // passed here.
                field->GetValue(working[i]);
            }
        }
    }
}

// Handles each song in its own locked section, so the old flags, the new values and the status
// change cannot be interleaved with the worker's locked writes. One song that needs analysis is
// enough to set analysisWanted.
void PropertiesDialog::Apply() {
    for (SongEntry* entry : entries) {
        // The worker writes the stop point and the status under its lock.
        UnderWorkerLock(*entry, [&] {
            // These three must be taken before the loop below overwrites the switches, because the
            // tests further down look for a change from off to on.
            const bool tempoWas = entry->useTempolink != 0;
            const bool analysedWas = tempoWas || entry->useFadeDetect != 0;
            const bool loudnessWas = entry->useLoudness != 0;
            for (std::size_t i = 0; i < kSettings.size(); ++i) {
                // The comparison is with the first song's opening value, not with this song's. If
                // the first song has a mixing length of 8000 and this one 5000, an untouched field
                // leaves 5000 here, while an edit to 6000 gives both songs 6000.
                if (working[i] != shown[i]) entry->*kSettings[i].member = working[i];
            }
            // A start point typed in is the user's own, even the default one.
            if (working[kStartAtSetting] != shown[kStartAtSetting]) entry->startAtSet = 1;
            // Comes after the new values and startAtSet are stored, so that the times are brought
            // into range as they will be kept. It runs even for a song that received no change.
            entry->NormaliseTimes(options);
            // A song whose tempo was left out of the analysis, or all of whose
            // analysis was, waits for the analysis again once it asks for it.
            const bool wantsMore = (!tempoWas && entry->useTempolink != 0) ||
                                   (!analysedWas && entry->useFadeDetect != 0);
            // For example, a song with both switches off and StatusNotUsed goes back to StatusNone
            // when fade detection is ticked. If its tempolink switch was already on, ticking fade
            // detection alone does not reset it.
            if (wantsMore && entry->tempolinkStatus == SongEntry::StatusNotUsed) {
                entry->tempolinkStatus = SongEntry::StatusNone;
                analysisWanted = true;
            }
            // A song analysed without its loudness is analysed again for it.
            const bool settled = entry->tempolinkStatus == SongEntry::StatusOk ||
                                 entry->tempolinkStatus == SongEntry::StatusFailed ||
                                 entry->tempolinkStatus == SongEntry::StatusNotUsed;
            // A song that is waiting or being analysed is not settled and keeps its status. That
            // includes one the test above has just set back to StatusNone.
            if (!loudnessWas && entry->useLoudness != 0 &&
                entry->loudness <= SongEntry::kNoLoudness && settled) {
                entry->tempolinkStatus = SongEntry::StatusNone;
                analysisWanted = true;
            }
        });
    }
}
