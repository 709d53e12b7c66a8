/*
 * Checks the program's menus and accelerator table as loaded by id after registration. The menu
 * tests set the locale variables through LocaleGuard, load the menu and compare a flattened text
 * form of it, because the language depends on the environment at the time of loading. The
 * accelerator test sends key presses through the headless driver and reads the messages a
 * recording window received.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "resources/Resources.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

// Sets the locale variables for one test and puts them back.
class LocaleGuard {
  public:
    // Saves and clears all three variables before it sets LANG, so a value from the developer's
    // own shell cannot outrank the one under test. Null leaves the locale unset.
    explicit LocaleGuard(const char* lang) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The value is copied into a string, since the pointer from getenv may not survive
            // later changes to the environment. An empty optional records that the variable was
            // not set, which differs from being set to nothing.
            saved.emplace_back(name,
                               value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        if (lang != nullptr) setenv("LANG", lang, 1);
    }
    // Restores all three names, so a test may also change LC_ALL or LC_MESSAGES itself while the
    // guard lives.
    ~LocaleGuard() {
        for (const auto& [name, value] : saved) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }

  private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// Text longer than 127 characters would be cut to fit the buffer.
std::string ItemText(HMENU menu, int position) {
    char text[128];
    GetMenuString(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    return text;
}

// The popups with their items, separators as "-".
std::vector<std::vector<std::string>> Describe(HMENU menu) {
    // Each inner list starts with the popup's title, followed by its items as text=id. The Open
    // item thus reads "&Open\t^O=40003", and one comparison covers order, wording, shortcut text
    // and command ids.
    std::vector<std::vector<std::string>> popups;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        HMENU popup = GetSubMenu(menu, i);
        std::vector<std::string> items{ItemText(menu, i)};
        for (int k = 0; k < GetMenuItemCount(popup); ++k) {
            // The separator test comes first, because a separator has no text or command worth
            // comparing.
            bool separator =
                (GetMenuState(popup, static_cast<UINT>(k), MF_BYPOSITION) & MF_SEPARATOR) != 0;
            items.push_back(separator ? "-"
                                      : ItemText(popup, k) + "=" +
                                            std::to_string(GetMenuItemID(popup, k)));
        }
        popups.push_back(items);
    }
    return popups;
}

class ResourcesTest : public testing::Test {
  protected:
    void SetUp() override { RegisterProgramResources(GetModuleHandle(nullptr)); }
    HeadlessDriver driver;
};

TEST_F(ResourcesTest, MenuInEnglishForAnEnglishOrUnsetLocale) {
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // keep it from being deduced.
    for (const char* lang : {"en_GB.UTF-8", "C", static_cast<const char*>(nullptr)}) {
        LocaleGuard locale(lang);
        HMENU menu = LoadMenu(GetModuleHandle(nullptr), MAKEINTRESOURCE(kMainMenuId));
        ASSERT_NE(menu, nullptr);
        std::vector<std::vector<std::string>> expected{
            {"&File", "&Open\t^O=40003", "&Save\t^S=40007", "Save &as ...=40018", "-",
             "E&xit\t^X=4"},
            {"&Action", "&Start sound output=100", "S&top sound output=102", "-",
             "Start &tempolinking=40009", "Sto&p tempolinking=40008", "-", "&Options=40011"},
            {"&Song(s)", "Pre-&Load=40012", "&Unload=40013", "-", "&Delete=40014", "-",
             "&Move &Up=40015", "Move Dow&n=40016", "-", "&Properties\t^P=40017"},
            {"&Help", "&About...=20"}};
        EXPECT_EQ(Describe(menu), expected) << (lang != nullptr ? lang : "no locale");
        DestroyMenu(menu);
    }
}

TEST_F(ResourcesTest, MenuInFrenchForAFrenchLocale) {
    LocaleGuard locale("fr_FR.UTF-8");
    // Set after the guard has cleared the variable, and put back by the guard's destructor. A
    // Canadian French locale must give the same menu as LANG's fr_FR, so the language counts and
    // not the country.
    setenv("LC_MESSAGES", "fr_CA.UTF-8", 1);
    HMENU menu = LoadMenu(nullptr, MAKEINTRESOURCE(kMainMenuId));
    ASSERT_NE(menu, nullptr);
    std::vector<std::vector<std::string>> expected{
        {"&Fichier", "&Ouvrir\t^O=40003", "&Enregistrer\t^S=40007", "En&registrer sous ...=40018",
         "-", "&Quiter\t^X=4"},
        {"&Action", "&Démarer sortie son=100", "&Arreter sortie son=102", "-",
         "Demarer analyse Tempolink=40009", "Arreter analyse Tempolink=40008", "-",
         "&Options=40011"},
        {"&Chanson(s)", "Pré-&Charger=40012", "&Décharger=40013", "-", "&Supprimer=40014", "-",
         "&Monter=40015", "&Descendre=40016", "-", "&Propriétés\t^P=40017"},
        {"&Aide", "&A propos ...=20"}};
    EXPECT_EQ(Describe(menu), expected);
    DestroyMenu(menu);

    // LC_ALL comes first.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    // The menu is loaded afresh, as the change of LC_ALL is expected to show in a new load.
    // English must win although LANG and LC_MESSAGES still say French.
    menu = LoadMenu(nullptr, MAKEINTRESOURCE(kMainMenuId));
    EXPECT_EQ(ItemText(menu, 0), "&File");
    DestroyMenu(menu);
}

TEST_F(ResourcesTest, MissingResourcesFail) {
    EXPECT_EQ(LoadMenu(nullptr, MAKEINTRESOURCE(999)), nullptr);
    // Read directly after the failed LoadMenu, before another call can replace the error code.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadAccelerators(nullptr, MAKEINTRESOURCE(999)), nullptr);
}

TEST_F(ResourcesTest, AcceleratorsTurnControlKeysIntoCommands) {
    testing_support::RecordingClass windows{"AcceleratedWindow"};
    HWND hwnd = windows.CreateTopLevel("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HACCEL table = LoadAccelerators(GetModuleHandle(nullptr), MAKEINTRESOURCE(kMainAcceleratorsId));
    ASSERT_NE(table, nullptr);
    // With a null destination the call copies nothing and returns the number of entries.
    EXPECT_EQ(CopyAcceleratorTable(table, nullptr, 0), 4);
    driver.SetAccelerators(hwnd, table);
    // Lets the messages caused by creating the window run out, then drops them, so that the cases
    // below see only what their own key press causes.
    driver.RunUntilIdle();
    windows.Clear();

    // The cases without a command pin down exact matching: O alone, O with Shift added to Control,
    // and a letter that has no entry.
    struct Case {
        UINT key;
        unsigned modifiers;
        int command;  // 0: no command
    };
    for (const Case& c :
         {Case{'O', testing_support::kControl, 40003}, Case{'S', testing_support::kControl, 40007},
          Case{'P', testing_support::kControl, 40017}, Case{'X', testing_support::kControl, 4},
          Case{'O', 0, 0}, Case{'O', testing_support::kControl | testing_support::kShift, 0},
          Case{'Q', testing_support::kControl, 0}}) {
        windows.Clear();
        driver.PressKey(c.key, c.modifiers);
        driver.RunUntilIdle();
        auto commands = windows.Of(WM_COMMAND);
        if (c.command == 0) {
            EXPECT_TRUE(commands.empty()) << c.key << " " << c.modifiers;
            continue;
        }
        ASSERT_EQ(commands.size(), 1u) << c.key;
        // The high word 1 marks a command that came from an accelerator, and the low word carries
        // the id. Control+O gives 65536 + 40003 = 105539.
        EXPECT_EQ(commands[0].wParam, MAKEWPARAM(static_cast<WORD>(c.command), 1));
        EXPECT_EQ(commands[0].lParam, 0);
        EXPECT_TRUE(windows.Of(WM_CHAR).empty()) << "a translated key types nothing";
    }
    DestroyAcceleratorTable(table);
}

}  // namespace
