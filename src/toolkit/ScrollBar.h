#pragma once

// A scroll bar ("DISPOSITION" 1 vertical, the default, or 0 horizontal). The
// native bar only reports the user's arrow and page clicks and drops of the
// thumb; HandleMessage moves the bar to the new position before the window's
// OnMessage sees the same message. While the thumb is dragged the bar's
// position stays; it jumps to the drop point. The arrow keys move a focused
// bar the same way.

#include "toolkit/Slider.h"

class ScrollBar : public Slider {
  public:
    ScrollBar(Fenetre* parent, int x, int y, int width, int height, const char* text,
              std::int32_t kind, ResourceList resources = {});

    int HandleMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                      platform::LPARAM lParam) override;

    void Apply() override;
    void GetPos(int& position) override;
    void GetPage(int& page) override;
    void GetRange(int& minimum, int& maximum) override;
    using Slider::GetPos;

  protected:
    virtual void Create(std::int32_t kind, ResourceList resources);
};
