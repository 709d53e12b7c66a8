/*
 * Turns an OPENFILENAME request into a FileDialogRequest, has the display backend ask the user,
 * and writes the answer back into the caller's buffers. Both entry points go through Run, which
 * checks the request and disables the owner's window meanwhile; WriteSingle or WriteSeveral then
 * lays out the result. A failure found here leaves its code for CommDlgExtendedError.
 */
#include "platform/windows/FileDialogs.h"

#include <cstring>

#include "platform/display/Backend.h"
#include "platform/windows/Window.h"

namespace platform {

namespace {

// One value per thread, set to 0 at the start of each Run. FALSE with 0 left here means that
// nothing was chosen.
thread_local DWORD dialogError = 0;

BOOL Fail(DWORD error) {
    dialogError = error;
    return FALSE;
}

// The size includes the terminating nulls.
bool Fits(const OPENFILENAME& request, std::size_t size) {
    return size <= request.nMaxFile;
}

// Reports the size the answer needs, in the buffer's first two bytes.
BOOL TooSmall(OPENFILENAME* request, std::size_t needed) {
    // A buffer of one byte cannot hold the size and is left untouched. Sizes above 65535 are
    // reported as 65535.
    if (request->nMaxFile >= 2) {
        WORD size = static_cast<WORD>(needed > 0xFFFF ? 0xFFFF : needed);
        std::memcpy(request->lpstrFile, &size, sizeof size);
    }
    return Fail(FNERR_BUFFERTOOSMALL);
}

void CopyTitle(OPENFILENAME* request, const std::string& name) {
    if (request->lpstrFileTitle == nullptr || request->nMaxFileTitle == 0) return;
    // A title that is too long is cut, whereas a path that is too long fails the call.
    std::size_t length = std::min<std::size_t>(name.size(), request->nMaxFileTitle - 1);
    std::memcpy(request->lpstrFileTitle, name.data(), length);
    request->lpstrFileTitle[length] = '\0';
}

BOOL WriteSingle(OPENFILENAME* request, std::string path, bool save) {
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(nameStart);
    if (name.empty()) return Fail(FNERR_INVALIDFILENAME);
    // A name that already has a dot is left alone, so an extension added by the dialog is not
    // added twice.
    if (save && request->lpstrDefExt != nullptr && request->lpstrDefExt[0] != '\0' &&
        name.find('.') == std::string::npos) {
        path += std::string(".") + request->lpstrDefExt;
        name = path.substr(nameStart);
    }
    if (!Fits(*request, path.size() + 1)) return TooSmall(request, path.size() + 1);
    std::memcpy(request->lpstrFile, path.c_str(), path.size() + 1);
    std::size_t dot = name.rfind('.');
    // For "/music/a.mp3" the name starts at 7 and the extension at 9. Without a dot the extension
    // offset is the path's length, where the terminator stands.
    request->nFileOffset = static_cast<WORD>(nameStart);
    request->nFileExtension =
        static_cast<WORD>(dot == std::string::npos ? path.size() : nameStart + dot + 1);
    CopyTitle(request, name);
    return TRUE;
}

// The folder, then each name, each ended by a null, and one more null.
BOOL WriteSeveral(OPENFILENAME* request, const std::vector<std::string>& paths) {
    std::size_t slash = paths.front().rfind('/');
    std::string folder =
        slash == std::string::npos ? std::string(".") : paths.front().substr(0, slash);
    std::string prefix =
        (slash == std::string::npos ? std::string() : paths.front().substr(0, slash + 1));
    // Files directly under the root have nothing before the slash; the prefix is "/" all the same.
    if (folder.empty()) folder = "/";
    std::string block = folder + '\0';
    for (const std::string& path : paths) {
        // The block names one folder for all files, so a path from elsewhere or from a subfolder
        // cannot be expressed and fails the call.
        if (path.compare(0, prefix.size(), prefix) != 0) return Fail(FNERR_INVALIDFILENAME);
        std::string name = path.substr(prefix.size());
        if (name.empty() || name.find('/') != std::string::npos) return Fail(FNERR_INVALIDFILENAME);
        block += name + '\0';
    }
    block += '\0';
    if (!Fits(*request, block.size())) return TooSmall(request, block.size());
    std::memcpy(request->lpstrFile, block.data(), block.size());
    request->nFileOffset = static_cast<WORD>(folder.size() + 1);
    request->nFileExtension = 0;
    return TRUE;
}

BOOL Run(OPENFILENAME* request, bool save) {
    dialogError = 0;
    if (request == nullptr || request->lStructSize != sizeof(OPENFILENAME)) {
        return Fail(CDERR_STRUCTSIZE);
    }
    if (request->lpstrFile == nullptr || request->nMaxFile == 0 ||
        (request->hwndOwner != nullptr && !IsWindow(request->hwndOwner))) {
        return Fail(CDERR_INITIALIZATION);
    }
    FileDialogRequest description = DescribeFileDialog(*request, save);
    // The dialog is modal for its owner's window.
    HWND ownerTop =
        request->hwndOwner != nullptr ? GetAncestor(request->hwndOwner, GA_ROOT) : nullptr;
    // Remembers whether the window was enabled, so that one already disabled by somebody else is
    // not enabled afterwards.
    bool disabled = ownerTop != nullptr && IsWindowEnabled(ownerTop);
    if (disabled) EnableWindow(ownerTop, FALSE);
    std::optional<std::vector<std::string>> chosen =
        display::CurrentBackend().AskFiles(description);
    // The owner may have been destroyed while the dialog was up.
    if (disabled && IsWindow(ownerTop)) EnableWindow(ownerTop, TRUE);
    if (!chosen || chosen->empty()) return FALSE;
    // A multiple selection of just one file is written as a plain full path, not as a folder and a
    // name.
    bool several = !save && (request->Flags & OFN_ALLOWMULTISELECT) != 0 && chosen->size() > 1;
    if (several) return WriteSeveral(request, *chosen);
    return WriteSingle(request, chosen->front(), save);
}

}  // namespace

FileDialogRequest DescribeFileDialog(const OPENFILENAME& request, bool save) {
    FileDialogRequest description;
    description.save = save;
    description.owner = request.hwndOwner;
    if (request.lpstrTitle != nullptr) description.title = request.lpstrTitle;
    // The filter is a run of label and pattern pairs, each string ended by a null, and an empty
    // label ends it. "Music", "*.mp3;*.wav" and an empty string give one pair.
    for (const char* p = request.lpstrFilter; p != nullptr && *p != '\0';) {
        std::string label = p;
        p += label.size() + 1;
        std::string patterns = p;
        p += patterns.size() + 1;
        description.filters.emplace_back(std::move(label), std::move(patterns));
    }
    if (request.lpstrFile != nullptr && request.nMaxFile > 0) {
        // The length is bounded by nMaxFile, so a buffer without a terminator is not read past its
        // end.
        description.initialFile.assign(request.lpstrFile,
                                       strnlen(request.lpstrFile, request.nMaxFile));
    }
    if (request.lpstrInitialDir != nullptr) description.initialFolder = request.lpstrInitialDir;
    if (request.lpstrDefExt != nullptr) description.defaultExtension = request.lpstrDefExt;
    description.flags = request.Flags;
    return description;
}

BOOL GetOpenFileName(OPENFILENAME* request) {
    return Run(request, false);
}

BOOL GetSaveFileName(OPENFILENAME* request) {
    return Run(request, true);
}

DWORD CommDlgExtendedError() {
    return dialogError;
}

}  // namespace platform
