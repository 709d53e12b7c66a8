/*
 * Wraps a native button control and adds the toggle state that the control itself does not hold.
 * Create builds the style from the kind and the resources, makes the control, then loads the
 * icons. After that the state has one of two homes: where ChecksNatively is true it is the native
 * check mark, read and set by messages; otherwise it is the toggled value, which a click flips in
 * HandleMessage and whose repaint callback swaps the image.
 */
#include "toolkit/Button.h"

#include "platform/controls/CommCtrl.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"

using namespace platform;

static constexpr const char* kModule = "Button";

static constexpr ResourceDescriptor<Button> kButtonResources[] = {
    {"CAPTION", nullptr, &Button::caption},
    {"ICON", &Button::iconId},
    {"SECONDICON", &Button::secondIconId},
    {"READONLY", &Button::readOnly},
};

Button::Button(Fenetre* parent, int x, int y, int width, int height, const char* text,
               std::int32_t kind, ResourceList resources)
    : Widget(parent, x, y, width, height, text) {
    Create(kind, resources);
}

bool Button::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<Button>(*this, kButtonResources, name, value, kModule) ||
           Widget::SetResource(name, value);
}

static HICON LoadProgramIcon(std::int32_t id, int line) {
    HICON loaded = LoadIcon(programInstance, MAKEINTRESOURCE(id));
    if (loaded == nullptr) {
        ReportFatalCall(kModule, line, "LoadIcon", static_cast<long>(GetLastError()));
    }
    return loaded;
}

void Button::Create(std::int32_t buttonKind, ResourceList resources) {
    style |= WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    kind = buttonKind;
    // The resources are applied before CreateControl because iconId decides whether BS_ICON is
    // part of the style the control is made with.
    ApplyResources(resources, kModule, __LINE__);
    if (iconId != 0) {
        style |= BS_ICON;
    }
    style |= BS_NOTIFY;
    if (kind == kCheckBox) {
        style |= BS_AUTOCHECKBOX;
    }
    CreateControl(WC_BUTTON, kModule, __LINE__, false);
    RouteOwnMessages(false);
    if (readOnly) {
        EnableWindow(hwnd, FALSE);
    }
    if (iconId != 0) {
        icon = LoadProgramIcon(iconId, __LINE__);
        SendMessage(hwnd, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    }
    if (caption) {
        SetWindowText(hwnd, caption->c_str());
    }
    if (secondIconId != 0) {
        secondIcon = LoadProgramIcon(secondIconId, __LINE__);
    }
    // Set stores the new value before it calls this, so toggled already holds the state to show: 1
    // picks secondIcon, 0 picks icon.
    toggled.repaint = [this] {
        SendMessage(hwnd, BM_SETIMAGE, IMAGE_ICON,
                    reinterpret_cast<LPARAM>(toggled.Value() != 0 ? secondIcon : icon));
    };
    ApplyDefaultFont();
}

int Button::HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
    // Only a button with a second icon flips. The result is 1 in either case, so that the click
    // still goes on to the window's OnMessage.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && secondIconId != 0) {
        toggled.Set(toggled.Value() != 0 ? 0 : 1, Notify::kNo);
    }
    return 1;
}

bool Button::GetState() {
    if (ChecksNatively()) {
        return SendMessage(hwnd, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
    }
    return toggled.Value() != 0;
}

void Button::SetState(bool state) {
    if (ChecksNatively()) {
        SendMessage(hwnd, BM_SETCHECK, state ? BST_CHECKED : BST_UNCHECKED, 0);
        return;
    }
    toggled.Set(state ? 1 : 0, Notify::kNo);
}
