#pragma once

// The toolkit's top-level window and the hub of its message routing. Every
// application window (the main window, the song decks, the dialogs) derives from
// it and overrides only its destructor and OnMessage.
//
// A native message reaches the application like this: FenetreWindowProc finds
// the Fenetre that owns the target window (FindFenetre); its Dispatch picks the
// widget the message concerns (the control named in WM_COMMAND, WM_NOTIFY,
// WM_HSCROLL and WM_VSCROLL, otherwise the window itself), offers the message
// to that widget's HandleMessage and then to OnMessage. A 0 from either ends the
// processing with result 0; otherwise the default window procedure runs.
//
// A window owns its controls: Add creates one with the window as parent and
// keeps it until Remove or the window's own destruction. A control whose handler
// removes it or destroys its window stays alive until that handler returns.
//
// Everything here runs on the user-interface thread, except
// PostRefreshDrawingAreas, which any thread may call once the window is built.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/windows/ModalLoop.h"
#include "toolkit/Widget.h"

class Button;
class DrawingArea;
class ScrollBar;
class ScrolledList;
class Static;
class TabControl;
class TrackBar;

class Fenetre : public Widget {
  public:
    enum Kind : std::int32_t {
        kMainWindow = 0,   // caption, system menu, sizing border, menu 1000
        kToolWindow = 1,   // a small-caption tool window
        kModalDialog = 2,  // Show runs a modal loop until Hide
    };

    // Creates the native window at once, hidden. x and y both -1 take the
    // platform's default position. The resources: "CANRESIZE" (0),
    // "HASSYSTEMMENU" (1), "HASCLOSEBUTTON" (1, stored only), "HASCAPTION" (1),
    // and "BIDON". Messages that come while the native window is being made, and
    // before it is listed, go to the owner's OnMessage with the new handle.
    Fenetre(Fenetre* owner, int x, int y, int width, int height, const char* caption,
            std::int32_t kind, ResourceList resources = {});

    bool SetResource(const char* name, const ResourceValue& value) override;

    // Unlists the window, ends its modal loop, destroys its remaining children
    // from the last added to the first, then the native window.
    ~Fenetre() override;

