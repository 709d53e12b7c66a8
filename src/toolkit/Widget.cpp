/*
 * Creates, routes, focuses and destroys the native controls behind the toolkit's widgets. Creation
 * runs ApplyResources, then CreateControl, then, for controls that want it, RouteOwnMessages,
 * which puts ControlWindowProc in front of the class's procedure. ControlWindowProc finds the
 * widget for a handle, handles Tab, offers the rest to HandleMessage where asked, and passes on
 * what is left. Since a handler can get its own widget removed, Dispose and WidgetProtector share
 * a list that keeps such a widget alive until its last handler returns.
 */
#include "toolkit/Widget.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/controls/CommCtrl.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "toolkit/EditField.h"
#include "toolkit/Fenetre.h"
#include "toolkit/FontHandler.h"

using namespace platform;

static constexpr const char* kModule = "Widget";

static constexpr ResourceDescriptor<Widget> kWidgetResources[] = {
    {"BIDON"},
};

void ReportBadResourceValue(const char* module, const char* name) {
    char operation[300];
    std::snprintf(operation, sizeof operation, "Bad value for resource %s", name);
    ReportFatalCall(module, __LINE__, operation, 0);
}

Widget::Widget(Fenetre* parent, int x, int y, int width, int height, const char* text)
    : parent(parent), x(x), y(y), width(width), height(height) {
    if (text != nullptr) {
        name = text;
    }
}

bool Widget::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<Widget>(*this, kWidgetResources, name, value, kModule);
}

Widget::~Widget() {
    if (hwnd != nullptr) {
        HWND window = hwnd;
        // By now the derived part is gone and HandleMessage is pure virtual, so the messages
        // DestroyWindow sends must not reach it: the handle is cleared and the native procedure
        // put back first.
        hwnd = nullptr;
        // The class's own procedure sees the destruction, to release what it holds.
        if (nativeProcedure != nullptr) {
            SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(nativeProcedure));
        }
        DestroyWindow(window);
    }
}

// Widgets let go of while a handler of theirs ran, until it returns.
static std::vector<std::unique_ptr<Widget>>& DisposedWidgets() {
    static std::vector<std::unique_ptr<Widget>> widgets;
    return widgets;
}

void Widget::Dispose(std::unique_ptr<Widget> widget) {
    if (widget == nullptr) {
        return;
    }
    if (widget->runningHandlers > 0) {
        widget->disposed = true;
        DisposedWidgets().push_back(std::move(widget));
        return;
    }
    widget.reset();
}

WidgetProtector::~WidgetProtector() {
    // Handlers nest when one sends a message to the same control: with two scopes open, the inner
    // end takes the count from 2 to 1 and stops here, and only the outer one goes on.
    if (--widget.runningHandlers > 0 || !widget.disposed) {
        return;
    }
    auto& disposed = DisposedWidgets();
    auto found =
        std::find_if(disposed.begin(), disposed.end(),
                     [this](const std::unique_ptr<Widget>& held) { return held.get() == &widget; });
    if (found != disposed.end()) {
        // The widget is taken out of the list before it dies, because destroying its window sends
        // messages whose handlers may change the same list. The reference held in widget is dead
        // after the reset.
        std::unique_ptr<Widget> last = std::move(*found);
        disposed.erase(found);
        last.reset();
    }
}

void Widget::ApplyResources(ResourceList resources, const char* module, int line) {
    for (const Resource& resource : resources) {
        // An entry without a name ends the list early, whatever follows it.
        if (resource.name == nullptr) {
            break;
        }
        // During construction this virtual call reaches the class whose constructor is running, so
        // a creation step run from a base class's constructor would miss the derived tables.
        if (!SetResource(resource.name, resource.value)) {
            char operation[300];
            std::snprintf(operation, sizeof operation, "Unknown resource %s", resource.name);
            ReportFatalCall(module, line, operation, 0);
        }
    }
}

