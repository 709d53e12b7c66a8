/*
 * Keeps the file list and drop point of each drop in one table under a generated handle, from
 * CreateDrop until DragFinish erases it. The query functions look the handle up through Find, so
 * one that is unknown or already finished yields 0 or FALSE. The table is shared by the whole
 * process and guarded by the window state's lock.
 */
#include "platform/windows/DropFiles.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/kernel/Kernel.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowInternal.h"

namespace platform {

namespace {

struct Drop {
    std::vector<std::string> files;
    POINT point;
    BOOL inClient;
};

struct DropTable {
    std::unordered_map<HDROP, std::unique_ptr<Drop>> drops;
    std::uintptr_t next = 0x30010;
};

DropTable& Table() {
    static DropTable table;
    return table;
}

// The lock covers just the lookup. The pointer stays good until DragFinish gets the same handle,
// because the map holds each drop by unique_ptr and adding others does not move it.
Drop* Find(HDROP drop) {
    std::lock_guard guard(detail::GetState().lock);
    auto it = Table().drops.find(drop);
    return it == Table().drops.end() ? nullptr : it->second.get();
}

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    LONG_PTR exStyle = GetWindowLongPtr(hwnd, GWL_EXSTYLE);
    if (!IsWindow(hwnd)) return;
    exStyle = accept ? (exStyle | WS_EX_ACCEPTFILES)
                     : (exStyle & ~static_cast<LONG_PTR>(WS_EX_ACCEPTFILES));
    SetWindowLongPtr(hwnd, GWL_EXSTYLE, exStyle);
}

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT bufferSize) {
    Drop* found = Find(drop);
    if (found == nullptr) return 0;
    if (index == 0xFFFFFFFF) return static_cast<UINT>(found->files.size());
    if (index >= found->files.size()) return 0;
    const std::string& file = found->files[index];
    if (buffer == nullptr) return static_cast<UINT>(file.size());
    if (bufferSize == 0) return 0;
    // One byte is kept for the terminator: a buffer of 5 takes "song" from "song.mp3" and the
    // result is 4.
    std::size_t length = std::min<std::size_t>(file.size(), bufferSize - 1);
    std::memcpy(buffer, file.data(), length);
    buffer[length] = '\0';
    return static_cast<UINT>(length);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
    Drop* found = Find(drop);
    if (found == nullptr || point == nullptr) return FALSE;
    *point = found->point;
    return found->inClient;
}

void DragFinish(HDROP drop) {
    std::lock_guard guard(detail::GetState().lock);
    Table().drops.erase(drop);
}

HDROP CreateDrop(std::vector<std::string> files, POINT clientPoint, BOOL inClient) {
    std::lock_guard guard(detail::GetState().lock);
    DropTable& table = Table();
    HDROP handle = reinterpret_cast<HDROP>(table.next);
    table.next += 0x10;
    table.drops.emplace(handle,
                        std::make_unique<Drop>(Drop{std::move(files), clientPoint, inClient}));
    return handle;
}

}  // namespace platform