    int HandleMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                      platform::LPARAM lParam) override;

    virtual void ShowNative(int command);
    // Shows the window. For a modal dialog, runs the modal loop until Hide (or
    // until no main window is left, or the window is gone) and only then
    // returns. The loop keeps input and commands from the other toolkit windows
    // (see PumpModalMessage).
    virtual void Show();
    // Ends the modal loop and hides the window.
    virtual void Hide();

    // The application's handler. Non-zero lets the default window procedure run;
    // 0 makes the window procedure return 0.
    virtual int OnMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                          platform::LPARAM lParam) = 0;

    // The toolkit window that owns the native window: the first listed window
    // met going up through the parents (an owned top-level window's parent is its
    // owner), else through the owners; null when there is none.
    static Fenetre* FindFenetre(platform::HWND handle);

    // This window itself, the child with that native handle, or null. A handle
    // that matches neither is replaced by its owner and tried again.
    Widget* FindWidget(platform::HWND handle);

    // Routes one message (see the top of this file); called by FenetreWindowProc.
    int Dispatch(platform::HWND handle, platform::UINT message, platform::WPARAM wParam,
                 platform::LPARAM lParam);

    // Creates a control of class T with this window as parent, T(this,
    // arguments...), and keeps it as the last of the children.
    template <class T, class... Arguments>
    T& Add(Arguments&&... arguments) {
        auto child = std::make_unique<T>(this, std::forward<Arguments>(arguments)...);
        T& added = *child;
        children.push_back(std::move(child));
        return added;
    }
    // The same for a drawing area, which the repaint requests below also cover.
    template <class T, class... Arguments>
    T& AddDrawingArea(Arguments&&... arguments) {
        T& area = Add<T>(std::forward<Arguments>(arguments)...);
        drawingAreas.push_back(&area);
        return area;
    }
    // The factories of the window's controls: each creates one with this window
    // as parent, the arguments as its constructor takes them, and keeps it.
    Button& NewButton(int x, int y, int width, int height, const char* text, std::int32_t kind,
                      ResourceList resources = {});
    Static& NewStatic(int x, int y, int width, int height, const char* text, std::int32_t kind,
                      ResourceList resources = {});
    DrawingArea& AddDrawingArea(int x, int y, int width, int height, const char* text,
                                std::int32_t kind, ResourceList resources = {});
    ScrollBar& NewScrollBar(int x, int y, int width, int height, const char* text,
                            std::int32_t kind, ResourceList resources = {});
    TrackBar& NewTrackBar(int x, int y, int width, int height, const char* text, std::int32_t kind,
                          ResourceList resources = {});
    TabControl& NewTabControl(int x, int y, int width, int height, const char* text,
                              std::int32_t kind, ResourceList resources = {});
    ScrolledList& NewScrolledList(int x, int y, int width, int height, const char* text,
                                  std::int32_t kind, ResourceList resources = {});

    // Unlists the child and destroys it (once its running handlers have
    // returned). A widget that is not a child changes nothing.
    void Remove(Widget& child);

    // In the order they were added.
    const std::vector<std::unique_ptr<Widget>>& Children() const { return children; }
    const std::vector<Widget*>& DrawingAreas() const { return drawingAreas; }

    // Invalidates the drawing areas' rectangles without erasing, then paints
    // the window at once.
    void RefreshDrawingAreas();
    // The same invalidation, then a posted WM_PAINT in place of painting now.
    void PostRefreshDrawingAreas();

    std::int32_t modalActive = 0;
    std::int32_t canResize = 0;
    std::int32_t hasSystemMenu = 1;
    std::int32_t hasCloseButton = 1;
    std::int32_t hasCaption = 1;
    std::int32_t kind = kMainWindow;
    // The table the program's loops translate keys with while this is the main
    // window (TranslateMainAccelerator); null for every other window. Not owned.
    platform::HACCEL accelerators = nullptr;

    // The class atoms of the three kinds.
    static constexpr platform::WORD kClassAtoms[3] = {1000, 1010, 1020};

    // Every window between the end of its creation and the start of its
    // destruction, in the order they were made. Not owned.
    static std::vector<Fenetre*> allFenetres;

  protected:
    // The creation step: defaults, class registration, style bits by kind and
    // resources, the native window, and the listing in the live windows.
    virtual void Create(Fenetre* owner, int x, int y, int width, int height, const char* caption,
                        std::int32_t kind, ResourceList resources);

  private:
    static void RegisterClasses();

    std::vector<std::unique_ptr<Widget>> children;
    std::vector<Widget*> drawingAreas;  // among the children; not owned here
    // The modal loop Show runs, while it runs; Hide ends it.
    platform::ModalLoop* activeLoop = nullptr;
    // Expires with the window: Dispatch and Show find out through it whether a
    // handler destroyed the window.
    std::shared_ptr<int> lifeToken = std::make_shared<int>(0);
};

// Offers the message to the main window's accelerators (those of the toolkit
// window mainWindowHandle names); true when it became a command and must not be
// dispatched. The main window's accelerators stay active in every loop.
bool TranslateMainAccelerator(platform::MSG* message);

// One step of a modal window's loop: 0 to go on, 1 when no main window is left.
// Mouse, keyboard, WM_COMMAND and WM_SYSCOMMAND messages for other toolkit windows
// are dropped; the main window's accelerators stay active; the quit message gets
// no special treatment. Fenetre::Show runs the same loop.
int PumpModalMessage(platform::HWND modalWindow);

// The window procedure of the three window classes. WM_FATAL_ERROR is handled
// first, whichever toolkit window gets it: its text is shown as it is and the
// process ends with the code in lParam.
platform::LRESULT FenetreWindowProc(platform::HWND hwnd, platform::UINT message,
                                    platform::WPARAM wParam, platform::LPARAM lParam);
