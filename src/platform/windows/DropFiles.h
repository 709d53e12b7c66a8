#pragma once

// Dropped files: the files of one drop reach the window under the pointer that
// accepts drops (WS_EX_ACCEPTFILES, itself or its nearest ancestor) as one
// posted WM_DROPFILES, wParam the HDROP. The receiver releases it with DragFinish.

#include <string>
#include <vector>

#include "platform/windows/WinTypes.h"

namespace platform {

// Sets or clears WS_EX_ACCEPTFILES.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files. Otherwise copies file index (UTF-8, at
// most bufferSize - 1 bytes, terminated) and returns the length copied; with a
// null buffer returns the full length without the terminator. 0 for a bad handle
// or index.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT bufferSize);
// The drop point in the client coordinates of the receiving window; returns
// whether it lies in its client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

// Makes the drop object that the input routing posts; the receiver owns it.
HDROP CreateDrop(std::vector<std::string> files, POINT clientPoint, BOOL inClient);

}  // namespace platform
