/*
 * Keeps the process's window classes: registers them, finds them by name or atom, and reads or
 * changes their fields through a window of the class. Registering checks a description, turns it
 * into a shared record and adds it to one list, which registration, lookup and removal use under
 * the lock from detail::GetState(). A lookup that finds nothing runs the waiting class
 * initializers and tries once more, so classes can be registered late. Lookups hand out shared
 * pointers, so a record outlives its removal from the list while someone still holds it.
 */
#include "platform/windows/WindowClass.h"

#include <algorithm>
#include <cstring>

#include "platform/controls/CommCtrl.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/WindowInternal.h"

namespace platform {

namespace {

using detail::WindowClass;

struct ClassRegistry {
    std::vector<std::shared_ptr<WindowClass>> classes;
    // Counts up for classes registered by name: the first gets 0xC000, the next 0xC001.
    // Unregistering does not give a number back, and classes registered by number leave the
    // counter alone.
    ATOM nextAtom = 0xC000;
    // The layer's own control classes appear on the first lookup that misses.
    std::vector<ClassInitializer> pendingInitializers{&RegisterControlClasses};
};

// Built on the first call. Callers hold the state lock for as long as they use the returned
// reference.
ClassRegistry& Registry() {
    static ClassRegistry registry;
    return registry;
}

// Folds only ASCII letters, so "BUTTON" equals "button" while bytes of other UTF-8 characters must
// be identical. The length check comes first and keeps the loop inside both strings.
bool SameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool Matches(const WindowClass& windowClass, LPCSTR name) {
    if (windowClass.unregistered) return false;
    // A number passed as a name is not a readable pointer, so this test must come before any
    // string access. A class registered by name matches here too, by the atom it was given.
    if (IS_INTRESOURCE(name)) {
        return windowClass.atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    }
    // Classes registered by number have an empty name, and the first test keeps them from matching
    // a text.
    return !windowClass.name.empty() && SameName(windowClass.name, name);
}

// A null instance stands for the program's own.
HINSTANCE Resolve(HINSTANCE instance) {
    return instance != nullptr ? instance : GetModuleHandle(nullptr);
}

// The instance's own class first, then a global one.
std::shared_ptr<WindowClass> Lookup(HINSTANCE instance, LPCSTR name) {
    instance = Resolve(instance);
    std::lock_guard guard(detail::GetState().lock);
    std::shared_ptr<WindowClass> global;
    for (const auto& windowClass : Registry().classes) {
        if (!Matches(*windowClass, name)) continue;
        if ((windowClass->style & CS_GLOBALCLASS) == 0 &&
            Resolve(windowClass->instance) == instance) {
            return windowClass;
        }
        // Only remembered, not returned, because a class of the instance itself may still follow
        // in the list and takes precedence. Among global classes the earliest registered one is
        // kept.
        if ((windowClass->style & CS_GLOBALCLASS) != 0 && !global) global = windowClass;
    }
    return global;
}

ATOM Register(const WNDCLASSEX& description) {
    // Rejecting negative sizes here also protects the conversion to size_t below, where -1 would
    // become a huge allocation.
    if (description.lpszClassName == nullptr || description.lpfnWndProc == nullptr ||
        description.cbClsExtra < 0 || description.cbWndExtra < 0 ||
        (!IS_INTRESOURCE(description.lpszClassName) && description.lpszClassName[0] == '\0') ||
        (IS_INTRESOURCE(description.lpszClassName) &&
         reinterpret_cast<std::uintptr_t>(description.lpszClassName) == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->style = description.style;
    windowClass->procedure = description.lpfnWndProc;
    windowClass->classExtraBytes = description.cbClsExtra;
    windowClass->windowExtraBytes = description.cbWndExtra;
    windowClass->instance = description.hInstance;
    windowClass->icon = description.hIcon;
    windowClass->smallIcon = description.hIconSm;
    windowClass->cursor = description.hCursor;
    windowClass->background = description.hbrBackground;
    windowClass->classExtra.assign(static_cast<std::size_t>(description.cbClsExtra), 0);
    if (description.lpszMenuName != nullptr && !IS_INTRESOURCE(description.lpszMenuName)) {
        // The text is copied, so the caller's string need not outlive the call. The pointer is
        // taken from the copy inside the heap record, which stays in place when the list grows; a
        // numeric menu id is kept as it is.
        windowClass->menuNameText = description.lpszMenuName;
        windowClass->menuName = windowClass->menuNameText.c_str();
    } else {
        windowClass->menuName = description.lpszMenuName;
    }

    // The duplicate check and the insertion share one hold of the lock; otherwise two threads
    // could both find the name free and add it twice.
    std::lock_guard guard(detail::GetState().lock);
    ClassRegistry& registry = Registry();
    bool global = (description.style & CS_GLOBALCLASS) != 0;
    for (const auto& existing : registry.classes) {
        if (!Matches(*existing, description.lpszClassName)) continue;
        bool existingGlobal = (existing->style & CS_GLOBALCLASS) != 0;
        // Two global classes clash whatever their instances, two local ones only within the same
        // instance. A local and a global class may share a name, and Lookup then prefers the local
        // one for its instance.
        if (existingGlobal == global &&
            (global || Resolve(existing->instance) == Resolve(description.hInstance))) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    if (IS_INTRESOURCE(description.lpszClassName)) {
        windowClass->atom =
            static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(description.lpszClassName));
    } else {
        windowClass->name = description.lpszClassName;
        windowClass->atom = registry.nextAtom++;
    }
    registry.classes.push_back(windowClass);
    return windowClass->atom;
}

void Describe(const WindowClass& windowClass, LPCSTR name, WNDCLASSEX* out) {
    out->cbSize = sizeof(WNDCLASSEX);
    out->style = windowClass.style;
    out->lpfnWndProc = windowClass.procedure;
    out->cbClsExtra = windowClass.classExtraBytes;
    out->cbWndExtra = windowClass.windowExtraBytes;
    out->hInstance = windowClass.instance;
    out->hIcon = windowClass.icon;
    out->hCursor = windowClass.cursor;
    out->hbrBackground = windowClass.background;
    out->lpszMenuName = windowClass.menuName;
    // Hands back the caller's own name pointer, text or number, whereas the menu name above points
    // into the class record and is valid only while that record lives.
    out->lpszClassName = name;
    out->hIconSm = windowClass.smallIcon;
}

}  // namespace

namespace detail {

// Returns whether anything was run, which tells FindClass if a second lookup is worthwhile.
bool RunClassInitializers() {
    std::vector<ClassInitializer> pending;
    {
        std::lock_guard guard(GetState().lock);
        // Taking the list out empties it, so each entry runs once, and a lookup that misses inside
        // an initializer does not start the same ones again. The calls happen after the lock is
        // released because registering a class takes it.
        pending.swap(Registry().pendingInitializers);
    }
    for (ClassInitializer initializer : pending) initializer();
    return !pending.empty();
}

std::shared_ptr<WindowClass> FindClass(HINSTANCE instance, LPCSTR name) {
    if (name == nullptr) return nullptr;
    auto found = Lookup(instance, name);
    if (!found && RunClassInitializers()) found = Lookup(instance, name);
    return found;
}

}  // namespace detail

ATOM RegisterClass(const WNDCLASS* windowClass) {
    if (windowClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The values follow the member order of WNDCLASSEX; the last one, the small icon, has no
    // counterpart in WNDCLASS and stays null.
    WNDCLASSEX description{
        sizeof(WNDCLASSEX),        windowClass->style,         windowClass->lpfnWndProc,
        windowClass->cbClsExtra,   windowClass->cbWndExtra,    windowClass->hInstance,
        windowClass->hIcon,        windowClass->hCursor,       windowClass->hbrBackground,
        windowClass->lpszMenuName, windowClass->lpszClassName, nullptr};
    return Register(description);
}

ATOM RegisterClassEx(const WNDCLASSEX* windowClass) {
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(*windowClass);
}

// Removes the first match in registration order: a global class whatever instance is given, a
// local one only for its own instance.
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance) {
    if (className == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    std::lock_guard guard(detail::GetState().lock);
    auto& classes = Registry().classes;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        WindowClass& windowClass = **it;
        if (!Matches(windowClass, className)) continue;
        if ((windowClass.style & CS_GLOBALCLASS) == 0 &&
            Resolve(windowClass.instance) != Resolve(instance)) {
            continue;
        }
        // A class that still has windows stays registered.
        if (windowClass.windowCount > 0) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
        // Marked before the erase, since the list may hold the last reference and the record would
        // then be gone. Other holders of the record can still see the mark.
        windowClass.unregistered = true;
        classes.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* windowClass) {
    WNDCLASSEX description{};
    // The null test runs first, so a null output skips the lookup and gets its error set below;
    // for a failed lookup GetClassInfoEx has already set it.
    if (windowClass == nullptr || GetClassInfoEx(instance, className, &description) == 0) {
        if (windowClass == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    windowClass->style = description.style;
    windowClass->lpfnWndProc = description.lpfnWndProc;
    windowClass->cbClsExtra = description.cbClsExtra;
    windowClass->cbWndExtra = description.cbWndExtra;
    windowClass->hInstance = description.hInstance;
    windowClass->hIcon = description.hIcon;
    windowClass->hCursor = description.hCursor;
    windowClass->hbrBackground = description.hbrBackground;
    windowClass->lpszMenuName = description.lpszMenuName;
    windowClass->lpszClassName = description.lpszClassName;
    return TRUE;
}

ATOM GetClassInfoEx(HINSTANCE instance, LPCSTR className, WNDCLASSEX* windowClass) {
    if (windowClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto found = detail::FindClass(instance, className);
    if (!found) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return 0;
    }
    Describe(*found, className, windowClass);
    return found->atom;
}

// Named indices map to fields; others from 0 up are byte offsets into the class's extra bytes. A
// result of 0 can be a stored value as well as a failure.
ULONG_PTR GetClassLongPtr(HWND hwnd, int index) {
    detail::Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return 0;
    const WindowClass& windowClass = *window->windowClass;
    switch (index) {
        case GCLP_MENUNAME:
            return reinterpret_cast<ULONG_PTR>(windowClass.menuName);
        case GCLP_HBRBACKGROUND:
            return reinterpret_cast<ULONG_PTR>(windowClass.background);
        case GCLP_HCURSOR:
            return reinterpret_cast<ULONG_PTR>(windowClass.cursor);
        case GCLP_HICON:
            return reinterpret_cast<ULONG_PTR>(windowClass.icon);
        case GCLP_HICONSM:
            return reinterpret_cast<ULONG_PTR>(windowClass.smallIcon);
        case GCLP_HMODULE:
            return reinterpret_cast<ULONG_PTR>(windowClass.instance);
        case GCL_CBWNDEXTRA:
            return static_cast<ULONG_PTR>(windowClass.windowExtraBytes);
        case GCL_CBCLSEXTRA:
            return static_cast<ULONG_PTR>(windowClass.classExtraBytes);
        case GCLP_WNDPROC:
            return reinterpret_cast<ULONG_PTR>(windowClass.procedure);
        case GCL_STYLE:
            return windowClass.style;
        case GCW_ATOM:
            return windowClass.atom;
        default:
            break;
    }
    // The whole value must fit: with 16 extra bytes and an 8-byte ULONG_PTR, offsets 0 to 8 pass
    // and 9 fails, as 9 + 8 is 17. The offset need not be aligned, hence the memcpy.
    if (index >= 0 &&
        static_cast<std::size_t>(index) + sizeof(ULONG_PTR) <= windowClass.classExtra.size()) {
        ULONG_PTR value = 0;
        std::memcpy(&value, windowClass.classExtra.data() + index, sizeof value);
        return value;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// Changes the record shared by the class, not just the given window. The menu name, module, atom
// and the two size fields can be read but not set; they end in the default case with
// ERROR_INVALID_INDEX.
ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) {
    detail::Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return 0;
    WindowClass& windowClass = *window->windowClass;
    // Read before the switch overwrites the field, as this is the return value.
    ULONG_PTR previous = GetClassLongPtr(hwnd, index);
    switch (index) {
        case GCLP_HBRBACKGROUND:
            windowClass.background = reinterpret_cast<HBRUSH>(value);
            break;
        case GCLP_HCURSOR:
            windowClass.cursor = reinterpret_cast<HCURSOR>(value);
            break;
        case GCLP_HICON:
            windowClass.icon = reinterpret_cast<HICON>(value);
            break;
        case GCLP_HICONSM:
            windowClass.smallIcon = reinterpret_cast<HICON>(value);
            break;
        case GCLP_WNDPROC:
            windowClass.procedure = reinterpret_cast<WNDPROC>(value);
            break;
        case GCL_STYLE:
            windowClass.style = static_cast<UINT>(value);
            break;
        default:
            if (index >= 0 && static_cast<std::size_t>(index) + sizeof(ULONG_PTR) <=
                                  windowClass.classExtra.size()) {
                std::memcpy(windowClass.classExtra.data() + index, &value, sizeof value);
                break;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
    return previous;
}

int GetClassName(HWND hwnd, char* buffer, int bufferSize) {
    detail::Window* window = detail::FindWindow(hwnd);
    if (window == nullptr || buffer == nullptr || bufferSize <= 0) return 0;
    std::string name = window->windowClass->name;
    // A class registered by number is reported as "#" and its atom in decimal, such as "#1234".
    if (name.empty()) name = "#" + std::to_string(window->windowClass->atom);
    // One byte is kept for the terminator: "Button" into a buffer of 4 gives "But" and returns 3.
    // A buffer of 1 gets an empty string and returns 0.
    int length = std::min(static_cast<int>(name.size()), bufferSize - 1);
    std::memcpy(buffer, name.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}

// The initializer is only queued; it runs at the next lookup that misses, even if earlier ones
// have already run. Adding the same function twice makes it run twice.
void AddClassInitializer(ClassInitializer initializer) {
    if (initializer == nullptr) return;
    std::lock_guard guard(detail::GetState().lock);
    Registry().pendingInitializers.push_back(initializer);
}

}  // namespace platform
