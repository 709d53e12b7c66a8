#pragma once

// The window side of a deck: its controls, their notices and its painting.
// The deck (PartnerFileReader) is the window itself; this object, which the
// deck owns, handles the deck's window messages for it.
//
// Threads: the user-interface thread only.

#include "platform/Types.h"
#include "platform/windows/WinTypes.h"

class PartnerFileReader;

class DeckWindow {
  public:
    // The deck's window command that closes the deck.
    static constexpr platform::WORD kCommandClose = 4;

    // The deck is not owned; it owns this object.
    explicit DeckWindow(PartnerFileReader& deck);

    // The render's volume and pitch notices are taken (the sliders that will
    // follow them are not built yet). Closing or destroying the window, or its
    // close command, asks for the deck's removal, which the main window makes
    // once this message is done: the window never destroys itself while one
    // of its own messages runs. The result is 0 for a message taken, else 1.
    int OnMessage(platform::HWND handle, platform::UINT message, platform::WPARAM wParam,
                  platform::LPARAM lParam);

  private:
    PartnerFileReader& deck;
};
