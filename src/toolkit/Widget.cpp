#include "toolkit/Widget.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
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
        hwnd = nullptr;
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
    if (--widget.runningHandlers > 0 || !widget.disposed) {
        return;
    }
    auto& disposed = DisposedWidgets();
    auto found =
        std::find_if(disposed.begin(), disposed.end(),
                     [this](const std::unique_ptr<Widget>& held) { return held.get() == &widget; });
    if (found != disposed.end()) {
        std::unique_ptr<Widget> last = std::move(*found);
        disposed.erase(found);
        last.reset();
    }
}

void Widget::ApplyResources(ResourceList resources, const char* module, int line) {
    for (const Resource& resource : resources) {
        if (resource.name == nullptr) {
            break;
        }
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
