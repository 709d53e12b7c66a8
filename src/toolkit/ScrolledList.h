#pragma once

// The toolkit's multi-column list: rows of text cells with one user value per
// row, single selection (kind 0) or multiple selection (any other kind), and
// the reordering of the selected rows by dragging them with the mouse.
//
// A drag starts when the user presses on a selected row and moves. The
// selected rows follow the pointer as it crosses rows (each step swaps them
// with the rows delta away, so they are shown where they will land, and stay
// selected); held above the rows (over the header) or below them, the list
// scrolls a line every 100 ms. The release ends the drag; Escape ends it too,
// putting every row back where it was. Either way the window is sent
// WM_ROWS_MOVED (wParam and lParam 0) and then takes, with TakeMovedRows, one
// flag per row: 1 for each row whose content the drag changed.
//
// The row and cell operations end the process when the native list refuses
// them (a row that does not exist). User-interface thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls/CommCtrl.h"
#include "toolkit/Widget.h"

// Sent, not posted, to the list's window when a drag of rows ends.
constexpr platform::UINT WM_ROWS_MOVED = platform::WM_USER + 17;

class ScrolledList : public Widget {
  public:
    ScrolledList(Fenetre* parent, int x, int y, int width, int height, const char* text,
                 std::int32_t kind, ResourceList resources = {});
    ~ScrolledList() override;

    bool SetResource(const char* name, const ResourceValue& value) override;
    int HandleMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                      platform::LPARAM lParam) override;

    // Justification 0 left, 1 centred, 2 right.
    void AddColumn(int justification, int width, const char* title);
    void SetColumnWidth(int column, int width);

    // Appends a row with the text in its first cell; returns its index.
    int AddElement(const char* text);
    void SetElementAt(int row, const char* text, int column = 0);
    // Up to 2047 characters of the cell.
    std::string GetElementAt(int row, int column = 0);
    void RemoveElementAt(int row);
    void SetUserDataAt(int row, platform::LPARAM value);
    platform::LPARAM GetUserDataAt(int row);
    void GetItem(platform::LVITEM& item);
    void SetItem(const platform::LVITEM& item);
    int GetElementCount();

    // The first selected row, -1 when none is.
    int GetSelectedPos();
    void SetSelectedPos(int row);
    std::string GetSelectedElement();
    // Ascending. A multiple-selection list only, as the next one.
    std::vector<int> GetMultipleSelectedPos();
    // Makes exactly these rows the selection; the focus row stays.
    void SetMultipleSelectedPos(const std::vector<int>& rows);

    // Exchanges the content of two rows (cells up to 255 characters, user
    // value, state bits) and marks both as moved. A list that keeps its own
    // record of the rows mirrors the exchange here; the drag comes through it.
    virtual void SwapRows(int a, int b);
    // The flags of the last drag, one per row it began with; empty once taken.
    std::vector<std::int32_t> TakeMovedRows();
    // One 0 flag per current row, for moves made by the program (SwapRows).
    void ResetMovedRows();

    bool Dragging() const { return dragging; }

    std::int32_t kind = 0;
    std::optional<std::string> caption;
    std::int32_t columnCount = 0;

  protected:
    virtual void Create(std::int32_t kind, ResourceList resources);

  private:
    void BeginDrag(int row);
    void PointerStep(int x, int y);
    void DragTo(int target);
    void StartAutoScroll(int direction);
    void StopAutoScroll();
    int TimerStep(platform::WPARAM timer);
    // Ends the drag, its moves kept or undone, and tells the window.
    void EndDrag(bool keep);
    void CheckMultiple();

    std::vector<int> dragSelection;  // the dragged rows where they are now, ascending
    std::vector<std::int32_t> movedRows;
    // Where each row now shown came from when the drag began, and the swaps
    // made so far, to undo them.
    std::vector<int> origin;
    std::vector<std::pair<int, int>> swaps;
    bool dragging = false;
    int lastHitRow = -1;
    int anchorRow = -1;
    int autoScrollDirection = 0;  // 0 none, 1 up, 2 down
    platform::UINT_PTR autoScrollTimer = 0;
};
