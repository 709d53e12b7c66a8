#pragma once

// What the audio player needs of the window that owns it (the main window): its
// options, master volume and displays, its place on the screen, and its message
// queue. The reach up from the engine stays this narrow; the main window
// implements it.

#include <cstdint>

#include "platform/Types.h"
#include "platform/windows/WinTypes.h"

class Fenetre;
class PartnerFileReader;

// Messages the output thread posts (never sends). wParam is the deck for the
// main window's messages, 0 for the deck window's; lParam is 0.
constexpr platform::UINT WM_DECK_PREPARE_NEXT = platform::WM_USER + 10;
constexpr platform::UINT WM_DECK_FINISHED = platform::WM_USER + 11;
constexpr platform::UINT WM_DECK_VOLUME_CHANGED = platform::WM_USER + 13;
constexpr platform::UINT WM_DECK_PITCH_CHANGED = platform::WM_USER + 14;

struct HostPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class PlayerHost {
  public:
    virtual ~PlayerHost() = default;

    // Output thread. Single integers, read without a lock.
    virtual int MasterVolume() const = 0;  // 0..100
    // Whether the main window shows its signal or its analyzer.
    virtual bool ShowsMainDisplay() const = 0;
    // Adds the final mix (mono) to the main signal history under the window's
    // own lock.
    virtual void FeedSignal(int count, const std::int16_t* samples, int deviceFrame) = 0;
    // Posts to the main window; wParam is the deck.
    virtual void PostToMainWindow(platform::UINT message, PartnerFileReader* deck) = 0;
    // Posts to the deck's window (a deck without a window gets nothing).
    virtual void PostToDeckWindow(PartnerFileReader* deck, platform::UINT message) = 0;

    // User-interface thread.
    virtual int NumLevelBuffers() const = 0;   // output buffers in the ring
    virtual int UpdatesPerSecond() const = 0;  // output buffers per second
    // Whether the deck windows show their signal and their analyzer.
    virtual bool DeckShowsSignal() const = 0;
    virtual bool DeckShowsAnalyzer() const = 0;
    virtual HostPlace Place() const = 0;
    // The window that owns the deck windows; null when there is none.
    virtual Fenetre* DeckOwner() = 0;
    // On: (re)start the 40 ms display timer; off: stop it.
    virtual void StartDisplayTimer(bool on) = 0;
    // Clears the main signal history and asks for a repaint.
    virtual void ResetSignal() = 0;
    virtual void ShowWarning(const char* text) = 0;
};
