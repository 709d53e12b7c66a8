#pragma once

// Drives the window system without a display, for tests: selects the headless
// backend, injects the user's input at window coordinates through the same
// routing as a real display, runs the message loop until it is idle, and answers
// message boxes. Construct one per test on the user-interface thread; its
// destructor destroys the windows the test left and empties the queue.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/HeadlessBackend.h"
#include "platform/display/InputRouting.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/windows/Windows.h"

namespace testing_support {

using platform::HWND;
using platform::UINT;

// Modifier keys held during an action.
enum Modifiers : unsigned {
    kNoModifier = 0,
    kShift = 1,
    kControl = 2,
    kAlt = 4,
};

class HeadlessDriver {
  public:
    HeadlessDriver();
    ~HeadlessDriver();
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    platform::display::HeadlessBackend& Backend();

    // Pointer actions at (x, y) in the client coordinates of hwnd (any window: the
    // point is carried to its top-level window and routed from there, so it
    // reaches whatever window lies at that point, or the capture window). The
    // modifiers are held down around the action.
    void MouseMove(HWND hwnd, int x, int y, unsigned modifiers = kNoModifier);
    void MouseDown(HWND hwnd, int x, int y,
                   platform::display::MouseButton button = platform::display::MouseButton::Left,
                   unsigned modifiers = kNoModifier, int clicks = 1);
    void MouseUp(HWND hwnd, int x, int y,
                 platform::display::MouseButton button = platform::display::MouseButton::Left,
                 unsigned modifiers = kNoModifier);
    void Click(HWND hwnd, int x, int y,
               platform::display::MouseButton button = platform::display::MouseButton::Left,
               unsigned modifiers = kNoModifier);
    void DoubleClick(HWND hwnd, int x, int y);
    // Press at from, move in steps, release at to.
    void Drag(HWND hwnd, platform::POINT from, platform::POINT to, int steps = 4,
              unsigned modifiers = kNoModifier);
    void Wheel(HWND hwnd, int x, int y, int notches);

    // Keys go to the focus window. Press = down and up, with the modifiers held.
    void KeyDown(UINT virtualKey);
    void KeyUp(UINT virtualKey);
    void PressKey(UINT virtualKey, unsigned modifiers = kNoModifier);
    // Types the text: ASCII as key presses (Shift where needed), the rest as text.
    void TypeText(std::string_view utf8);

    // Drops the files at (x, y) in hwnd's client coordinates.
    void DropFiles(HWND hwnd, int x, int y, std::vector<std::string> files);
    // The user drags the frame of a top-level window to a new surface size; the
    // edge gives which side moves (WMSZ_RIGHT, WMSZ_BOTTOMLEFT, ...).
    void Resize(HWND topLevel, int surfaceWidth, int surfaceHeight,
                platform::WPARAM edge = platform::WMSZ_BOTTOMRIGHT);
    // The user clicks the close box.
    void RequestClose(HWND topLevel);
    // The user activates a top-level window.
    void Activate(HWND topLevel);
    // The user chooses a menu command of the window (as the menu bar will).
    void ChooseMenuCommand(HWND topLevel, UINT id);

    // Takes and dispatches messages (translating keys, and accelerators when set)
    // until none is left: no posted message, no pending paint, no due timer.
    // Stops at WM_QUIT, which it records. Returns the number dispatched; a loop
    // that does not settle within maxMessages fails the test.
    int RunUntilIdle(int maxMessages = 100000);
    // Runs the loop, waiting for messages, for about the given milliseconds.
    int RunFor(platform::DWORD milliseconds);
    void SetAccelerators(HWND hwnd, platform::HACCEL table);
    bool QuitReceived() const { return quitReceived; }
    int QuitCode() const { return quitCode; }

    // Message boxes: without an answerer each gets its default answer.
    void AnswerMessageBoxes(platform::display::HeadlessBackend::Answerer answerer);
    const std::vector<platform::MessageBoxRequest>& MessageBoxes();

    // Window state.
    static std::string Text(HWND hwnd);
    static platform::RECT WindowRect(HWND hwnd);
    static platform::RECT ClientRect(HWND hwnd);
    static bool Visible(HWND hwnd);
    static bool Enabled(HWND hwnd);

    // What the display shows of a top-level window (its surface as last
    // presented), and the same written as a PNG file to look at.
    const platform::Framebuffer* Shown(HWND topLevel);
    bool SaveScreenshot(HWND topLevel, const std::string& path);

  private:
    void Inject(platform::display::InputEvent event);
    platform::display::InputEvent PointerEvent(platform::display::InputKind kind, HWND hwnd, int x,
                                               int y);
    void HoldModifiers(unsigned modifiers, bool down);

    std::unique_ptr<platform::display::Backend> previousBackend;
    HWND acceleratorWindow = nullptr;
    platform::HACCEL accelerators = nullptr;
    bool quitReceived = false;
    int quitCode = 0;
};

}  // namespace testing_support
