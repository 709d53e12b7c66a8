/*
 * Drives windows without a screen: each user action becomes an InputEvent routed into the display
 * layer of a headless backend. Pointer positions are given in a window's client coordinates and
 * converted to its top-level window's surface; keys go to the window active at the time of the
 * call. Injecting and handling are separate steps, so a test usually injects input, runs
 * RunUntilIdle or RunFor to dispatch the messages, and then looks at the windows, message boxes or
 * shown picture. The constructor sets up a clean state and the destructor restores it.
 */
#include "HeadlessDriver.h"

#include <gtest/gtest.h>

#include "platform/graphics/Png.h"
#include "platform/kernel/Kernel.h"

namespace testing_support {

using namespace platform;
using display::InputEvent;
using display::InputKind;
using display::MouseButton;

HeadlessDriver::HeadlessDriver() {
    ResetThreadWindowState();
    InstallWindowPainting();
    // Keeps a headless backend that is already in place; only a backend replaced here is
    // remembered and put back by the destructor.
    if (display::CurrentHeadlessBackend() == nullptr) {
        previousBackend = display::SetBackend(std::make_unique<display::HeadlessBackend>());
    }
    Backend().SetAnswerer(nullptr);
    Backend().ClearMessageBoxes();
}

HeadlessDriver::~HeadlessDriver() {
    ResetThreadWindowState();
    Backend().SetAnswerer(nullptr);
    Backend().ClearMessageBoxes();
    Backend().SetFileChooser(nullptr);
    Backend().SetFileDialogUser(nullptr);
    Backend().ClearFileDialogs();
    // Must come last: the calls above go through Backend(), which needs the headless backend to be
    // current still.
    if (previousBackend) display::SetBackend(std::move(previousBackend));
}

display::HeadlessBackend& HeadlessDriver::Backend() {
    // Dereferenced without a check, so a headless backend must be current; the constructor sees to
    // that.
    return *display::CurrentHeadlessBackend();
}

InputEvent HeadlessDriver::PointerEvent(InputKind kind, HWND hwnd, int x, int y) {
    InputEvent event;
    event.kind = kind;
    HWND top = GetAncestor(hwnd, GA_ROOT);
    event.window = top;
    POINT point{x, y};
    // Goes by way of the screen: if the point lies at (120, 80) there and the top-level window
    // starts at (100, 50), the event gets (20, 30).
    ClientToScreen(hwnd, &point);
    RECT surface{};
    GetWindowRect(top, &surface);
    event.x = point.x - surface.left;
    event.y = point.y - surface.top;
    return event;
}

void HeadlessDriver::Inject(InputEvent event) {
    display::RouteInput(event);
}

void HeadlessDriver::HoldModifiers(unsigned modifiers, bool down) {
    // Modifiers are sent as real key events, not as flags on the event, so the code under test
    // sees them go down before the input and up after it.
    const std::pair<unsigned, UINT> keys[] = {
        {kShift, VK_SHIFT}, {kControl, VK_CONTROL}, {kAlt, VK_MENU}};
    for (const auto& [flag, key] : keys) {
        if ((modifiers & flag) == 0) continue;
        if (down) {
            KeyDown(key);
        } else {
            KeyUp(key);
        }
    }
}

void HeadlessDriver::MouseMove(HWND hwnd, int x, int y, unsigned modifiers) {
    HoldModifiers(modifiers, true);
    Inject(PointerEvent(InputKind::MouseMove, hwnd, x, y));
    HoldModifiers(modifiers, false);
}

void HeadlessDriver::MouseDown(HWND hwnd, int x, int y, MouseButton button, unsigned modifiers,
                               int clicks) {
    HoldModifiers(modifiers, true);
    InputEvent event = PointerEvent(InputKind::MouseDown, hwnd, x, y);
    event.button = button;
    event.clicks = clicks;
    Inject(event);
    HoldModifiers(modifiers, false);
}

void HeadlessDriver::MouseUp(HWND hwnd, int x, int y, MouseButton button, unsigned modifiers) {
    HoldModifiers(modifiers, true);
    InputEvent event = PointerEvent(InputKind::MouseUp, hwnd, x, y);
    event.button = button;
    Inject(event);
    HoldModifiers(modifiers, false);
}

// Moves the pointer there first, as a real mouse would, then presses and releases under one hold
// of the modifiers.
void HeadlessDriver::Click(HWND hwnd, int x, int y, MouseButton button, unsigned modifiers) {
    HoldModifiers(modifiers, true);
    Inject(PointerEvent(InputKind::MouseMove, hwnd, x, y));
    InputEvent down = PointerEvent(InputKind::MouseDown, hwnd, x, y);
    down.button = button;
    Inject(down);
    InputEvent up = PointerEvent(InputKind::MouseUp, hwnd, x, y);
    up.button = button;
    Inject(up);
    HoldModifiers(modifiers, false);
}

void HeadlessDriver::DoubleClick(HWND hwnd, int x, int y) {
    Click(hwnd, x, y);
    // The second press carries a click count of 2, which marks it as the double click; the first
    // click is complete by then.
    MouseDown(hwnd, x, y, MouseButton::Left, kNoModifier, 2);
    MouseUp(hwnd, x, y);
}

void HeadlessDriver::Drag(HWND hwnd, POINT from, POINT to, int steps, unsigned modifiers) {
    HoldModifiers(modifiers, true);
    Inject(PointerEvent(InputKind::MouseMove, hwnd, from.x, from.y));
    Inject(PointerEvent(InputKind::MouseDown, hwnd, from.x, from.y));
    // At least one step, which also keeps the division below from dividing by zero.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // Multiplies before dividing, so the last step lands exactly on the target: from 0 to 10
        // in 3 steps gives 3, 6, 10.
        int x = from.x + (to.x - from.x) * i / steps;
        int y = from.y + (to.y - from.y) * i / steps;
        Inject(PointerEvent(InputKind::MouseMove, hwnd, x, y));
        // Each step is seen as the user makes it, not merged with the next.
        RunUntilIdle();
    }
    // The release is only injected; the caller runs the loop to have it handled.
    Inject(PointerEvent(InputKind::MouseUp, hwnd, to.x, to.y));
    HoldModifiers(modifiers, false);
}

