#pragma once

// A text label: its "CAPTION" in place of the window text, left, right
// ("JUSTIFY" 1) or centred ("JUSTIFY" 2). "ORIENTATION" is accepted and stored.
// A label takes no focus. User-interface thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/Widget.h"

class Static : public Widget {
  public:
    Static(Fenetre* parent, int x, int y, int width, int height, const char* text,
           std::int32_t kind, ResourceList resources = {});

    bool SetResource(const char* name, const ResourceValue& value) override;
    int HandleMessage(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) override {
        return 1;
    }

    std::int32_t kind = 0;
    std::optional<std::string> caption;
    std::int32_t orientation = 0;
    std::int32_t justify = 0;

  protected:
    virtual void Create(std::int32_t kind, ResourceList resources);
};
