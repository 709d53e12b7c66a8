#include "mainwindow/MainWindow.h"

#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "shell/tempolink.h"

using namespace platform;

MainWindow::MainWindow(int showCommand)
    : Fenetre(nullptr, -1, -1, kInitialWidth, kInitialHeight, kCaption, kMainWindow,
              {{"CANRESIZE", 1}}) {
    options.SetDefaults();
    options.LoadOptions();
    accelerators = LoadAccelerators(programInstance, MAKEINTRESOURCE(kMenuResource));
    masterVolume = 50;
    titlesList = std::make_unique<TitlesList>(options, hwnd);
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
            switch (LOWORD(wParam)) {
                case kCommandExit:
                    PostMessage(hwnd, WM_CLOSE, 0, 0);
                    break;
                case kCommandStartTempolinking:
                    titlesList->StartTempolinking();
                    break;
                case kCommandStopTempolinking:
                    titlesList->StopTempolinking();
                    break;
                default:
                    break;
            }
            return 0;
        default:
            return 1;
    }
}
