#pragma once

// Steps of a dialog's script that act as its user does: with the mouse on a
// control or a tab, with the keys in a field.

#include <string>

#include "platform/windows/WinTypes.h"
#include "support/HeadlessDriver.h"

namespace testing_support {

// A click in the middle of the control.
void ClickOn(HeadlessDriver& driver, platform::HWND control);
// A click on the tab control's tab at the index.
void ClickTab(HeadlessDriver& driver, platform::HWND tab, int index);
// Puts the focus in the field, selects its text with the keys and types over
// it. Keys go where the focus is when they are injected, so a step that types
// makes no click before it.
void TypeInto(HeadlessDriver& driver, platform::HWND field, const std::string& text);

}  // namespace testing_support
