#pragma once

// The modal "Options" dialog: the options record edited on three tab pages,
// "Songs defaults", "Display options" and "Sound out options". It works on a
// copy, which reaches the record only through OK; Cancel, Escape and the close
// box drop every edit, on every page. Leaving a page and OK read its controls
// back into the copy; a time or number field that refuses its text keeps the
// dialog open on its page (see PageDialog).
//
// What the options change: new songs take the song defaults, the displays take
// their switches at their next paint, and the sound output takes the buffer
// settings the next time it starts; while it runs they are shown disabled.
//
// User-interface thread only.

#include <cstdint>
#include <vector>

#include "shell/Options.h"
#include "toolkit/PageDialog.h"

class Static;

class OptionsDialog : public PageDialog {
  public:
    enum Page { kSongsDefaults = 0, kDisplayOptions = 1, kSoundOutOptions = 2 };

    // owner: the main window; options: its record (not owned), written by OK
    // only; soundRunning: the sound output runs now. Shows page 0, filled.
    OptionsDialog(Fenetre* owner, Options& options, bool soundRunning);

    int OnMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                  platform::LPARAM lParam) override;

    // The control of an option on the page shown ("defaultMixingLen"), null
    // when that option is not on it.
    Widget* ControlOf(const char* key) const;

    // The dialog's size: wide enough for the captions and the three tabs in the
    // interface font; the five switches of the first page are followed by the
    // lengths, and each row beyond them (a switch, the loudness target) makes
    // the dialog a row higher.
    static constexpr int kWidth = 380;
    static int Height();

    Options workingOptions;

  protected:
    void BuildPage(int page) override;
    void FillPage() override;
    void ReadPage() override;
    void Apply() override;

  private:
    // One control of the page shown and the option it edits.
    struct Bound {
        Widget* widget;
        const char* key;
        std::int32_t Options::*field;
        enum Kind { kCheckBox, kTime, kNumber, kSlider } kind;
        Static* valueText;  // a slider's number beside it, else null
    };

    void ShowSliderValues();

    Options& options;  // the main window's; not owned
    bool soundRunning;
    std::vector<Bound> bound;
};