void HeadlessDriver::Wheel(HWND hwnd, int x, int y, int notches) {
    InputEvent event = PointerEvent(InputKind::MouseWheel, hwnd, x, y);
    // One notch is WHEEL_DELTA, and a negative count turns the wheel the other way.
    event.wheelDelta = notches * WHEEL_DELTA;
    Inject(event);
}

void HeadlessDriver::KeyDown(UINT virtualKey) {
    InputEvent event;
    event.kind = InputKind::KeyDown;
    // Looked up at each call, so a key follows a change of active window made since the last one.
    event.window = GetActiveWindow();
    event.virtualKey = virtualKey;
    Inject(event);
}

void HeadlessDriver::KeyUp(UINT virtualKey) {
    InputEvent event;
    event.kind = InputKind::KeyUp;
    event.window = GetActiveWindow();
    event.virtualKey = virtualKey;
    Inject(event);
}

void HeadlessDriver::PressKey(UINT virtualKey, unsigned modifiers) {
    HoldModifiers(modifiers, true);
    KeyDown(virtualKey);
    KeyUp(virtualKey);
    HoldModifiers(modifiers, false);
}

// Types each character as the key press that makes it on a US layout, with Shift where needed.
// Characters without a key there, such as accented letters, are injected as text events.
void HeadlessDriver::TypeText(std::string_view utf8) {
    // The index is the digit on the same key: '!' at 1 is typed as Shift+1.
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    static const std::pair<char, UINT> kPunctuation[] = {
        {';', VK_OEM_1},      {'=', VK_OEM_PLUS}, {',', VK_OEM_COMMA}, {'-', VK_OEM_MINUS},
        {'.', VK_OEM_PERIOD}, {'/', VK_OEM_2},    {'`', VK_OEM_3},     {'[', VK_OEM_4},
        {'\\', VK_OEM_5},     {']', VK_OEM_6},    {'\'', VK_OEM_7}};
    static const std::pair<char, UINT> kShiftedPunctuation[] = {
        {':', VK_OEM_1},      {'+', VK_OEM_PLUS}, {'<', VK_OEM_COMMA}, {'_', VK_OEM_MINUS},
        {'>', VK_OEM_PERIOD}, {'?', VK_OEM_2},    {'~', VK_OEM_3},     {'{', VK_OEM_4},
        {'|', VK_OEM_5},      {'}', VK_OEM_6},    {'"', VK_OEM_7}};
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        char c = utf8[i];
        UINT key = 0;
        bool shift = false;
        if (c >= 'a' && c <= 'z') {
            // Letter keys have the codes of the capitals, 32 below the small letters: 'a' (97)
            // becomes 65.
            key = static_cast<UINT>(c - 32);
        } else if (c >= 'A' && c <= 'Z') {
            key = static_cast<UINT>(c);
            shift = true;
        } else if (c >= '0' && c <= '9') {
            key = static_cast<UINT>(c);
        } else if (c == ' ') {
            key = VK_SPACE;
        } else if (c == '\n' || c == '\r') {
            // Either character presses Return, so a "\r\n" pair presses it twice.
            key = VK_RETURN;
        } else if (c == '\t') {
            key = VK_TAB;
        } else {
            for (int d = 0; d < 10; ++d) {
                if (kShiftedDigits[d] == c) {
                    key = static_cast<UINT>('0' + d);
                    shift = true;
                }
            }
            for (const auto& [ch, vk] : kPunctuation) {
                if (ch == c) key = vk;
            }
            for (const auto& [ch, vk] : kShiftedPunctuation) {
                if (ch == c) {
                    key = vk;
                    shift = true;
                }
            }
        }
        if (key != 0) {
            PressKey(key, shift ? kShift : kNoModifier);
            continue;
        }
        // Not a key of the layout: the rest of this character comes as text.
        std::size_t length = 1;
        auto byte = static_cast<unsigned char>(c);
        // The lead byte of a UTF-8 sequence gives its length: 0xC3 starts a character of two
        // bytes, 0xE2 one of three.
        if (byte >= 0xF0) {
            length = 4;
        } else if (byte >= 0xE0) {
            length = 3;
        } else if (byte >= 0xC0) {
            length = 2;
        }
        InputEvent event;
        event.kind = InputKind::Text;
        event.window = GetActiveWindow();
        event.text = std::string(utf8.substr(i, length));
        // Skips the remaining bytes of the character; the loop's own step passes the last one.
        i += length - 1;
        // Without an active window the text is dropped.
        if (event.window != nullptr) Inject(event);
    }
}

