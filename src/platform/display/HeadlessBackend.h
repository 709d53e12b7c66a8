#pragma once

// The headless backend: no display at all. It keeps what a display would show
// (each top-level window's surface, title and visibility) for tests to read, and
// answers message boxes through an answerer. Input comes from the test, through
// RouteInput (tests/support/HeadlessDriver).

#include <functional>
#include <map>
#include <vector>

#include "platform/display/Backend.h"
#include "platform/graphics/Framebuffer.h"

namespace platform::display {

class HeadlessBackend : public Backend {
  public:
    struct NativeWindow {
        RECT surface{};
        std::string title;
        bool visible = false;
        bool enabled = true;
        HWND owner = nullptr;
        // What the window shows: its surface as last presented.
        platform::Framebuffer shown;
        int presents = 0;
    };
    // Picks the answer of a box; an answer that is not one of the box's buttons
    // is taken as its default answer.
    using Answerer = std::function<int(const MessageBoxRequest& request)>;

    const char* Name() const override { return "headless"; }
    SIZE ScreenSize() const override { return {1920, 1080}; }
    bool CreateNativeWindow(HWND hwnd, const NativeWindowParams& params) override;
    void DestroyNativeWindow(HWND hwnd) override;
    void ShowNativeWindow(HWND hwnd, bool visible) override;
    void MoveNativeWindow(HWND hwnd, const RECT& surface) override;
    void SetNativeWindowTitle(HWND hwnd, const std::string& title) override;
    void EnableNativeWindow(HWND hwnd, bool enabled) override;
    void Present(HWND hwnd, const Framebuffer& surface) override;
    std::optional<int> AnswerMessageBox(const MessageBoxRequest& request) override;

    // Picks the files of an open or save dialog; nullopt cancels.
    using FileChooser =
        std::function<std::optional<std::vector<std::string>>(const FileDialogRequest& request)>;
    std::optional<std::vector<std::string>> AskFiles(const FileDialogRequest& request) override;
    // Without a chooser the layer's own dialog runs: each time it is idle the
    // dialog user acts on it (true to go on); without one it is cancelled.
    void SetFileChooser(FileChooser chooser);
    using FileDialogUser = std::function<bool(HWND dialog)>;
    void SetFileDialogUser(FileDialogUser user);
    bool FileDialogIdle(HWND dialog) override;
    // Every file dialog asked so far, oldest first.
    const std::vector<FileDialogRequest>& FileDialogs() const { return fileDialogs; }
    void ClearFileDialogs() { fileDialogs.clear(); }

    // Without an answerer every box gets its default answer (IDOK for MB_OK).
    void SetAnswerer(Answerer answerer);
    // Every box asked so far, oldest first.
    const std::vector<MessageBoxRequest>& MessageBoxes() const { return messageBoxes; }
    void ClearMessageBoxes() { messageBoxes.clear(); }

    // Null when the window has no native window.
    const NativeWindow* Find(HWND hwnd) const;
    const std::map<HWND, NativeWindow>& Windows() const { return windows; }

  private:
    std::map<HWND, NativeWindow> windows;
    Answerer answerer;
    std::vector<MessageBoxRequest> messageBoxes;
    FileChooser fileChooser;
    FileDialogUser fileDialogUser;
    std::vector<FileDialogRequest> fileDialogs;
};

// The headless backend when it is the current one, else null.
HeadlessBackend* CurrentHeadlessBackend();

}  // namespace platform::display
