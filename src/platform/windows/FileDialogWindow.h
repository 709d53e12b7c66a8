#pragma once

// The layer's own open and save dialog: a modal top-level window with the
// folder's entries in a list view, a name field, the file types as tabs, the
// current folder, OK and Cancel. Both display backends run it.

#include <optional>
#include <string>
#include <vector>

#include "platform/windows/FileDialogs.h"

namespace platform {

// Control identifiers inside the dialog (for tests and the backends).
constexpr int kFileDialogFolderId = 100;
constexpr int kFileDialogListId = 101;
constexpr int kFileDialogNameId = 102;
constexpr int kFileDialogTypesId = 103;

// Runs the dialog until the user chooses or cancels: the chosen full paths
// (several only for a multiple selection), or nullopt. Whenever the dialog has
// nothing left to do it asks the backend (Backend::FileDialogIdle), which
// waits for the user or, headless, lets a test act.
std::optional<std::vector<std::string>> RunFileDialog(const FileDialogRequest& request);

}  // namespace platform
