#pragma once

// The text clipboard of the edit controls: kept in the process, unless a display
// backend connects it to the desktop's clipboard with SetClipboardProvider.
// User-interface thread only.

#include <string>

namespace platform {

struct ClipboardProvider {
    void (*setText)(const std::string& text) = nullptr;
    // Returns false when the desktop clipboard holds no text.
    bool (*getText)(std::string* text) = nullptr;
};

void SetClipboardProvider(const ClipboardProvider& provider);
void SetClipboardText(const std::string& text);
std::string GetClipboardText();

}  // namespace platform
