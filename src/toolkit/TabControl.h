#pragma once

// A strip of tabs over a page area. A click on a tab, or Left and Right while
// it has the focus, selects it; the window learns it through WM_NOTIFY
// TCN_SELCHANGE in its OnMessage and builds the page itself.
//
// A window may make the controls of a page native children of the tab control
// (it puts the tab control's handle in its own hwnd while it creates them); what
// those controls report to their native parent is passed on to the window's
// Dispatch, as if they had sent it to the window.

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/Widget.h"

class TabControl : public Widget {
  public:
    TabControl(Fenetre* parent, int x, int y, int width, int height, const char* text,
               std::int32_t kind, ResourceList resources = {});

    bool SetResource(const char* name, const ResourceValue& value) override;
    int HandleMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                      platform::LPARAM lParam) override;

    // Appends a tab with that label; the first one added is the selected tab.
    void AddTab(const char* text);
    // The selected tab, -1 when there is none.
    int CurrentTab() const;
    // Selects the tab as a click on it would: the window hears TCN_SELCHANGE.
    // Nothing happens for the tab already selected or one that does not exist.
    void SelectAsUser(int index);

    std::int32_t kind = 0;
    std::int32_t tabCount = 0;
    std::optional<std::string> caption;

  protected:
    virtual void Create(std::int32_t kind, ResourceList resources);
};
