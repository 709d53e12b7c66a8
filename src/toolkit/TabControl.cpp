/*
 * Wraps the native tab control: Create makes it and routes its messages through HandleMessage,
 * which hands reports from controls placed inside it to the owning window. AddTab keeps tabCount,
 * the bound SelectAsUser checks an index against. The native control holds the selection itself,
 * so CurrentTab asks it each time.
 */
#include "toolkit/TabControl.h"

#include <string>

#include "platform/controls/CommCtrl.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "toolkit/Fenetre.h"

using namespace platform;

static constexpr const char* kModule = "TabControl";

static constexpr ResourceDescriptor<TabControl> kTabControlResources[] = {
    {"CAPTION", nullptr, &TabControl::caption},
};

TabControl::TabControl(Fenetre* parent, int x, int y, int width, int height, const char* text,
                       std::int32_t kind, ResourceList resources)
    : Widget(parent, x, y, width, height, text) {
    Create(kind, resources);
}

bool TabControl::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<TabControl>(*this, kTabControlResources, name, value, kModule) ||
           Widget::SetResource(name, value);
}

void TabControl::Create(std::int32_t tabKind, ResourceList resources) {
    style |= WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    tabCount = 0;
    caption.reset();
    kind = tabKind;
    ApplyResources(resources, kModule, __LINE__);
    CreateControl(WC_TABCONTROL, kModule, __LINE__, true);
    // With true, HandleMessage gets the notifications that page controls send to the tab control
    // as their native parent; otherwise they would go straight to its class's procedure.
    RouteOwnMessages(true);
}

void TabControl::AddTab(const char* text) {
    // TCITEM takes a writable char pointer, so the text is copied into a local string that
    // outlives the SendMessage; null becomes an empty label.
    std::string label = text != nullptr ? text : "";
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = label.data();
    if (SendMessage(hwnd, TCM_INSERTITEM, static_cast<WPARAM>(tabCount),
                    reinterpret_cast<LPARAM>(&item)) < 0) {
        FATAL("AddTab", GetLastError());
    }
    ++tabCount;
}

int TabControl::CurrentTab() const {
    return static_cast<int>(SendMessage(hwnd, TCM_GETCURSEL, 0, 0));
}

void TabControl::SelectAsUser(int index) {
    if (index < 0 || index >= tabCount || index == CurrentTab()) {
        return;
    }
    // TCM_SETCURSEL changes the tab without notifying the parent, so the TCN_SELCHANGE a click
    // would cause is built and sent by hand.
    SendMessage(hwnd, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    NMHDR header{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), TCN_SELCHANGE};
    SendMessage(GetParent(hwnd), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

int TabControl::HandleMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (handle != hwnd || parent == nullptr) {
        return 1;
    }
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_HSCROLL:
        case WM_VSCROLL:
            // Returning 0 afterwards keeps the tab control's own procedure from also getting the
            // message.
            parent->Dispatch(parent->hwnd, message, wParam, lParam);
            return 0;
        default:
            return 1;
    }
}
