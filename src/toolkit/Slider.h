#pragma once

// What a scroll bar and a slider share: the program records a new range, page
// size and position, then sends them to the native control together with
// Apply, usually as SetPos, SetPage, MarkRedraw, Apply (with SetRange first
// when the range changes). The getters read the native control, not what waits
// for Apply. A value the program sets this way never comes back to the window
// as a user's move: the native controls report only what the user does.
//
// The user's moves reach the window as WM_HSCROLL or WM_VSCROLL, first through
// the slider's HandleMessage, then the window's OnMessage, which reads the new
// position with GetPos. User-interface thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/controls/CommCtrl.h"
#include "toolkit/Widget.h"

class Slider : public Widget {
  public:
    enum Disposition : std::int32_t { kHorizontal = 0, kVertical = 1 };

    bool SetResource(const char* name, const ResourceValue& value) override;

    virtual void SetRange(int minimum, int maximum);
    virtual void SetPos(int position);
    virtual void SetPage(int page);
    virtual void MarkRedraw();
    // Sends what waits, then forgets it.
    virtual void Apply() = 0;
    virtual void GetPos(int& position) = 0;
    virtual void GetPage(int& page) = 0;
    virtual void GetRange(int& minimum, int& maximum) = 0;

    int GetPos() {
        int position = 0;
        GetPos(position);
        return position;
    }

    // The values waiting for Apply, in the layout of the native scroll
    // information; fMask says which (SIF_RANGE, SIF_PAGE, SIF_POS).
    platform::SCROLLINFO pending{sizeof(platform::SCROLLINFO), 0, 0, 0, 0, 0, 0};
    std::int32_t redraw = 0;  // the next Apply asks the control to repaint
    std::int32_t kind = 0;
    std::int32_t disposition = kVertical;
    std::optional<std::string> caption;

  protected:
    Slider(Fenetre* parent, int x, int y, int width, int height, const char* text);
    void Forget();
};
