/*
 * Stores menus, accelerator tables and icons under an instance and id, and turns them back into
 * handles on request. The Register functions fill the process-wide tables and the Load functions
 * read them, both under the window system's state lock. Menus have a further level keyed by
 * language, from which ChooseMenu picks one using the locale in the environment. Menus and
 * accelerator tables are built anew on each load, while icons and cursors are shared objects that
 * stay alive in static maps.
 */
#include "platform/windows/Resources.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Menu.h"
#include "platform/windows/WindowInternal.h"

namespace platform {

// Icons and cursors are objects of this file; their handles point at them.
struct HICON__ {
    WORD id;
    // Not owned: it is handed back as it was registered, and is null for standard icons.
    const void* image;
};
struct HCURSOR__ {
    WORD id;
};

namespace detail {
HMENU BuildMenu(const std::vector<MenuResourceItem>& menuBar);
}

namespace {

// A menu resource with its own copies of the texts.
struct StoredMenu {
    // Each string has its own heap allocation so that the c_str() pointers in items survive growth
    // of this vector and moves of the whole StoredMenu.
    std::vector<std::unique_ptr<std::string>> texts;
    std::vector<MenuResourceItem> items;
};

using ResourceKey = std::pair<HINSTANCE, WORD>;

struct ResourceTables {
    std::map<ResourceKey, std::map<LANGID, StoredMenu>> menus;
    std::map<ResourceKey, std::vector<ACCEL>> accelerators;
    std::map<ResourceKey, std::unique_ptr<HICON__>> icons;
};

ResourceTables& Tables() {
    static ResourceTables tables;
    return tables;
}

// Registration and loading both map a null instance to the main module, so they meet at the same
// key.
HINSTANCE Resolve(HINSTANCE instance) {
    return instance != nullptr ? instance : GetModuleHandle(nullptr);
}

// Deep copy: every text at every level goes into the one store, and the returned items point into
// it, so they must not outlive it.
std::vector<MenuResourceItem> CopyItems(const std::vector<MenuResourceItem>& items,
                                        StoredMenu& store) {
    std::vector<MenuResourceItem> copy;
    for (const MenuResourceItem& item : items) {
        MenuResourceItem entry = item;
        if (item.text != nullptr) {
            store.texts.push_back(std::make_unique<std::string>(item.text));
            entry.text = store.texts.back()->c_str();
        }
        entry.items = CopyItems(item.items, store);
        copy.push_back(std::move(entry));
    }
    return copy;
}

// Null also passes IS_INTRESOURCE, so it is refused separately; id 0 can therefore not be loaded.
// The id is written only on success.
bool ResourceId(LPCSTR name, WORD* id) {
    if (name == nullptr || !IS_INTRESOURCE(name)) return false;
    *id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    return true;
}

// Keeps the lower-cased part before the territory, encoding or modifier: "fr_CA.UTF-8" becomes
// "fr" and gives 0x040C. Codes not in the table, such as "C", fall back to US English.
LANGID LanguageOfLocale(const char* locale) {
    std::string language;
    for (const char* p = locale; *p != '\0' && *p != '_' && *p != '.' && *p != '@'; ++p) {
        language += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
    }
    static const std::pair<const char*, WORD> kLanguages[] = {
        {"fr", LANG_FRENCH}, {"en", LANG_ENGLISH}, {"de", 0x07}, {"es", 0x0A},
        {"it", 0x10},        {"nl", 0x13},         {"pt", 0x16},
    };
    for (const auto& [code, primary] : kLanguages) {
        if (language == code) return MAKELANGID(primary, SUBLANG_DEFAULT);
    }
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

// The user's language, then the neutral one, then US English, then any.
const StoredMenu* ChooseMenu(const std::map<LANGID, StoredMenu>& languages) {
    LANGID user = GetUserDefaultUILanguage();
    auto exact = languages.find(user);
    if (exact != languages.end()) return &exact->second;
    // Accepts another variant of the same language: for a user language of 0x040C, a menu stored
    // under 0x080C matches, since both have primary 0x0C.
    for (const auto& [language, menu] : languages) {
        if (PRIMARYLANGID(language) == PRIMARYLANGID(user)) return &menu;
    }
    for (LANGID fallback : {MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                            MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}) {
        auto it = languages.find(fallback);
        if (it != languages.end()) return &it->second;
    }
    // The map is ordered, so the last resort is the lowest language number.
    return languages.empty() ? nullptr : &languages.begin()->second;
}

// One object per id, made on first use, so repeated loads return the same handle. It has its own
// mutex, separate from the state lock.
HICON StandardIcon(WORD id) {
    static std::map<WORD, std::unique_ptr<HICON__>> icons;
    static std::mutex guard;
    std::lock_guard lock(guard);
    auto& icon = icons[id];
    if (!icon) icon = std::make_unique<HICON__>(HICON__{id, nullptr});
    return icon.get();
}

}  // namespace

void RegisterMenuResource(HINSTANCE instance, WORD id, LANGID language,
                          const std::vector<MenuResourceItem>& menuBar) {
    StoredMenu stored;
    // The copy is made before the lock is taken, which keeps the locked part short.
    stored.items = CopyItems(menuBar, stored);
    std::lock_guard guard(detail::GetState().lock);
    Tables().menus[{Resolve(instance), id}][language] = std::move(stored);
}

void RegisterAcceleratorResource(HINSTANCE instance, WORD id, const std::vector<ACCEL>& entries) {
    std::lock_guard guard(detail::GetState().lock);
    Tables().accelerators[{Resolve(instance), id}] = entries;
}

void RegisterIconResource(HINSTANCE instance, WORD id, const void* image) {
    std::lock_guard guard(detail::GetState().lock);
    // An existing object is overwritten rather than replaced, because its address is the handle.
    auto& icon = Tables().icons[{Resolve(instance), id}];
    if (!icon) icon = std::make_unique<HICON__>();
    *icon = HICON__{id, image};  // handles already given out see the new image
}

LANGID GetUserDefaultUILanguage() {
    // The first variable that is set and not empty decides, even if its language is unknown; later
    // ones are not consulted.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return LanguageOfLocale(value);
    }
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

HMENU LoadMenu(HINSTANCE instance, LPCSTR name) {
    WORD id;
    if (!ResourceId(name, &id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Copied under the lock so that the menu can be built after it is released, without pointing
    // into a table entry that a new registration might replace.
    StoredMenu copy;
    {
        std::lock_guard guard(detail::GetState().lock);
        auto it = Tables().menus.find({Resolve(instance), id});
        const StoredMenu* menu = it == Tables().menus.end() ? nullptr : ChooseMenu(it->second);
        if (menu == nullptr) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        copy.items = CopyItems(menu->items, copy);
    }
    return detail::BuildMenu(copy.items);
}

HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name) {
    WORD id;
    std::vector<ACCEL> entries;
    if (ResourceId(name, &id)) {
        std::lock_guard guard(detail::GetState().lock);
        auto it = Tables().accelerators.find({Resolve(instance), id});
        if (it != Tables().accelerators.end()) entries = it->second;
    }
    // A table registered with no entries fails in the same way as one that was never registered.
    if (entries.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateAcceleratorTable(entries.data(), static_cast<int>(entries.size()));
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    WORD id;
    if (!ResourceId(name, &id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (instance == nullptr) {
        // With a null instance only this range is served; program icons are not searched, even
        // those registered under a null instance.
        if (id >= 32512 && id <= 32518) return StandardIcon(id);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard guard(detail::GetState().lock);
    auto it = Tables().icons.find({instance, id});
    if (it == Tables().icons.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The pointer stays valid after the lock is released, as the map owns the object and entries
    // are not removed here.
    return it->second.get();
}

BOOL DestroyIcon(HICON icon) {
    return icon != nullptr ? TRUE : FALSE;
}

const void* GetIconImage(HICON icon) {
    return icon != nullptr ? icon->image : nullptr;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    WORD id;
    // Any id in the range gets a cursor object, including numbers without an IDC_* name. A
    // non-null instance fails.
    if (instance != nullptr || !ResourceId(name, &id) || id < 32512 || id > 32650) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    static std::map<WORD, std::unique_ptr<HCURSOR__>> cursors;
    static std::mutex guard;
    std::lock_guard lock(guard);
    auto& cursor = cursors[id];
    if (!cursor) cursor = std::make_unique<HCURSOR__>(HCURSOR__{id});
    return cursor.get();
}

void* LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int, int, UINT) {
    switch (type) {
        case IMAGE_ICON:
            return LoadIcon(instance, name);
        case IMAGE_CURSOR:
            return LoadCursor(instance, name);
        // IMAGE_BITMAP ends up here too.
        default:
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return nullptr;
    }
}

}  // namespace platform