void HeadlessDriver::DropFiles(HWND hwnd, int x, int y, std::vector<std::string> files) {
    InputEvent event = PointerEvent(InputKind::Drop, hwnd, x, y);
    event.files = std::move(files);
    Inject(event);
}

// Injects the rectangle that dragging the given edge or corner would propose. The opposite side
// stays where it is, and a plain side changes one dimension only: WMSZ_LEFT ignores the height,
// WMSZ_TOP the width.
void HeadlessDriver::Resize(HWND topLevel, int surfaceWidth, int surfaceHeight, WPARAM edge) {
    RECT now{};
    GetWindowRect(topLevel, &now);
    RECT proposed = now;
    bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    bool horizontal = edge != WMSZ_TOP && edge != WMSZ_BOTTOM;
    bool vertical = edge != WMSZ_LEFT && edge != WMSZ_RIGHT;
    if (horizontal) {
        if (left) {
            // The right side is fixed: a window from 100 to 500 made 300 wide by its left edge
            // then starts at 200.
            proposed.left = now.right - surfaceWidth;
        } else {
            proposed.right = now.left + surfaceWidth;
        }
    }
    if (vertical) {
        if (top) {
            proposed.top = now.bottom - surfaceHeight;
        } else {
            proposed.bottom = now.top + surfaceHeight;
        }
    }
    InputEvent event;
    event.kind = InputKind::Resize;
    event.window = topLevel;
    event.surface = proposed;
    Inject(event);
}

void HeadlessDriver::RequestClose(HWND topLevel) {
    InputEvent event;
    event.kind = InputKind::CloseRequest;
    event.window = topLevel;
    Inject(event);
}

void HeadlessDriver::Activate(HWND topLevel) {
    InputEvent event;
    event.kind = InputKind::FocusGained;
    event.window = topLevel;
    Inject(event);
}

