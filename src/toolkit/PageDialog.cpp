#include "toolkit/PageDialog.h"

#include <string_view>

#include "platform/controls/CommCtrl.h"
#include "platform/windows/Windows.h"
#include "toolkit/Button.h"
#include "toolkit/TabControl.h"

using namespace platform;

// Posted when a field refused its text, to give it the focus again once the
// focus change that made it check has run its course.
static constexpr UINT kFocusRefused = WM_APP + 1;

PageDialog::PageDialog(Fenetre* owner, int width, int height, const char* caption,
                       std::initializer_list<const char*> tabs)
    : Fenetre(owner, -1, -1, width, height, caption, kModalDialog) {
    ApplyDefaultFont();
    RECT client{};
    GetClientRect(hwnd, &client);
    clientWidth = client.right;
    clientHeight = client.bottom;
    const int w = clientWidth;
    const int h = clientHeight;
    ok = &NewButton(w - 190, h - 60, 80, 20, "OK", Button::kPushButton, {{"CAPTION", "OK"}});
    cancel =
        &NewButton(w - 100, h - 60, 80, 20, "Cancel", Button::kPushButton, {{"CAPTION", "Cancel"}});
    tab = &NewTabControl(5, 5, w - 15, h - 70, "tab", 0);
    tabHandle = tab->hwnd;
    for (const char* label : tabs) tab->AddTab(label);
}

PageDialog::~PageDialog() {
    DestroyPage();
}

bool PageDialog::Run() {
    accepted = false;
    Show();
    return accepted;
}

Widget* PageDialog::PageControl(const char* name) const {
    for (Widget* control : pageControls) {
        if (control->name && *control->name == name) return control;
    }
    return nullptr;
}

void PageDialog::ShowPage(int newPage) {
    DestroyPage();
    page = newPage;
    BuildPage(newPage);
    FillPage();
}

bool PageDialog::CheckPage() {
    for (Widget* control : pageControls) {
        auto* field = dynamic_cast<EditField*>(control);
        if (field != nullptr && !field->readOnly && !field->CheckText()) return false;
    }
    return true;
}

void PageDialog::DestroyPage() {
    refused = nullptr;
    std::vector<Widget*> gone = std::move(pageControls);
    pageControls.clear();
    for (Widget* control : gone) {
        if (auto* field = dynamic_cast<EditField*>(control)) field->onRefused = nullptr;
        Remove(*control);
    }
}

void PageDialog::WatchRefusals(EditField& field) {
    field.onRefused = [this](EditField& which) {
        refused = &which;
        PostMessage(hwnd, kFocusRefused, 0, 0);
    };
}

void PageDialog::FocusRefused() {
    if (refused == nullptr) return;
    EditField* field = std::exchange(refused, nullptr);
    // A press that took the focus away may still hold the mouse: its release
    // went to the warning, and the button must not take the next one.
    ReleaseCapture();
    SetFocus(field->hwnd);
    SendMessage(field->hwnd, EM_SETSEL, 0, -1);
}

void PageDialog::ChangePage(int selected) {
    if (selected == page || selected < 0) return;
    if (refused != nullptr || !CheckPage()) {
        SendMessage(tab->hwnd, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
        FocusRefused();
        return;
    }
    ReadPage();
    const bool focusOnPage = GetFocus() != tab->hwnd;
    ShowPage(selected);
    // The control that had the focus is gone: the new page's first takes it.
    if (focusOnPage) MoveFocus(*this, tab->hwnd, false);
}

void PageDialog::Close(bool apply) {
    if (apply) {
        ReadPage();
        Apply();
        accepted = true;
    } else {
        // A field being edited gets its kept text back, so that losing the focus
        // as the dialog goes refuses nothing.
        for (Widget* control : pageControls) {
            auto* field = dynamic_cast<EditField*>(control);
            if (field != nullptr && !field->Validate(field->GetText())) {
                field->SetText(field->LastValidText().c_str());
            }
        }
    }
    refused = nullptr;
    Hide();
}

int PageDialog::OnMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header != nullptr && header->hwndFrom == tab->hwnd &&
                header->code == TCN_SELCHANGE) {
                ChangePage(tab->CurrentTab());
                return 0;
            }
            return 1;
        }
        case WM_COMMAND: {
            const auto control = reinterpret_cast<HWND>(lParam);
            const bool clicked = HIWORD(wParam) == BN_CLICKED;
            if ((control == ok->hwnd && clicked) ||
                (control == nullptr && LOWORD(wParam) == IDOK)) {
                if (refused != nullptr || !CheckPage()) {
                    FocusRefused();
                } else {
                    Close(true);
                }
                return 0;
            }
            if ((control == cancel->hwnd && clicked) ||
                (control == nullptr && LOWORD(wParam) == IDCANCEL)) {
                Close(false);
                return 0;
            }
            return 1;
        }
        case WM_CLOSE:
            // The owner destroys the dialog; the default would destroy its window.
            Close(false);
            return 0;
        case WM_ACTIVATE:
            // Shown, or back after a message box: the focus stays where it was,
            // or else goes to the page's first control rather than the dialog.
            if (LOWORD(wParam) != WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus == nullptr || focus == hwnd || !IsChild(hwnd, focus)) {
                    MoveFocus(*this, tab->hwnd, false);
                }
                return 0;
            }
            return 1;
        case kFocusRefused:
            FocusRefused();
            return 0;
        default:
            return 1;
    }
}
