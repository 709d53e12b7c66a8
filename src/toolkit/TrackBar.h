#pragma once

// A slider ("DISPOSITION" 0 horizontal, the default, or 1 vertical) with a
// tick every "TICKFREQ" steps. The native slider moves by itself under the
// mouse and the arrow, Page and Home/End keys; the window's OnMessage reads it.

#include "toolkit/Slider.h"

class TrackBar : public Slider {
  public:
    TrackBar(Fenetre* parent, int x, int y, int width, int height, const char* text,
             std::int32_t kind, ResourceList resources = {});

    bool SetResource(const char* name, const ResourceValue& value) override;
    int HandleMessage(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) override {
        return 1;
    }

    // Sends the range (each end cut to 16 bits), the page size and the
    // position, in that order, each only when it waits.
    void Apply() override;
    void GetPos(int& position) override;
    void GetPage(int& page) override;
    void GetRange(int& minimum, int& maximum) override;
    using Slider::GetPos;

    std::int32_t tickFrequency = 1;

  protected:
    virtual void Create(std::int32_t kind, ResourceList resources);
};
