/*
 * Builds the main menu as a tree of items and registers it per language. MainMenu joins one
 * language's MenuTexts to command numbers that are the same for both. RegisterProgramResources
 * runs this and the other register functions under one instance.
 */
#include "platform/windows/Resources.h"

#include "resources/Resources.h"

namespace {

using platform::MenuResourceItem;

MenuResourceItem Command(const char* text, platform::UINT id) {
    return MenuResourceItem::Command(text, id);
}
MenuResourceItem Separator() {
    return MenuResourceItem::Separator();
}

// kEnglish and kFrench fill these fields by position, and all have one type. A field added or
// moved here must change in both tables at the same place, or the later labels land on the wrong
// commands without a compiler error.
struct MenuTexts {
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

// Every language has the same items and command numbers.
std::vector<MenuResourceItem> MainMenu(const MenuTexts& t) {
    // Open, Save, Exit and Properties (40003, 40007, 4, 40017) are also sent by the accelerator
    // table, so a new number must be changed there too.
    return {
        MenuResourceItem::Popup(
            t.file, {Command(t.open, 40003), Command(t.save, 40007), Command(t.saveAs, 40018),
                     Separator(), Command(t.exit, 4)}),
        MenuResourceItem::Popup(t.action,
                                {Command(t.startSound, 100), Command(t.stopSound, 102), Separator(),
                                 Command(t.startTempolink, 40009), Command(t.stopTempolink, 40008),
                                 Separator(), Command(t.options, 40011)}),
        MenuResourceItem::Popup(
            t.songs, {Command(t.preload, 40012), Command(t.unload, 40013), Separator(),
                      Command(t.remove, 40014), Separator(), Command(t.moveUp, 40015),
                      Command(t.moveDown, 40016), Separator(), Command(t.properties, 40017)}),
        MenuResourceItem::Popup(t.help, {Command(t.about, 20)}),
    };
}

// An & marks the letter to underline, and the text after \t is only a label: Ctrl+O itself works
// through RegisterAccelerators.
const MenuTexts kEnglish{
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

const MenuTexts kFrench{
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

}  // namespace

void RegisterMenus(platform::HINSTANCE instance) {
    using namespace platform;
    std::vector<MenuResourceItem> english = MainMenu(kEnglish);
    // MAKELANGID puts the sublanguage above the low ten bits: US English is 1 * 1024 + 9 = 1033.
    // In Windows resource lookup the neutral entry serves languages without their own.
    RegisterMenuResource(instance, kMainMenuId, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), english);
    RegisterMenuResource(instance, kMainMenuId, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                         english);
    RegisterMenuResource(instance, kMainMenuId, MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH),
                         MainMenu(kFrench));
}

void RegisterProgramResources(platform::HINSTANCE instance) {
    RegisterMenus(instance);
    RegisterAccelerators(instance);
    // The first call also draws the icons, since DrawIcons fills its static list then.
    RegisterIcons(instance);
    RegisterAboutDialog(instance);
}
