/*
 * Looks fonts up by height in a linear list and calls CreateFont only on a miss, so requests for
 * equal heights share one handle.
 */
#include "toolkit/FontHandler.h"

#include "platform/graphics/Graphics.h"
#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

using namespace platform;

static constexpr const char* kModule = "FontHandler";

HFONT defaultFont = nullptr;

std::vector<std::pair<HFONT, std::int32_t>> FontHandler::fonts;

HFONT FontHandler::GetFont(std::int32_t height) {
    // The match is on the exact signed value: 16 and -16 get separate entries and separate fonts.
    for (const auto& [font, fontHeight] : fonts) {
        if (fontHeight == height) {
            return font;
        }
    }
    HFONT font = CreateFont(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, nullptr);
    if (font == nullptr) {
        FATAL("CreateFont", GetLastError());
    }
    fonts.emplace_back(font, height);
    return font;
}
