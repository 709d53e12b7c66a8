/*
 * Shows the program's options on three pages and lets the user edit a working copy of them, so the
 * owner's record changes only when Apply copies the whole working record back. BuildPage creates
 * the controls of one page and lists each in bound with its key, its Options member and its kind.
 * FillPage and ReadPage then walk that list, one from the working copy to the controls and the
 * other back. Since bound covers only the page built last, edits must be read with ReadPage before
 * another page is built.
 */
#include "shell/OptionsDialog.h"

#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "platform/controls/CommCtrl.h"
#include "platform/windows/Windows.h"
#include "toolkit/Button.h"
#include "toolkit/EditNumber.h"
#include "toolkit/EditTimeLength.h"
#include "toolkit/FontHandler.h"
#include "toolkit/Static.h"
#include "toolkit/TabControl.h"
#include "toolkit/TrackBar.h"

using namespace platform;

namespace {

// One row of a switch page. The member pointer is applied to workingOptions later, so one loop can
// build, fill and read every switch; key is the name under which ControlOf finds the control.
struct CheckBoxSpec {
    const char* name;
    const char* caption;
    const char* key;
    std::int32_t Options::*field;
};

// As CheckBoxSpec, for a length or position in milliseconds. allowNegative goes to the edit field
// as ALLOWNEGATIVE and is 1 only for defaultStopAt, whose negative values count back from the
// song's end.
struct TimeSpec {
    const char* name;
    const char* caption;
    const char* key;
    std::int32_t Options::*field;
    int allowNegative;
};

// "Songs defaults": the switches every new song starts with, one a row from
// y 50, then the lengths and positions.
constexpr CheckBoxSpec kSongSwitches[] = {
    {"use tempolink", "Do Tempolink analysis on songs", "useTempolink", &Options::useTempolink},
    {"use fadedetect", "Do fading detection analysis on songs", "useFadingDetection",
     &Options::useFadingDetection},
    {"auto fade in", "Auto fade in", "useFadeIn", &Options::useFadeIn},
    {"auto fade out", "Auto fade out", "useFadeOut", &Options::useFadeOut},
    {"split pitching", "Default pitching done on both songs", "splitPitching",
     &Options::splitPitching},
    {"use half double", "Default matching of half or double tempo", "useHalfDouble",
     &Options::useHalfDouble},
    {"use bar align", "Default mixing on bars and phrases", "useBarAlign", &Options::useBarAlign},
    {"use loudness", "Bring songs to a common loudness", "useLoudness", &Options::useLoudness},
};

constexpr TimeSpec kSongTimes[] = {
    {"default mixing len", "Default length for mix", "defaultMixingLen", &Options::defaultMixingLen,
     0},
    {"default fading len", "Default length for fading", "defaultFadingLen",
     &Options::defaultFadingLen, 0},
    {"default pitching len", "Default length for changing pitch", "defaultPitchingLen",
     &Options::defaultPitchingLen, 0},
    {"default start at", "Default playing begin position", "defaultStartAt",
     &Options::defaultStartAt, 0},
    {"default stop at", "Default playing end position", "defaultStopAt", &Options::defaultStopAt,
     1},
};

// Four rows, at y 50, 80, 110 and 140; the order here is the order on the page.
constexpr CheckBoxSpec kDisplaySwitches[] = {
    {"main show signal", "Show sound signal on main dialog", "mainShowSignal",
     &Options::mainShowSignal},
    {"main show histo", "Show spectrum analyzer on main dialog", "mainShowAnalyzer",
     &Options::mainShowAnalyzer},
    {"partner show signal", "Show sound signal on songs dialogs", "partnerShowSignal",
     &Options::partnerShowSignal},
    {"partner show histo", "Show spectrum analyzer on songs dialogs", "partnerShowAnalyzer",
     &Options::partnerShowAnalyzer},
};

// The loudness target sits on the row under its switch, which is the last one,
// so that the two read as one setting.
static_assert(std::end(kSongSwitches)[-1].field == &Options::useLoudness);

// The height of one row on the switch and length pages. The controls are 20 high, which leaves a
// gap of 10 between rows.
constexpr int kRow = 30;
constexpr int kTimeX = 250;
constexpr int kFirstRow = 50;
// Five switches on the first page would be followed by the lengths at y 200;
// each row beyond them (more switches, the loudness target) moves the lengths,
// and the dialog's bottom, one row down.
constexpr int kExtraRows = static_cast<int>(std::size(kSongSwitches)) - 5 + 1;
// With eight switches kExtraRows is 8 - 5 + 1 = 4, so the lengths start at 200 + 4 * 30 = 320. The
// switches then take y 50 to 260 and the loudness target y 290, just above.
constexpr int kFirstTimeRow = 200 + kExtraRows * kRow;

}  // namespace

