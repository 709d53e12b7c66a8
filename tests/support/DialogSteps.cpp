/*
 * Turns one step of a dialog script into the input a user would give, aimed at the middle of a
 * control or tab.
 */
#include "support/DialogSteps.h"

#include "platform/controls/CommCtrl.h"
#include "platform/windows/Windows.h"

namespace testing_support {

using namespace platform;

void ClickOn(HeadlessDriver& driver, HWND control) {
    RECT client = HeadlessDriver::ClientRect(control);
    driver.Click(control, client.right / 2, client.bottom / 2);
}

void ClickTab(HeadlessDriver& driver, HWND tab, int index) {
    RECT rect{};
    SendMessage(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
    driver.Click(tab, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

void TypeInto(HeadlessDriver& driver, HWND field, const std::string& text) {
    SetFocus(field);
    // Home, then Shift+End, selects the field's line, so the first character typed replaces the
    // old text.
    driver.PressKey(VK_HOME);
    driver.PressKey(VK_END, kShift);
    driver.TypeText(text);
}

}  // namespace testing_support
