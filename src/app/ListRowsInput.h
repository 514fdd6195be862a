#pragma once
// The list's own keys and the drag of its rows within it, handed to the window's handlers:
// Delete removes the selected rows, Ctrl+Up / Ctrl+Down move them, Enter plays the current row,
// Space pauses and resumes, Home and End select the first and the last row, Left and Right seek
// the playing song back and on, Ctrl+F opens Find; rows dragged from the list and dropped on it move there.
// Drags that carry anything else (files from a file manager) are left to PlaylistDrop. Main thread only.

#include <QObject>
#include <optional>
#include <vector>

class QDropEvent;
class QFrame;
class QMimeData;

namespace kelvaton {

class Playlist;
class TForm1;

// What a drag of rows carries: the rows, and which list they belong to, so that a drop on another
// player's list (another process, another window) is not taken for a move within this one.
inline constexpr const char* RowsMimeType = "application/x-kelvaton-rows";
QMimeData* RowsDragData(const Playlist& list, const std::vector<int>& rows);
// The rows a drag carries when it comes from this list; nullopt for any other drag.
std::optional<std::vector<int>> DraggedRows(const QMimeData* data, const Playlist& list);

class ListRowsInput : public QObject {
public:
    // Watches the list and its rows area; a child of the window. Made after PlaylistDrop, so it
    // sees a drag first (the filter installed last runs first).
    explicit ListRowsInput(TForm1& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // How far Left and Right seek.
    static constexpr int SeekStepMs = 5000;

private:
    bool KeyPress(int key, Qt::KeyboardModifiers modifiers);
    // The gap a drop at this point of the rows area falls into: before row n (the row count: at
    // the end).
    int DropGap(QPoint at) const;
    void ShowDropLine(int gap);
    // Scrolls the list one row when a drag nears its top or bottom edge.
    void ScrollNearEdge(QPoint at);

    TForm1& Form;
    // The watched list and its rows area, compared without going through the window: the list
    // still sends events (focus, activation) while the window is being destroyed.
    QObject* List;
    QObject* RowsArea;
    QFrame* DropLine; // where the dragged rows would land
};

} // namespace kelvaton
