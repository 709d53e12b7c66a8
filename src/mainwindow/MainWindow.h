#pragma once

// The program's single top-level window, under menu 1000. It owns the options
// and, once they are built, the sound output, the titles list and the main
// displays; closing it ends the program.
//
// Built and used on the user-interface thread. Other threads read masterVolume
// and the display options without a lock (single integers) and reach the window
// only by posted messages.

#include <cstdint>

#include "shell/Options.h"
#include "threads/Locker.h"
#include "toolkit/Fenetre.h"

class MainWindow : public Fenetre {
  public:
    // Creates the window, sets the options to their defaults and reads the
    // options file, loads the accelerators, and shows itself with the show
    // command.
    explicit MainWindow(int showCommand);
    ~MainWindow() override;

    int OnMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                  platform::LPARAM lParam) override;

    static constexpr const char* kCaption = "Pulsadeck";
    static constexpr int kInitialWidth = 560;
    static constexpr int kInitialHeight = 240;
    // The menu and the accelerator table.
    static constexpr platform::WORD kMenuResource = 1000;
    // Menu and accelerator commands.
    static constexpr platform::WORD kCommandExit = 4;
    static constexpr platform::WORD kCommandAbout = 20;
    // The About dialog resource.
    static constexpr platform::WORD kAboutDialog = 301;

    // Guards the main signal history between the output thread and painting.
    Locker lock;
    Options options;
    // 0..100; the render scales the final mix by it.
    std::int32_t masterVolume = 50;
    // Resource 1000; the main loop and the modal pump translate keys with it.
    platform::HACCEL accelerators = nullptr;
};