void Widget::CreateControl(const char* className, const char* module, int line,
                           bool takeDefaultFont) {
    HWND parentWindow = parent != nullptr ? parent->hwnd : nullptr;
    hwnd = CreateWindowEx(exStyle, className, name ? name->c_str() : nullptr, style, x, y, width,
                          height, parentWindow, nullptr, programInstance, parent);
    if (hwnd == nullptr) {
        ReportFatalCall(module, line, "CreateWindowEx", static_cast<long>(GetLastError()));
    }
    if (takeDefaultFont) {
        ApplyDefaultFont();
    }
}

void Widget::GetPosition(std::int16_t& outX, std::int16_t& outY) {
    RECT rect;
    // The window rectangle is in screen coordinates, for a control too.
    if (hwnd != nullptr && GetWindowRect(hwnd, &rect)) {
        x = rect.left;
        y = rect.top;
    }
    outX = static_cast<std::int16_t>(x);
    outY = static_cast<std::int16_t>(y);
}

void Widget::SetPosition(std::int16_t newX, std::int16_t newY) {
    x = newX;
    y = newY;
    if (hwnd != nullptr &&
        !SetWindowPos(hwnd, nullptr, x, y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER)) {
        FATAL("SetWindowPos", GetLastError());
    }
}

void Widget::GetSize(std::int16_t& outWidth, std::int16_t& outHeight) {
    RECT rect;
    if (hwnd != nullptr && GetWindowRect(hwnd, &rect)) {
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
    }
    outWidth = static_cast<std::int16_t>(width);
    outHeight = static_cast<std::int16_t>(height);
}

void Widget::SetSize(std::int16_t newWidth, std::int16_t newHeight) {
    width = newWidth;
    height = newHeight;
    if (hwnd != nullptr &&
        !SetWindowPos(hwnd, nullptr, 0, 0, width, height,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER)) {
        FATAL("SetWindowPos", GetLastError());
    }
}

void Widget::Enable(bool enable) {
    EnableWindow(hwnd, enable ? TRUE : FALSE);
}

bool Widget::IsEnabled() const {
    return IsWindowEnabled(hwnd) != FALSE;
}

void Widget::SetFont(HFONT font) {
    // The control uses the font without owning it, so the handle must stay valid as long as the
    // control uses it.
    SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void Widget::SetFontHeight(std::int32_t fontHeight) {
    SetFont(FontHandler::GetFont(fontHeight));
}

void Widget::ApplyDefaultFont() {
    if (defaultFont != nullptr) {
        SetFont(defaultFont);
    }
}

// The copied control classes by atom, with the procedure of the class they copy.
static std::vector<std::pair<ATOM, WNDPROC>>& CopiedClasses() {
    static std::vector<std::pair<ATOM, WNDPROC>> classes;
    return classes;
}

void CopyControlClass(const char* className, const char* newName, const char* module) {
    WNDCLASSEX existing{};
    existing.cbSize = sizeof existing;
    // A second call with the same name ends here, which also keeps CopiedClasses to one entry per
    // class.
    if (GetClassInfoEx(programInstance, newName, &existing) != 0) {
        return;
    }
    WNDCLASSEX description{};
    description.cbSize = sizeof description;
    if (GetClassInfoEx(programInstance, className, &description) == 0) {
        ReportFatalCall(module, __LINE__, "GetClassInfoEx", static_cast<long>(GetLastError()));
    }
    WNDPROC native = description.lpfnWndProc;
    description.lpfnWndProc = ControlWindowProc;
    description.hInstance = programInstance;
    description.lpszClassName = newName;
    // Without this flag the copy belongs to programInstance alone, instead of being open to every
    // module in the process.
    description.style &= ~CS_GLOBALCLASS;
    ATOM atom = RegisterClassEx(&description);
    if (atom == 0) {
        ReportFatalCall(module, __LINE__, "RegisterClass", static_cast<long>(GetLastError()));
    }
    // The copy's class data names ControlWindowProc, so this pair is where the procedure it
    // replaced can still be found.
    CopiedClasses().emplace_back(atom, native);
}

void Widget::RouteOwnMessages(bool toHandler) {
    ownMessagesToHandler = toHandler;
    if (hwnd == nullptr) {
        return;
    }
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC));
    // Storing ControlWindowProc as the native procedure would make it call itself without end. On
    // a second call for a control routed below, no atom matches and just the handler flag changes.
    if (current == ControlWindowProc) {
        // A copied class routes already; its own procedure is the one it copied.
        ATOM atom = static_cast<ATOM>(GetClassLongPtr(hwnd, GCW_ATOM));
        for (const auto& [copied, native] : CopiedClasses()) {
            if (copied == atom) {
                nativeProcedure = native;
            }
        }
        return;
    }
    nativeProcedure = current;
    SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlWindowProc));
}

