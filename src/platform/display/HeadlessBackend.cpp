#include "platform/display/HeadlessBackend.h"

namespace platform::display {

bool HeadlessBackend::CreateNativeWindow(HWND hwnd, const NativeWindowParams& params) {
    NativeWindow& window = windows[hwnd];
    window.surface = params.surface;
    window.title = params.title;
    window.owner = params.owner;
    return true;
}

void HeadlessBackend::DestroyNativeWindow(HWND hwnd) {
    windows.erase(hwnd);
}

void HeadlessBackend::ShowNativeWindow(HWND hwnd, bool visible) {
    auto it = windows.find(hwnd);
    if (it != windows.end()) it->second.visible = visible;
}

void HeadlessBackend::MoveNativeWindow(HWND hwnd, const RECT& surface) {
    auto it = windows.find(hwnd);
    if (it != windows.end()) it->second.surface = surface;
}

void HeadlessBackend::SetNativeWindowTitle(HWND hwnd, const std::string& title) {
    auto it = windows.find(hwnd);
    if (it != windows.end()) it->second.title = title;
}

void HeadlessBackend::EnableNativeWindow(HWND hwnd, bool enabled) {
    auto it = windows.find(hwnd);
    if (it != windows.end()) it->second.enabled = enabled;
}

void HeadlessBackend::PresentNativeWindow(HWND hwnd, const Framebuffer& surface) {
    auto it = windows.find(hwnd);
    if (it == windows.end()) return;
    it->second.shown.width = surface.width;
    it->second.shown.height = surface.height;
    it->second.shown.pixels = surface.pixels;
    ++it->second.presents;
}

std::optional<int> HeadlessBackend::AnswerMessageBox(const MessageBoxRequest& request) {
    messageBoxes.push_back(request);
    if (answerer) return answerer(request);
    return MessageBoxDefaultAnswer(request.flags);
}

void HeadlessBackend::SetAnswerer(Answerer newAnswerer) {
    answerer = std::move(newAnswerer);
}

const HeadlessBackend::NativeWindow* HeadlessBackend::Find(HWND hwnd) const {
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
}

}  // namespace platform::display
