#pragma once

// The window side of a deck: its controls, their notices and its painting.
// The deck (PartnerFileReader) is the window itself; this object, which the
// deck owns, builds the deck's controls and handles the deck's window messages
// for it.
//
// The controls, in a window of 280 × 240 that the user may resize within
// 280..1200 × 115..800: Stop, Rew, Play, Pause, Forward and Mute buttons, a
// pitch slider (900..1100 thousandths) with its reset button, the information
// area (elapsed and remaining time, the signal, the analyzer, the beat mark), a
// position bar in tenths of a second and a volume slider, loudest at the top.
// A move of a slider or the bar by the user becomes the deck's operation; the
// program moves them to show what the deck does without that coming back as a
// user's move (the native controls report only the user's moves).
//
// Threads: the user-interface thread only. The deck's operations take the
// deck's lock; painting reads the deck's signal history under it.

#include <cstdint>

#include "platform/Types.h"
#include "platform/graphics/Graphics.h"
#include "platform/windows/WinTypes.h"

class Button;
class DrawingArea;
class PartnerFileReader;
class ScrollBar;
class TrackBar;

class DeckWindow {
  public:
    // The deck's window command that closes the deck.
    static constexpr platform::WORD kCommandClose = 4;
    // The limits of the window's size while the user drags an edge.
    static constexpr int kMinWidth = 280;
    static constexpr int kMaxWidth = 1200;
    static constexpr int kMinHeight = 115;
    static constexpr int kMaxHeight = 800;
    // The pitch slider's range and step, in thousandths.
    static constexpr int kLowestPitch = 900;
    static constexpr int kHighestPitch = 1100;
    // The samples a paint shows: one transform of the analyzer.
    static constexpr int kShownSamples = 512;
    // How long a paint waits for a lock the render holds before it leaves the
    // picture as it is: half a display period.
    static constexpr platform::DWORD kPaintWaitMs = 20;
    // The time texts' colour and font height.
    static constexpr platform::COLORREF kTimeColour = platform::RGB(0, 255, 0);
    static constexpr int kTimeFontHeight = 20;
    static constexpr platform::COLORREF kBeatColour = platform::RGB(255, 0, 0);

    // The deck is not owned; it owns this object.
    explicit DeckWindow(PartnerFileReader& deck);

    // Makes the controls, at their places in a new window. The deck calls it
    // once its song is open, before it shows itself.
    void Build();
    // Gives the sliders and the bar their ranges and positions from the deck,
    // once the window is shown.
    void ApplySettings();

    // Button clicks and slider moves become the deck's operations; the
    // render's volume and pitch notices move their sliders; a size change lays
    // the controls out, within the size limits while an edge is dragged; the
    // paint draws the information area once the deck is built. Closing or
    // destroying the window, or its close command, asks for the deck's
    // removal, which the main window makes once this message is done: the
    // window never destroys itself while one of its own messages runs. The
    // result is 0 for a message taken, else 1.
    int OnMessage(platform::HWND handle, platform::UINT message, platform::WPARAM wParam,
                  platform::LPARAM lParam);

    // Draws the information area (with dc over the window's client area), and
    // moves the position bar to where the deck plays.
    void Paint(platform::HDC dc);

    // Lays the controls out for a client area of width × height.
    void Layout(int width, int height);
    // Holds a dragged window rectangle within the size limits; the dragged
    // edge (WMSZ_*) moves.
    static void ClampSize(platform::WPARAM edge, platform::RECT& rect);

    // The beat mark's height in pixels for an area height pixels high, at song
    // frame shown, with beats (milliseconds) nearestBeat apart from it by the
    // song's bpm; 0 when there is no mark.
    static int BeatMarkHeight(int shown, int rate, int nearestBeat, double bpm, int height);
    // The time texts: the elapsed time of the shown frame and what remains of
    // a song of length frames, both in minutes, seconds and tenths.
    static void TimeTexts(int shown, int length, int rate, char (&elapsed)[32],
                          char (&remaining)[32]);

    // The song frame the last paint showed: that of the first sample heard
    // then, or where the deck stands when nothing of it was heard; -1 before
    // the first paint.
    int shownFrame = -1;

    // The controls, made by Build; owned by the deck's window.
    Button* stopButton = nullptr;
    Button* rewButton = nullptr;
    Button* playButton = nullptr;
    Button* pauseButton = nullptr;
    Button* forwardButton = nullptr;
    Button* muteButton = nullptr;
    TrackBar* pitchSlider = nullptr;
    Button* resetPitchButton = nullptr;
    DrawingArea* infoArea = nullptr;
    ScrollBar* positionBar = nullptr;
    TrackBar* volumeSlider = nullptr;

  private:
    void Clicked(platform::HWND control);
    void Scrolled(platform::HWND control, platform::WPARAM wParam);
    // The modifier keys held at the message being handled (PartnerFileReader's
    // kShift, kCtrl, kAlt).
    static int HeldModifiers();
    // Moves the controls to what the deck holds, without notifying.
    void ShowPosition(int frame);
    void ShowVolume();
    void ShowPitch();

    PartnerFileReader& deck;
    // The bar position last shown, so that a paint moves the bar only when
    // the deck moved on by a tenth of a second.
    int shownTenths = -1;
};
