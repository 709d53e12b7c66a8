#include "toolkit/Fenetre.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/controls/CommCtrl.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "toolkit/Button.h"
#include "toolkit/DrawingArea.h"
#include "toolkit/EditField.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/ScrolledList.h"
#include "toolkit/Static.h"
#include "toolkit/TabControl.h"
#include "toolkit/TrackBar.h"

using namespace platform;

static constexpr const char* kModule = "Fenetre";

static constexpr ResourceDescriptor<Fenetre> kFenetreResources[] = {
    {"CANRESIZE", &Fenetre::canResize},
    {"HASSYSTEMMENU", &Fenetre::hasSystemMenu},
    {"HASCLOSEBUTTON", &Fenetre::hasCloseButton},
    {"HASCAPTION", &Fenetre::hasCaption},
};

std::vector<Fenetre*> Fenetre::allFenetres;

// The atoms of the registered classes; 0 until registered.
static ATOM registeredClasses[3] = {0, 0, 0};

Fenetre::Fenetre(Fenetre* owner, int x, int y, int width, int height, const char* caption,
                 std::int32_t kind, ResourceList resources)
    : Widget(owner, x, y, width, height, caption) {
    Create(owner, x, y, width, height, caption, kind, resources);
}

bool Fenetre::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<Fenetre>(*this, kFenetreResources, name, value, kModule) ||
           Widget::SetResource(name, value);
}

void Fenetre::RegisterClasses() {
    for (int index = 0; index < 3; ++index) {
        if (registeredClasses[index] != 0) {
            continue;
        }
        WNDCLASS windowClass{};
        windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_BYTEALIGNCLIENT;
        windowClass.lpfnWndProc = FenetreWindowProc;
        windowClass.hInstance = programInstance;
        windowClass.hIcon = LoadIcon(programInstance, MAKEINTRESOURCE(1000));
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
        // Only the main window's class brings the menu.
        windowClass.lpszMenuName = index == kMainWindow ? MAKEINTRESOURCE(1000) : nullptr;
        windowClass.lpszClassName = MAKEINTATOM(kClassAtoms[index]);
        registeredClasses[index] = RegisterClass(&windowClass);
        if (registeredClasses[index] == 0) {
            FATAL("RegisterClass", GetLastError());
        }
    }
}

void Fenetre::Create(Fenetre* owner, int x, int y, int width, int height, const char* caption,
                     std::int32_t kind, ResourceList resources) {
    canResize = 0;
    hasSystemMenu = 1;
    hasCloseButton = 1;
    hasCaption = 1;
    this->kind = kind;
    RegisterClasses();
    exStyle |= WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES;
    LPCSTR className = nullptr;
    switch (kind) {
        case kMainWindow:
            className = MAKEINTATOM(kClassAtoms[0]);
            style |= WS_OVERLAPPEDWINDOW;
            break;
        case kToolWindow:
            className = MAKEINTATOM(kClassAtoms[1]);
            exStyle |= WS_EX_TOOLWINDOW;
            break;
        case kModalDialog:
            className = MAKEINTATOM(kClassAtoms[2]);
            break;
        default:
            // No class: the creation below fails and reports it.
            className = "";
            break;
    }
    ApplyResources(resources, kModule, __LINE__);
    if (canResize) {
        style |= WS_THICKFRAME;
    }
    if (hasSystemMenu) {
        style |= WS_SYSMENU;
    }
    if (hasCaption) {
        style |= WS_CAPTION;
    }
    if (x == -1 && y == -1) {
        x = CW_USEDEFAULT;
        y = 0;
    }
    hwnd = CreateWindowEx(exStyle, className, caption, style, x, y, width, height,
                          owner != nullptr ? owner->hwnd : nullptr, nullptr, programInstance, this);
    if (hwnd == nullptr) {
        FATAL("CreateWindowEx", GetLastError());
    }
    allFenetres.push_back(this);
}

Fenetre::~Fenetre() {
    lifeToken.reset();
    auto listed = std::find(allFenetres.begin(), allFenetres.end(), this);
    if (listed != allFenetres.end()) {
        allFenetres.erase(listed);
    }
    if (activeLoop != nullptr) {
        activeLoop->Done(0);
    }
    drawingAreas.clear();
    // Each child is unlisted before it goes, so that nothing its destruction sets
    // off finds it among the children.
    while (!children.empty()) {
        std::unique_ptr<Widget> child = std::move(children.back());
        children.pop_back();
        Widget::Dispose(std::move(child));
    }
}

int Fenetre::HandleMessage(HWND, UINT, WPARAM, LPARAM) {
    return 1;
}

void Fenetre::ShowNative(int command) {
    ShowWindow(hwnd, command);
}

// What a modal loop keeps from the other toolkit windows: the user's input and
// the commands it would give.
static bool IsInputOrCommand(UINT message) {
    return (message >= 0x200 && message <= 0x209) || (message >= 0x100 && message <= 0x108) ||
           message == WM_COMMAND || message == WM_SYSCOMMAND;
}

