#pragma once

// A push button (kind 0) showing its caption or an icon, an icon toggle (a push
// button with a second icon, shown while it is toggled), or a check box (kind
// 3), whose check mark the native control keeps and flips on each click.
//
// Resources: "CAPTION" (the visible text in place of the window text), "ICON"
// and "SECONDICON" (icon resources of the program, 0 for none), "READONLY"
// (created disabled). A click reaches the window's OnMessage as WM_COMMAND
// BN_CLICKED; an icon toggle has flipped by then. Space presses the focused
// button. User-interface thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/ControlValue.h"
#include "toolkit/Widget.h"

class Button : public Widget {
  public:
    enum Kind : std::int32_t { kPushButton = 0, kCheckBox = 3 };

    Button(Fenetre* parent, int x, int y, int width, int height, const char* text,
           std::int32_t kind, ResourceList resources = {});

    bool SetResource(const char* name, const ResourceValue& value) override;
    int HandleMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                      platform::LPARAM lParam) override;

    // A check box's check mark; a push button's toggle state.
    virtual bool GetState();
    // Sets the check mark, or the toggle state with its icon. Nothing reaches the
    // window: what the program sets is not a click.
    virtual void SetState(bool state);

    std::int32_t kind = 0;
    std::int32_t iconId = 0;
    platform::HICON icon = nullptr;
    std::int32_t secondIconId = 0;
    platform::HICON secondIcon = nullptr;
    std::optional<std::string> caption;
    std::int32_t readOnly = 0;

  protected:
    virtual void Create(std::int32_t kind, ResourceList resources);

  private:
    bool ChecksNatively() const { return kind == 1 || kind == kCheckBox; }

    // 1 while an icon toggle shows its second icon.
    ControlValue<int> toggled{0, 1, 0};
};
