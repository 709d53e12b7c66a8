#pragma once

// The process-wide font cache: one font per height, made on first use and kept
// until the process ends. User-interface thread only.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/windows/WinTypes.h"

// The font that controls take when they are created; null until the titles list
// sets it to its own list's font.
extern platform::HFONT defaultFont;

class FontHandler {
  public:
    // The font of that height (positive: cell height, negative: character
    // height), normal weight, upright, no face name. A failed creation ends the
    // process with the report "CreateFont".
    static platform::HFONT GetFont(std::int32_t height);

  private:
    // (font, height) in the order they were made; never shrunk.
    static std::vector<std::pair<platform::HFONT, std::int32_t>> fonts;
};