void HeadlessDriver::ChooseMenuCommand(HWND topLevel, UINT id) {
    // Posted, not sent: the command runs once the message loop does. The zero high word and zero
    // lParam mark it as coming from a menu.
    PostMessage(topLevel, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

// Dispatches messages until none is waiting and returns their number, those taken by accelerators
// included. A quit message ends the run and is kept in quitReceived and quitCode.
int HeadlessDriver::RunUntilIdle(int maxMessages) {
    int dispatched = 0;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quitReceived = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        // Windows that keep posting to each other would hold the loop forever; the limit turns
        // that into a test failure.
        if (++dispatched > maxMessages) {
            ADD_FAILURE() << "the message loop does not settle: message 0x" << std::hex
                          << msg.message << " keeps coming";
            break;
        }
        // A key that is an accelerator is used up here, so it must not also reach the focused
        // window. The window is checked because it may have been destroyed since SetAccelerators.
        if (accelerators != nullptr && IsWindow(acceleratorWindow) &&
            TranslateAccelerator(acceleratorWindow, accelerators, &msg)) {
            continue;
        }
        // Must precede the dispatch: it makes the character messages from the key messages.
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return dispatched;
}

// Keeps dispatching for the given time, so timers can fire, and returns the number of messages
// handled. Zero milliseconds dispatches nothing.
int HeadlessDriver::RunFor(DWORD milliseconds) {
    int dispatched = 0;
    DWORD start = GetTickCount();
    // GetMessage waits when the queue is empty; this timer wakes it so that the loop can see that
    // the time is up.
    UINT_PTR timer = SetTimer(nullptr, 0, std::max<DWORD>(milliseconds, 10), nullptr);
    MSG msg;
    // The unsigned difference stays right even when the tick count wraps around to zero.
    while (GetTickCount() - start < milliseconds) {
        if (GetMessage(&msg, nullptr, 0, 0) == 0) {
            quitReceived = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        // The wake-up timer's own message is neither counted nor dispatched.
        if (msg.hwnd == nullptr && msg.message == WM_TIMER && msg.wParam == timer) continue;
        ++dispatched;
        if (accelerators != nullptr && IsWindow(acceleratorWindow) &&
            TranslateAccelerator(acceleratorWindow, accelerators, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    KillTimer(nullptr, timer);
    return dispatched;
}

void HeadlessDriver::SetAccelerators(HWND hwnd, HACCEL table) {
    acceleratorWindow = hwnd;
    accelerators = table;
}

void HeadlessDriver::AnswerMessageBoxes(display::HeadlessBackend::Answerer answerer) {
    Backend().SetAnswerer(std::move(answerer));
}

const std::vector<MessageBoxRequest>& HeadlessDriver::MessageBoxes() {
    return Backend().MessageBoxes();
}

std::string HeadlessDriver::Text(HWND hwnd) {
    int length = GetWindowTextLength(hwnd);
    // One character more than the text, for the terminating null that GetWindowText writes; the
    // resize below cuts it off again.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    int copied = GetWindowText(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

RECT HeadlessDriver::WindowRect(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return rect;
}

RECT HeadlessDriver::ClientRect(HWND hwnd) {
    RECT rect{};
    GetClientRect(hwnd, &rect);
    return rect;
}

bool HeadlessDriver::Visible(HWND hwnd) {
    return IsWindowVisible(hwnd) != FALSE;
}

bool HeadlessDriver::Enabled(HWND hwnd) {
    return IsWindowEnabled(hwnd) != FALSE;
}

// The picture last presented for the window, or null when the backend doesn't know it or nothing
// has been presented yet. The framebuffer belongs to the backend, so it must not be kept beyond
// the window.
const Framebuffer* HeadlessDriver::Shown(HWND topLevel) {
    const auto* native = Backend().Find(topLevel);
    if (native == nullptr || native->presents == 0) return nullptr;
    return &native->shown;
}

bool HeadlessDriver::SaveScreenshot(HWND topLevel, const std::string& path) {
    const Framebuffer* shown = Shown(topLevel);
    // False when nothing has been shown yet, as well as when the file can't be written.
    return shown != nullptr && WritePng(*shown, path);
}

}  // namespace testing_support