// One height serves all three pages, set by the first, which is the tallest: 450 + 4 * 30 = 570,
// with the last length at y 440. The constructor calls this before its base class is built, so it
// may depend on constants only, not on the dialog's state.
int OptionsDialog::Height() {
    return 450 + kExtraRows * kRow;
}

OptionsDialog::OptionsDialog(Fenetre* owner, Options& options, bool soundRunning)
    : PageDialog(owner, kWidth, Height(), "Options",
                 {"Songs defaults", "Display options", "Sound out options"}),
      options(options),
      soundRunning(soundRunning) {
    workingOptions.SetDefaults();
    // The copy has to be made before the first page is shown, because FillPage takes the values
    // from workingOptions.
    workingOptions = options;
    ShowPage(kSongsDefaults);
}

// Builds the controls without their values, which FillPage sets afterwards from bound. A page
// number that is none of the three leaves the page and bound empty.
void OptionsDialog::BuildPage(int page) {
    // Entries left from an earlier page would make FillPage and ReadPage work on that page's
    // controls as well.
    bound.clear();
    const int w = ClientWidth();
    auto addCheckBox = [&](const CheckBoxSpec& spec, int y) {
        Button& box = AddToPage<Button>(30, y, w - 50, 20, spec.name, Button::kCheckBox,
                                        ResourceList{{"CAPTION", spec.caption}});
        // The kind must match the class of the widget just created, since FillPage and ReadPage
        // choose their static_cast by it. The last member is the text that shows a slider's
        // position, null for every other kind.
        bound.push_back({&box, spec.key, spec.field, Bound::kCheckBox, nullptr});
    };
    switch (page) {
        case kSongsDefaults: {
            int y = kFirstRow;
            for (const CheckBoxSpec& spec : kSongSwitches) {
                addCheckBox(spec, y);
                y += kRow;
            }
            {
                // Its caption starts under the switch's text, the field lines
                // up with the lengths below.
                auto& target = AddToPage<EditNumber>(
                    kTimeX, y, w - kTimeX - 20, 20, "loudness target", 0,
                    ResourceList{{"CAPTION", "Loudness target (LUFS)"},
                                 {"STATICLIMIT", 50},
                                 {"LIMINF", Options::kQuietestLoudnessTarget},
                                 {"LIMSUP", Options::kLoudestLoudnessTarget}});
                bound.push_back(
                    {&target, "loudnessTarget", &Options::loudnessTarget, Bound::kNumber, nullptr});
            }
            // The loop above left y on the target's row, 290, so the lengths start from their own
            // constant, one row further down.
            y = kFirstTimeRow;
            for (const TimeSpec& spec : kSongTimes) {
                // The captions run from x 30 to 5 pixels before the field.
                auto& field =
                    AddToPage<EditTimeLength>(kTimeX, y, w - kTimeX - 20, 20, spec.name, 0,
                                              ResourceList{{"CAPTION", spec.caption},
                                                           {"ALLOWNEGATIVE", spec.allowNegative},
                                                           {"ALLOWMS", 1},
                                                           {"STATICLIMIT", 30}});
                bound.push_back({&field, spec.key, spec.field, Bound::kTime, nullptr});
                y += kRow;
            }
            break;
        }
        case kDisplayOptions: {
            int y = kFirstRow;
            for (const CheckBoxSpec& spec : kDisplaySwitches) {
                addCheckBox(spec, y);
                y += kRow;
            }
            break;
        }
        case kSoundOutOptions: {
            // The array lives only during this call, but bound may keep spec.key afterwards
            // because it points to a string literal.
            struct SliderSpec {
                const char* labelName;
                const char* caption;
                const char* key;
                std::int32_t Options::*field;
                int y, minimum, maximum, pageSize;
            } sliders[] = {
                {"updatesPerSecondLab", "Soundcard updates per second", "updatesPerSecond",
                 &Options::updatesPerSecond, 50, Options::kFewestUpdatesPerSecond,
                 Options::kMostUpdatesPerSecond, 5},
                {"numLevelBuffersLabel", "Number of soundcard buffers", "numLevelBuffers",
                 &Options::numLevelBuffers, 100, Options::kFewestLevelBuffers,
                 Options::kMostLevelBuffers, 3},
            };
            // Each slider sits 20 below its label: labels at y 50 and 100, sliders at 70 and 120,
            // and the note at 150. The label ends at w - 60, where the number begins.
            for (const SliderSpec& spec : sliders) {
                Static& label = AddToPage<Static>(30, spec.y, w - 90, 20, spec.labelName, 0,
                                                  ResourceList{{"CAPTION", spec.caption}});
                // The position as a number, which the slider itself does not show.
                Static& value = AddToPage<Static>(w - 60, spec.y, 30, 20, "value", 0,
                                                  ResourceList{{"CAPTION", ""}, {"JUSTIFY", 1}});
                TrackBar& slider =
                    AddToPage<TrackBar>(30, spec.y + 20, w - 50, 20, spec.key, 0,
                                        ResourceList{{"DISPOSITION", 0}, {"TICKFREQ", 1}});
                // The range is set while building, so it is in place before FillPage sets the
                // position. It uses the same constants as the range check on the options file, so
                // a loaded value fits the slider.
                slider.SetRange(spec.minimum, spec.maximum);
                slider.SetPage(spec.pageSize);
                slider.Apply();
                bound.push_back({&slider, spec.key, spec.field, Bound::kSlider, &value});
                // The buffers cannot change while the output runs.
                if (soundRunning) {
                    // Disabled sliders stay in bound, so they are still filled and read back like
                    // the others.
                    label.Enable(false);
                    value.Enable(false);
                    slider.Enable(false);
                }
            }
            AddToPage<Static>(
                30, 150, w - 50, 20, "sound out note", 0,
                ResourceList{{"CAPTION", soundRunning
                                             ? "Stop the sound output to change these."
                                             : "Taken when the sound output next starts."}});
            break;
        }
        default:
            break;
    }
}

