#pragma once

// A titles list on a window of its own, for tests of the list without the main
// window: the window records what the list sends it and answers nothing.
// Build it after the HeadlessDriver, on the user-interface thread.

#include <memory>
#include <vector>

#include "platform/modules/Modules.h"
#include "playlist/TitlesList.h"
#include "resources/Resources.h"
#include "shell/globals.h"
#include "toolkit/Fenetre.h"

namespace testing_support {

class ListWindow : public Fenetre {
  public:
    ListWindow() : Fenetre(nullptr, 40, 40, 420, 300, "Songs", kToolWindow) {}
    int OnMessage(platform::HWND, platform::UINT message, platform::WPARAM,
                  platform::LPARAM) override {
        received.push_back(message);
        return 1;
    }
    std::vector<platform::UINT> received;
};

// Makes the window and a list of class List on it (TitlesList or a subclass),
// with statusWindow and host passed on. The list belongs to the window.
template <class List = TitlesList>
List& MakeList(std::unique_ptr<ListWindow>& window, const Options& options,
               platform::HWND statusWindow = nullptr, TitlesListHost* host = nullptr) {
    programInstance = platform::GetModuleHandle(nullptr);
    RegisterProgramResources(programInstance);
    if (window == nullptr) window = std::make_unique<ListWindow>();
    return window->Add<List>(10, 10, 380, 260, options, statusWindow, host);
}

}  // namespace testing_support
