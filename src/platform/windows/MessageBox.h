#pragma once

// The message box: a modal window of the layer showing a text with the buttons
// of its MB_* flags. MB_TASKMODAL (or no owner) disables every top-level window
// of the thread while it is up, otherwise only its owner's top-level window. It
// ends with the answer: the id of the chosen button (a WM_COMMAND with that id to
// the box), Enter for the default button, Escape or closing for IDCANCEL where
// there is such a button (IDOK for a single OK button). A WM_QUIT taken while it
// is up ends it with 0 and is posted again for the outer loop.
//
// The display backend first gets the chance to answer at once (the headless
// backend does so, through its answerer); otherwise the box waits for the user.

#include <string>

#include "platform/windows/WinTypes.h"

namespace platform {

// A null caption gives "Error".
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);

// What a message box shows; backends and tests read it.
struct MessageBoxRequest {
    HWND owner = nullptr;
    HWND box = nullptr;  // the box window, live while it is asked
    std::string text;
    std::string caption;
    UINT flags = 0;
};

// The request of a box window while it is up (for drawing it), else null.
const MessageBoxRequest* GetMessageBoxRequest(HWND box);

// The answer of a box with these flags when its default button is chosen.
int MessageBoxDefaultAnswer(UINT flags);
// Whether the answer is one of the box's buttons.
bool MessageBoxHasButton(UINT flags, int answer);

// The size of a box window for its request on a screen of that size. The
// graphics service installs one that fits the whole text; until then boxes are
// 360 by 140.
using MessageBoxSizer = SIZE (*)(const MessageBoxRequest& request, SIZE screen);
void SetMessageBoxSizer(MessageBoxSizer sizer);

}  // namespace platform