// Copies the working values into the controls of the page built last; fields on other pages are
// not touched.
void OptionsDialog::FillPage() {
    for (const Bound& control : bound) {
        const std::int32_t value = workingOptions.*control.field;
        switch (control.kind) {
            case Bound::kCheckBox:
                // Any value but 0 shows as ticked, and ReadPage stores a ticked box as 1, so a 2
                // would come back as 1.
                static_cast<Button*>(control.widget)->SetState(value != 0);
                break;
            case Bound::kTime:
                static_cast<EditTimeLength*>(control.widget)->SetValue(value);
                break;
            case Bound::kNumber:
                static_cast<EditNumber*>(control.widget)->SetValue(static_cast<int>(value));
                break;
            case Bound::kSlider: {
                auto* slider = static_cast<TrackBar*>(control.widget);
                slider->SetPos(value);
                slider->MarkRedraw();
                slider->Apply();
                break;
            }
        }
    }
    // Puts the numbers beside the sliders at once, without waiting for a scroll message.
    ShowSliderValues();
}

// The reverse of FillPage, into workingOptions only. Fields without a control on this page keep
// what they held, so the edits of several pages add up in the one record.
void OptionsDialog::ReadPage() {
    for (const Bound& control : bound) {
        switch (control.kind) {
            case Bound::kCheckBox:
                workingOptions.*control.field =
                    static_cast<Button*>(control.widget)->GetState() ? 1 : 0;
                break;
            case Bound::kTime: {
                int milliseconds = 0;
                static_cast<EditTimeLength*>(control.widget)->GetValue(milliseconds);
                workingOptions.*control.field = milliseconds;
                break;
            }
            case Bound::kNumber: {
                // Only a text within the limits gets here (the page is checked
                // first), so the value is always set.
                int number = workingOptions.*control.field;
                static_cast<EditNumber*>(control.widget)->GetValue(number);
                workingOptions.*control.field = number;
                break;
            }
            case Bound::kSlider:
                workingOptions.*control.field = static_cast<TrackBar*>(control.widget)->GetPos();
                break;
        }
    }
}

// Writes back every field, those of pages never opened included; these still hold the values
// copied in by the constructor. It reads no controls, so ReadPage has to run first for the current
// page's edits to count.
void OptionsDialog::Apply() {
    options = workingOptions;
}

// Finds a control by its options key, on the page built last only; a key of another page or an
// unknown one gives null. The string_view compares the characters, where == on two char pointers
// would compare addresses. The key itself must not be null.
Widget* OptionsDialog::ControlOf(const char* key) const {
    for (const Bound& control : bound) {
        if (std::string_view(control.key) == key) return control.widget;
    }
    return nullptr;
}

void OptionsDialog::ShowSliderValues() {
    for (const Bound& control : bound) {
        // Only sliders are given a valueText, so passing this test also makes the cast to TrackBar
        // below valid.
        if (control.valueText == nullptr) continue;
        const std::string text = std::to_string(static_cast<TrackBar*>(control.widget)->GetPos());
        SetWindowText(control.valueText->hwnd, text.c_str());
    }
}

int OptionsDialog::OnMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    // Refreshes the numbers of all sliders on the page by asking each for its position, so it need
    // not know which one moved. The message still goes on to PageDialog, whose result is returned.
    if (message == WM_HSCROLL) ShowSliderValues();
    return PageDialog::OnMessage(handle, message, wParam, lParam);
}
