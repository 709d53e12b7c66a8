/*
 * Stands in for a display by recording, per window handle, what the layer asked to show, and by
 * answering dialogs from installed callbacks or defaults. Calls for a handle without an entry are
 * ignored, so an entry lives from creation to destruction.
 */
#include "platform/display/HeadlessBackend.h"

namespace platform::display {

bool HeadlessBackend::CreateNativeWindow(HWND hwnd, const NativeWindowParams& params) {
    // An existing entry is reused: its visibility, enabled flag, pixels and present count carry
    // over.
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

void HeadlessBackend::Present(HWND hwnd, const Framebuffer& surface) {
    auto it = windows.find(hwnd);
    if (it == windows.end() || surface.pixels == nullptr) return;
    platform::Framebuffer& shown = it->second.shown;
    shown.Resize(surface.width, surface.height);
    for (int y = 0; y < surface.height; ++y) {
        // The stride counts pixels, not bytes: with a stride of 8, row 2 starts at pixel 16.
        const std::uint32_t* row = surface.pixels + static_cast<std::size_t>(y) * surface.stride;
        // The source's high byte is undefined, so it is forced to opaque: 0x00102030 is stored as
        // 0xFF102030.
        for (int x = 0; x < surface.width; ++x) shown.Row(y)[x] = 0xFF000000u | row[x];
    }
    shown.dirty = false;
    ++it->second.presents;
}

std::optional<int> HeadlessBackend::AnswerMessageBox(const MessageBoxRequest& request) {
    // Recorded before answering, so an answerer that reads MessageBoxes() finds its own request
    // last.
    messageBoxes.push_back(request);
    if (answerer) return answerer(request);
    return MessageBoxDefaultAnswer(request.flags);
}

std::optional<std::vector<std::string>> HeadlessBackend::AskFiles(
    const FileDialogRequest& request) {
    fileDialogs.push_back(request);
    if (fileChooser) return fileChooser(request);
    // The qualified call reaches the base version; a plain AskFiles would recurse into this
    // override.
    return Backend::AskFiles(request);
}

void HeadlessBackend::SetFileDialogUser(FileDialogUser user) {
    fileDialogUser = std::move(user);
}

bool HeadlessBackend::FileDialogIdle(HWND dialog) {
    // With no user installed, false cancels the dialog, since no input would come to close it.
    return fileDialogUser ? fileDialogUser(dialog) : false;
}

void HeadlessBackend::SetFileChooser(FileChooser chooser) {
    fileChooser = std::move(chooser);
}

void HeadlessBackend::SetAnswerer(Answerer newAnswerer) {
    answerer = std::move(newAnswerer);
}

// The pointer stays valid while other windows come and go, until this window's entry is erased.
const HeadlessBackend::NativeWindow* HeadlessBackend::Find(HWND hwnd) const {
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
}

}  // namespace platform::display
