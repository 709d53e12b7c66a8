/*
 * Registers a menu in two languages and an accelerator table under one resource number. MenuBar
 * turns a set of texts into the item tree, and RegisterProgramResources hands the trees over with
 * their language ids, followed by the keys. Menu items and keys meet only in the command numbers,
 * which are written out in both places.
 */
#include "resources/ProgramResources.h"

#include <vector>

#include "platform/windows/Resources.h"

using namespace platform;

namespace {

// One number can serve both because resources are told apart by type as well as by number.
constexpr WORD kMenuAndAccelerators = 1000;

// The texts of one language; the commands are the same in both.
struct MenuTexts {
    // The order of the fields is the order of the strings in the tables below. A string left out
    // in the middle moves the rest up by one, and the last field becomes null.
    const char* file;
    const char* open;
    const char* save;
    const char* saveAs;
    const char* exit;
    const char* action;
    const char* startSound;
    const char* stopSound;
    const char* startTempolink;
    const char* stopTempolink;
    const char* options;
    const char* songs;
    const char* preload;
    const char* unload;
    const char* remove;
    const char* moveUp;
    const char* moveDown;
    const char* properties;
    const char* help;
    const char* about;
};

// In "&Open\t^O" the O after & is the menu's mnemonic, and ^O is the shortcut shown beside the
// item.
constexpr MenuTexts kEnglish = {
    "&File",
    "&Open\t^O",
    "&Save\t^S",
    "Save &as ...",
    "E&xit\t^X",
    "&Action",
    "&Start sound output",
    "S&top sound output",
    "Start &tempolinking",
    "Sto&p tempolinking",
    "&Options",
    "&Song(s)",
    "Pre-&Load",
    "&Unload",
    "&Delete",
    "&Move &Up",
    "Move Dow&n",
    "&Properties\t^P",
    "&Help",
    "&About...",
};

constexpr MenuTexts kFrench = {
    "&Fichier",
    "&Ouvrir\t^O",
    "&Enregistrer\t^S",
    "En&registrer sous ...",
    "&Quiter\t^X",
    "&Action",
    "&Démarer sortie son",
    "&Arreter sortie son",
    "Demarer analyse Tempolink",
    "Arreter analyse Tempolink",
    "&Options",
    "&Chanson(s)",
    "Pré-&Charger",
    "&Décharger",
    "&Supprimer",
    "&Monter",
    "&Descendre",
    "&Propriétés\t^P",
    "&Aide",
    "&A propos ...",
};

// Only the labels depend on the argument, so choosing a language can't change what an item does.
// The tree follows the order on screen: each Popup is a heading of the bar with its items below.
std::vector<MenuResourceItem> MenuBar(const MenuTexts& texts) {
    using Item = MenuResourceItem;
    return {
        Item::Popup(texts.file, {Item::Command(texts.open, 40003), Item::Command(texts.save, 40007),
                                 Item::Command(texts.saveAs, 40018), Item::Separator(),
                                 Item::Command(texts.exit, 4)}),
        Item::Popup(texts.action,
                    {Item::Command(texts.startSound, 100), Item::Command(texts.stopSound, 102),
                     Item::Separator(), Item::Command(texts.startTempolink, 40009),
                     Item::Command(texts.stopTempolink, 40008), Item::Separator(),
                     Item::Command(texts.options, 40011)}),
        Item::Popup(texts.songs,
                    {Item::Command(texts.preload, 40012), Item::Command(texts.unload, 40013),
                     Item::Separator(), Item::Command(texts.remove, 40014), Item::Separator(),
                     Item::Command(texts.moveUp, 40015), Item::Command(texts.moveDown, 40016),
                     Item::Separator(), Item::Command(texts.properties, 40017)}),
        Item::Popup(texts.help, {Item::Command(texts.about, 20)}),
    };
}

}  // namespace

void RegisterProgramResources(HINSTANCE instance) {
    // The English texts are registered twice, as the neutral entry and as US English.
    RegisterMenuResource(instance, kMenuAndAccelerators, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                         MenuBar(kEnglish));
    RegisterMenuResource(instance, kMenuAndAccelerators,
                         MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), MenuBar(kEnglish));
    RegisterMenuResource(instance, kMenuAndAccelerators, MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH),
                         MenuBar(kFrench));
    // FCONTROL asks for Ctrl to be held; FVIRTKEY compares key codes, for which 'O' is the O key
    // in either case.
    const BYTE control = FVIRTKEY | FCONTROL;
    RegisterAcceleratorResource(
        instance, kMenuAndAccelerators,
        {{control, 'O', 40003}, {control, 'P', 40017}, {control, 'S', 40007}, {control, 'X', 4}});
}
