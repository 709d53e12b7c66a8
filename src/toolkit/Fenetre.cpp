#include "toolkit/Fenetre.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/kernel/Kernel.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "toolkit/MessagePump.h"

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
    children.clear();
    drawingAreas.clear();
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
    auto listed = std::find(allFenetres.begin(), allFenetres.end(), this);
    if (listed != allFenetres.end()) {
        allFenetres.erase(listed);
    }
    // A child unlists itself as it goes; one that cannot (it finds no window of
    // its own) is taken off here, so that no child is destroyed twice.
    while (!children.empty()) {
        Widget* child = children.back();
        delete child;
        if (!children.empty() && children.back() == child) {
            children.pop_back();
        }
    }
    drawingAreas.clear();
}

int Fenetre::HandleMessage(HWND, UINT, WPARAM, LPARAM) {
    return 1;
}

void Fenetre::ShowNative(int command) {
    ShowWindow(hwnd, command);
}

void Fenetre::Show() {
    ShowNative(SW_SHOW);
    modalActive = 1;
    if (kind != kModalDialog) {
        return;
    }
    // The dialog may be hidden, or the program closed, by a message of the loop;
    // only the window handle is used, in case the dialog is gone by then.
    HWND modalWindow = hwnd;
    while (modalActive) {
        if (PumpModalMessage(modalWindow) != 0) {
            break;
        }
    }
}

void Fenetre::Hide() {
    modalActive = 0;
    ShowNative(SW_HIDE);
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
        for (Widget* child : children) {
            if (child->hwnd == handle) {
                return child;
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
    Widget* widget = FindWidget(target);
    if (widget != nullptr && widget->HandleMessage(handle, message, wParam, lParam) == 0) {
        return 0;
    }
    return OnMessage(handle, message, wParam, lParam);
}

void Fenetre::AddChild(Widget* child) {
    children.push_back(child);
}

void Fenetre::RemoveChild(Widget* child) {
    auto listed = std::find(children.begin(), children.end(), child);
    if (listed != children.end()) {
        children.erase(listed);
    }
    auto area = std::find(drawingAreas.begin(), drawingAreas.end(), child);
    if (area != drawingAreas.end()) {
        drawingAreas.erase(area);
    }
}

void Fenetre::AddDrawingAreaToList(Widget* area) {
    drawingAreas.push_back(area);
}

void Fenetre::RefreshDrawingAreas() {
    for (Widget* area : drawingAreas) {
        RECT rect{area->x, area->y, area->x + area->width, area->y + area->height};
        InvalidateRect(hwnd, &rect, FALSE);
    }
    UpdateWindow(hwnd);
}

void Fenetre::PostRefreshDrawingAreas() {
    for (Widget* area : drawingAreas) {
        RECT rect{area->x, area->y, area->x + area->width, area->y + area->height};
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