// The keys of a modal dialog, as the platform's dialog boxes have them: Enter
// presses the focused push button, or else is the command IDOK; Escape is the
// command IDCANCEL (both WM_COMMAND without a control, as a menu command);
// Ctrl+Tab and Ctrl+Shift+Tab select the next and the previous tab of the
// dialog's first tab control, going round, as a click on the tab would. A
// multi-line field keeps its Enter. True when the key was taken.
static bool TakeDialogKey(Fenetre& dialog, const MSG& message) {
    if (dialog.kind != Fenetre::kModalDialog || message.message != WM_KEYDOWN) {
        return false;
    }
    Widget* focused = dialog.FindWidget(message.hwnd);
    switch (message.wParam) {
        case VK_RETURN: {
            if (auto* button = dynamic_cast<Button*>(focused);
                button != nullptr && button->kind == Button::kPushButton) {
                SendMessage(button->hwnd, BM_CLICK, 0, 0);
                return true;
            }
            if (focused != nullptr && focused != &dialog && (focused->style & ES_MULTILINE) != 0 &&
                dynamic_cast<EditField*>(focused) != nullptr) {
                return false;
            }
            SendMessage(dialog.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            return true;
        }
        case VK_ESCAPE:
            SendMessage(dialog.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return true;
        case VK_TAB: {
            if (GetKeyState(VK_CONTROL) >= 0) {
                return false;
            }
            for (const std::unique_ptr<Widget>& child : dialog.Children()) {
                if (auto* tabs = dynamic_cast<TabControl*>(child.get());
                    tabs != nullptr && tabs->tabCount > 0) {
                    const int step = GetKeyState(VK_SHIFT) < 0 ? tabs->tabCount - 1 : 1;
                    tabs->SelectAsUser((tabs->CurrentTab() + step) % tabs->tabCount);
                    return true;
                }
            }
            return false;
        }
        default:
            return false;
    }
}

// The toolkit's rules for a modal loop of the window: input and commands for
// other toolkit windows are dropped, a modal dialog's own keys are taken, the
// main window's accelerators work, the loop ends once no main window is left,
// and the quit message goes through like any other.
static void KeepToModalWindow(ModalLoop& loop, HWND modalWindow) {
    loop.endsAtQuit = false;
    loop.mayWait = [] { return mainWindowHandle != nullptr; };
    loop.takeMessage = [modalWindow](MSG& message) {
        Fenetre* target = Fenetre::FindFenetre(message.hwnd);
        if (target != nullptr && target->hwnd != modalWindow && IsInputOrCommand(message.message)) {
            return true;
        }
        if (target != nullptr && target->hwnd == modalWindow && TakeDialogKey(*target, message)) {
            return true;
        }
        return TranslateMainAccelerator(&message);
    };
}

void Fenetre::Show() {
    ShowNative(SW_SHOW);
    modalActive = 1;
    if (kind != kModalDialog) {
        return;
    }
    // A message of the loop may hide the dialog, close the program or destroy
    // the dialog itself; the loop ends then, and this object is touched again
    // only if it still exists.
    ModalLoop loop;
    KeepToModalWindow(loop, hwnd);
    std::weak_ptr<int> alive = lifeToken;
    ModalLoop* outer = std::exchange(activeLoop, &loop);
    loop.Exec(hwnd);
    if (alive.expired()) {
        return;
    }
    activeLoop = outer;
    // Hide ends every loop of the window, an outer one of a nested Show too.
    if (!modalActive && outer != nullptr) {
        outer->Done(0);
    }
}

void Fenetre::Hide() {
    modalActive = 0;
    if (activeLoop != nullptr) {
        activeLoop->Done(0);
    }
    ShowNative(SW_HIDE);
}

bool TranslateMainAccelerator(MSG* message) {
    if (mainWindowHandle == nullptr) {
        return false;
    }
    Fenetre* window = Fenetre::FindFenetre(mainWindowHandle);
    return window != nullptr && window->accelerators != nullptr &&
           TranslateAccelerator(window->hwnd, window->accelerators, message) != 0;
}

int PumpModalMessage(HWND modalWindow) {
    ModalLoop loop;
    KeepToModalWindow(loop, modalWindow);
    return loop.Step() ? 0 : 1;
}

Fenetre* Fenetre::FindFenetre(HWND handle) {
    auto listed = [](HWND window) -> Fenetre* {
        for (Fenetre* fenetre : allFenetres) {
            if (fenetre->hwnd == window) {
                return fenetre;
            }
        }
        return nullptr;
    };
    for (HWND window = handle; window != nullptr; window = GetParent(window)) {
        if (Fenetre* fenetre = listed(window)) {
            return fenetre;
        }
    }
    for (HWND window = handle; window != nullptr; window = GetWindow(window, GW_OWNER)) {
        if (Fenetre* fenetre = listed(window)) {
            return fenetre;
        }
    }
    return nullptr;
}

Widget* Fenetre::FindWidget(HWND handle) {
    for (;;) {
        if (handle == hwnd) {
            return this;
        }
        if (handle == nullptr) {
            return nullptr;
        }
        for (const std::unique_ptr<Widget>& child : children) {
            if (child->hwnd == handle) {
                return child.get();
            }
        }
        handle = GetWindow(handle, GW_OWNER);
    }
}

// The WM_COMMAND notification codes that name the control in lParam: a click,
// code 2, and the edit notifications.
static bool CommandNamesControl(WORD code) {
    switch (code) {
        case 0:
        case 2:
        case 0x100:
        case 0x200:
        case 0x300:
        case 0x400:
        case 0x500:
        case 0x501:
            return true;
        default:
            return false;
    }
}

int Fenetre::Dispatch(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND target = handle;
    switch (message) {
        case WM_NOTIFY:
            if (lParam != 0) {
                target = reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
            }
            break;
        case WM_COMMAND:
            if (CommandNamesControl(HIWORD(wParam))) {
                target = reinterpret_cast<HWND>(lParam);
            }
            break;
        case WM_HSCROLL:
        case WM_VSCROLL:
            target = reinterpret_cast<HWND>(lParam);
            break;
        default:
            break;
    }
    // Tab while the window itself has the focus gives it to its first control
    // (Shift+Tab: the last); the controls pass it on themselves.
    if (message == WM_KEYDOWN && wParam == VK_TAB && handle == hwnd) {
        MoveFocus(*this, nullptr, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    Widget* widget = FindWidget(target);
    if (widget != nullptr) {
        std::weak_ptr<int> alive = lifeToken;
        int result = 0;
        if (widget == this) {
            result = HandleMessage(handle, message, wParam, lParam);
        } else {
            WidgetProtector protector(*widget);
            result = widget->HandleMessage(handle, message, wParam, lParam);
        }
        // A handler that destroyed this window ends the message with it.
        if (result == 0 || alive.expired()) {
            return 0;
        }
    }
    return OnMessage(handle, message, wParam, lParam);
}

Button& Fenetre::NewButton(int x, int y, int width, int height, const char* text, std::int32_t kind,
                           ResourceList resources) {
    return Add<Button>(x, y, width, height, text, kind, resources);
}

Static& Fenetre::NewStatic(int x, int y, int width, int height, const char* text, std::int32_t kind,
                           ResourceList resources) {
    return Add<Static>(x, y, width, height, text, kind, resources);
}

DrawingArea& Fenetre::AddDrawingArea(int x, int y, int width, int height, const char* text,
                                     std::int32_t kind, ResourceList resources) {
    return AddDrawingArea<DrawingArea>(x, y, width, height, text, kind, resources);
}

ScrollBar& Fenetre::NewScrollBar(int x, int y, int width, int height, const char* text,
                                 std::int32_t kind, ResourceList resources) {
    return Add<ScrollBar>(x, y, width, height, text, kind, resources);
}

TrackBar& Fenetre::NewTrackBar(int x, int y, int width, int height, const char* text,
                               std::int32_t kind, ResourceList resources) {
    return Add<TrackBar>(x, y, width, height, text, kind, resources);
}

TabControl& Fenetre::NewTabControl(int x, int y, int width, int height, const char* text,
                                   std::int32_t kind, ResourceList resources) {
    return Add<TabControl>(x, y, width, height, text, kind, resources);
}

ScrolledList& Fenetre::NewScrolledList(int x, int y, int width, int height, const char* text,
                                       std::int32_t kind, ResourceList resources) {
    return Add<ScrolledList>(x, y, width, height, text, kind, resources);
}

void Fenetre::Remove(Widget& child) {
    auto area = std::find(drawingAreas.begin(), drawingAreas.end(), &child);
    if (area != drawingAreas.end()) {
        drawingAreas.erase(area);
    }
    auto listed = std::find_if(
        children.begin(), children.end(),
        [&child](const std::unique_ptr<Widget>& held) { return held.get() == &child; });
    if (listed == children.end()) {
        return;
    }
    std::unique_ptr<Widget> removed = std::move(*listed);
    children.erase(listed);
    Widget::Dispose(std::move(removed));
}

void Fenetre::RefreshDrawingAreas() {
    for (Widget* area : drawingAreas) {
        RECT rect{area->X(), area->Y(), area->X() + area->Width(), area->Y() + area->Height()};
        InvalidateRect(hwnd, &rect, FALSE);
    }
    UpdateWindow(hwnd);
}

void Fenetre::PostRefreshDrawingAreas() {
    for (Widget* area : drawingAreas) {
        RECT rect{area->X(), area->Y(), area->X() + area->Width(), area->Y() + area->Height()};
        InvalidateRect(hwnd, &rect, FALSE);
    }
    PostMessage(hwnd, WM_PAINT, 0, 0);
}

LRESULT FenetreWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Fenetre* window = Fenetre::FindFenetre(hwnd);
    if (message == WM_FATAL_ERROR) {
        // The text is shown as it is, never taken as a format.
        std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wParam));
        ShowWarning("%s", text ? text->c_str() : "");
        text.reset();
        std::exit(static_cast<int>(lParam));
    }
    if (window != nullptr && window->Dispatch(hwnd, message, wParam, lParam) == 0) {
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}
