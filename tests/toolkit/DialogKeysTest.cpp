// The keys of a modal dialog, taken by its own loop: Enter, Escape, and what
// the focused control keeps for itself.

#include <gtest/gtest.h>

#include <vector>

#include "WidgetsTestSupport.h"
#include "support/DialogScript.h"
#include "toolkit/Button.h"
#include "toolkit/EditField.h"

using namespace platform;
using testing_support::DialogScript;
using testing_support::HeadlessDriver;

namespace {

// Sorts WM_COMMAND into two lists: commands without a control handle, which is how Enter and
// Escape arrive here, and button clicks, kept by the handle of the button.
class KeysDialog : public Fenetre {
  public:
    KeysDialog() : Fenetre(nullptr, 60, 60, 320, 200, "Keys", kModalDialog) {}
    int OnMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_COMMAND) return 1;
        if (lParam == 0) {
            commands.push_back(LOWORD(wParam));
            // Hiding ends the modal loop, so Escape finishes the run. IDOK is only recorded, which
            // lets the script go on to its next step.
            if (LOWORD(wParam) == IDCANCEL) Hide();
        } else if (HIWORD(wParam) == BN_CLICKED) {
            clicked.push_back(reinterpret_cast<HWND>(lParam));
        }
        return 1;
    }
    std::vector<int> commands;
    std::vector<HWND> clicked;
};

TEST(DialogKeys, EnterIsOkUnlessAButtonOrAMultiLineFieldHasTheFocusAndEscapeIsCancel) {
    HeadlessDriver driver;
    programInstance = GetModuleHandle(nullptr);
    RegisterProgramResources(programInstance);
    // The loop waits for input only while there is a main window.
    widgets_test::PanelWindow owner;
    // The old handle is put back at the end, because mainWindowHandle outlives this test and would
    // otherwise name the window of a destroyed owner.
    const HWND previousMain = std::exchange(mainWindowHandle, owner.hwnd);
    KeysDialog dialog;
    auto& notes =
        dialog.Add<EditField>(10, 10, 200, 60, "notes", 0, ResourceList{{"MULTILINE", 1}});
    auto& name = dialog.Add<EditField>(10, 80, 200, 20, "name", 0);
    Button& apply = dialog.NewButton(10, 120, 80, 20, "Apply", Button::kPushButton);

    // A key is pressed in one step and its effect checked in the next, so that the loop has a turn
    // to take it. The focus goes from notes to apply to name, and each Enter meets a different
    // kind of control.
    DialogScript script;
    script.Then([&] { SetFocus(notes.hwnd); })
        .Then([&] { driver.PressKey(VK_RETURN); })
        .Then([&] {
            EXPECT_EQ(notes.GetLineCount(), 2) << "the field kept its Enter";
            EXPECT_TRUE(dialog.commands.empty());
            SetFocus(apply.hwnd);
        })
        .Then([&] { driver.PressKey(VK_RETURN); })
        .Then([&] {
            EXPECT_EQ(dialog.clicked, std::vector<HWND>{apply.hwnd}) << "Enter pressed the button";
            EXPECT_TRUE(dialog.commands.empty());
            SetFocus(name.hwnd);
        })
        .Then([&] { driver.PressKey(VK_RETURN); })
        .Then([&] {
            EXPECT_EQ(dialog.commands, std::vector<int>{IDOK});
            EXPECT_EQ(name.GetText(), "name") << "the key did not reach the field";
            driver.PressKey(VK_ESCAPE);
        });
    // Show returns once Escape has hidden the dialog, so IDCANCEL is checked after Run and not
    // inside a step.
    script.Run([&] { dialog.Show(); });
    EXPECT_EQ(dialog.commands, (std::vector<int>{IDOK, IDCANCEL}));
    mainWindowHandle = previousMain;
}

}  // namespace