static bool TakesFocus(const Widget& widget) {
    return widget.hwnd != nullptr && (widget.style & WS_TABSTOP) != 0 &&
           IsWindowVisible(widget.hwnd) && IsWindowEnabled(widget.hwnd);
}

void MoveFocus(Fenetre& window, HWND from, bool backward) {
    const auto& children = window.Children();
    const int count = static_cast<int>(children.size());
    int current = -1;
    for (int index = 0; index < count; ++index) {
        if (from != nullptr && children[static_cast<std::size_t>(index)]->hwnd == from) {
            current = index;
        }
    }
    // Starts one step before the first candidate: with five controls, forward gives (4 + 1) % 5 =
    // 0 and backward (0 - 1 + 10) % 5 = 4.
    if (current < 0) {
        current = backward ? 0 : count - 1;
    }
    // The last of the count steps comes back to the starting control, so it is tried after the
    // others; a window without children skips the loop and with it the division by zero. Adding 2
    // * count keeps the backward sum positive.
    for (int step = 1; step <= count; ++step) {
        int index = backward ? (current - step + 2 * count) % count : (current + step) % count;
        Widget& candidate = *children[static_cast<std::size_t>(index)];
        if (TakesFocus(candidate)) {
            SetFocus(candidate.hwnd);
            // As in the platform's dialogs, a field reached this way has its text
            // selected, so that typing replaces it.
            if (dynamic_cast<EditField*>(&candidate) != nullptr) {
                SendMessage(candidate.hwnd, EM_SETSEL, 0, -1);
            }
            return;
        }
    }
}

LRESULT ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Fenetre* window = Fenetre::FindFenetre(hwnd);
    Widget* widget = window != nullptr ? window->FindWidget(hwnd) : nullptr;
    // A handle that resolves to the top-level window itself is no child control and must not go
    // through the control handling below.
    if (widget == window) {
        widget = nullptr;
    }
    WNDPROC native = widget != nullptr ? widget->nativeProcedure : nullptr;
    if (native == nullptr) {
        // A control not yet listed in its window (it is being made): its class's
        // procedure, or for a copied class the procedure it copied.
        native = reinterpret_cast<WNDPROC>(GetClassLongPtr(hwnd, GCLP_WNDPROC));
        if (native == ControlWindowProc) {
            native = nullptr;
            ATOM atom = static_cast<ATOM>(GetClassLongPtr(hwnd, GCW_ATOM));
            for (const auto& [copied, procedure] : CopiedClasses()) {
                if (copied == atom) {
                    native = procedure;
                }
            }
        }
    }
    if (native == nullptr) {
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    if (widget == nullptr) {
        return CallWindowProc(native, hwnd, message, wParam, lParam);
    }
    // Must be open before MoveFocus and HandleMessage, either of which can run code that removes
    // this widget; it closes after the final CallWindowProc has returned.
    WidgetProtector protector(*widget);
    if (message == WM_KEYDOWN && wParam == VK_TAB) {
        MoveFocus(*window, hwnd, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    // The Tab key press also produces this character; passed on, it could be typed into a text
    // field or make it beep.
    if (message == WM_CHAR && wParam == '\t') {
        return 0;
    }
    if (widget->ownMessagesToHandler && widget->HandleMessage(hwnd, message, wParam, lParam) == 0) {
        return 0;
    }
    // The handler may have had the control destroyed; its window is gone then.
    if (widget->hwnd == nullptr) {
        return 0;
    }
    return CallWindowProc(native, hwnd, message, wParam, lParam);
}
