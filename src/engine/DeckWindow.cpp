#include "engine/DeckWindow.h"

#include "engine/PartnerFileReader.h"
#include "engine/PlayerHost.h"
#include "platform/windows/Windows.h"

using namespace platform;

DeckWindow::DeckWindow(PartnerFileReader& deck) : deck(deck) {}

int DeckWindow::OnMessage(HWND handle, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_DECK_VOLUME_CHANGED:
        case WM_DECK_PITCH_CHANGED:
            return 0;
        case WM_CLOSE:
        case WM_DESTROY:
            if (handle != deck.hwnd) return 1;
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) != kCommandClose) return 1;
            break;
        default:
            return 1;
    }
    deck.AskForRemoval();
    return 0;
}
