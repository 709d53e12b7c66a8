#pragma once

// The open and save file dialogs. The display backend is asked for the files
// (Backend::AskFiles), by default through the layer's own dialog window; a
// headless test may answer through a chooser instead. The layer checks the
// request and writes the answer into the caller's buffer the way the platform
// does.

#include <string>
#include <utility>
#include <vector>

#include "platform/windows/WinTypes.h"

namespace platform {

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    // Pairs of a description and a pattern list ("*.mp3;*.wav"), each ended by a
    // null character, the whole ended by a second one.
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    // In: the initial file name. Out: the chosen path; with OFN_ALLOWMULTISELECT
    // and several files, the folder, then each name, each ended by a null
    // character, the whole ended by a second one.
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    // Out: where the (first) file name starts in lpstrFile, and its extension.
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// CommDlgExtendedError codes.
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// What a file dialog asks; backends and tests read it.
struct FileDialogRequest {
    bool save = false;
    HWND owner = nullptr;
    std::string title;
    // (description, patterns) in order.
    std::vector<std::pair<std::string, std::string>> filters;
    std::string initialFile;
    std::string initialFolder;
    std::string defaultExtension;
    DWORD flags = 0;
};

// True when the user chose: the buffer holds the answer. False when the user
// cancelled (CommDlgExtendedError gives 0) or on an error (it gives the code;
// FNERR_BUFFERTOOSMALL when the answer does not fit, with the needed size in
// the first two bytes of lpstrFile).
BOOL GetOpenFileName(OPENFILENAME* request);
BOOL GetSaveFileName(OPENFILENAME* request);
DWORD CommDlgExtendedError();

// The request a call would make of the backend (for tests and backends).
FileDialogRequest DescribeFileDialog(const OPENFILENAME& request, bool save);

}  // namespace platform
