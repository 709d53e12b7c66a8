#include "mainwindow/MainWindow.h"

#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "shell/tempolink.h"

using namespace platform;

// The About dialog: any command in it (its OK button, Enter, Escape) closes it.
static INT_PTR AboutProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

MainWindow::MainWindow(int showCommand)
    : Fenetre(nullptr, -1, -1, kInitialWidth, kInitialHeight, kCaption, kMainWindow,
              {{"CANRESIZE", 1}}) {
    options.SetDefaults();
    options.LoadOptions();
    accelerators = LoadAccelerators(programInstance, MAKEINTRESOURCE(kMenuResource));
    masterVolume = 50;
    ShowNative(showCommand);
}

MainWindow::~MainWindow() = default;

int MainWindow::OnMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            // Destroyed by other means than closing: clean up all the same. The
            // object is gone afterwards, so only the handle argument is used.
            if (handle == hwnd) {
                ReleaseProgramResources();
                PostQuitMessage(0);
            }
            return 1;
        case WM_CLOSE:
            // Destroys this object; the default processing then finds the native
            // window already gone.
            ReleaseProgramResources();
            return 1;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCommandExit) {
                PostMessage(hwnd, WM_CLOSE, 0, 0);
            } else if (LOWORD(wParam) == kCommandAbout) {
                DialogBox(programInstance, MAKEINTRESOURCE(kAboutDialog), hwnd, AboutProcedure);
            }
            return 0;
        default:
            return 1;
    }
}
