/*
 * Hands clipboard text to the provider's callbacks where set, and keeps a local copy as the
 * fallback for reading.
 */
#include "platform/controls/Clipboard.h"

namespace platform {

namespace {

ClipboardProvider provider;
std::string localText;

}  // namespace

void SetClipboardProvider(const ClipboardProvider& newProvider) {
    provider = newProvider;
}

void SetClipboardText(const std::string& text) {
    localText = text;
    if (provider.setText != nullptr) provider.setText(text);
}

std::string GetClipboardText() {
    std::string text;
    // On false, anything written to text is dropped.
    if (provider.getText != nullptr && provider.getText(&text)) return text;
    return localText;
}

}  // namespace platform
