// TForm1: several rows selected at a time; removing and moving them ("Remove", Delete, Ctrl+Up /
// Ctrl+Down, dragging within the list); Enter and Space on the list.

#include "app/ListRowsInput.h"
#include "app/MessageTexts.h"
#include "app/Unit1.h"

#include "audio/ALDSAudioPlayer.h"
#include "playlist/PlaylistRows.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <algorithm>

namespace kelvaton {

void TForm1::SetUpRows() {
    Lw->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A press on a selected row keeps the selection, so the rows can be dragged together.
    Lw->setDragEnabled(true);
    Lw->setDefaultDropAction(Qt::MoveAction);

    // "Remove" stands right after "Goto now playing", whatever was added to the menu meanwhile.
    Remove1 = new QAction("Remove", PopupMenuUgrik);
    Remove1->setObjectName("Remove1");
    Remove1->setShortcut(QKeySequence::Delete); // shown in the menu; the list takes the key itself
    Remove1->setShortcutContext(Qt::WidgetShortcut);
    const QList<QAction*> items = PopupMenuUgrik->actions();
    const qsizetype after = items.indexOf(Gotonowplaying1) + 1;
    PopupMenuUgrik->insertAction(after > 0 && after < items.size() ? items[after] : nullptr, Remove1);
    connect(Remove1, &QAction::triggered, this, [this] { Guard([this] { Remove1Click(); }); });

    new ListRowsInput(*this);
}

std::vector<int> TForm1::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : Lw->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TForm1::SelectRows(const std::vector<int>& rows, int current) {
    QItemSelectionModel* selection = Lw->selectionModel();
    const std::vector<int> chosen = ChosenRows(rows, List.Count());
    if (chosen.empty()) {
        selection->clearSelection();
        return;
    }
    // Runs of neighbouring rows as one range each: selecting thousands of rows stays quick.
    QItemSelection ranges;
    const int lastColumn = PlaylistEntry::FieldCount - 1;
    for (std::size_t i = 0; i < chosen.size();) {
        std::size_t j = i;
        while (j + 1 < chosen.size() && chosen[j + 1] == chosen[j] + 1)
            ++j;
        ranges.select(Model->index(chosen[i], 0), Model->index(chosen[j], lastColumn));
        i = j + 1;
    }
    if (current < 0 || current >= List.Count())
        current = chosen.front();
    const QModelIndex at = Model->index(current, PlaylistTableModel::Column(PlaylistField::Number));
    selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    selection->select(ranges, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Lw->scrollTo(at);
}

void TForm1::Remove1Click() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    if (List.Busy()) {
        Options.Dialogs->Information(MessageText::ScanNoDeleteList);
        return;
    }
    FTransport.RowsRemoved(List.Remove(rows));
    MarkPlayingRow();
    // The row that took the first removed row's place is current; the last row when none did.
    if (List.Count() > 0)
        ShowItem(std::min(rows.front(), List.Count() - 1));
}

namespace {

// After a move: the moved rows stay selected and the current row stays current.
void FollowMove(TForm1& form, const std::vector<int>& moved, int current, const std::vector<int>& to) {
    const auto where = [&to](int row) {
        return row >= 0 && static_cast<std::size_t>(row) < to.size() ? to[static_cast<std::size_t>(row)] : -1;
    };
    std::vector<int> selected;
    for (int row : moved)
        if (where(row) >= 0)
            selected.push_back(where(row));
    const bool currentMoved = std::find(moved.begin(), moved.end(), current) != moved.end();
    form.SelectRows(selected, currentMoved ? where(current) : -1);
}

} // namespace

void TForm1::MoveSelectedRows(int step) {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    if (List.Busy()) {
        Options.Dialogs->Information(MessageText::ScanNoSort);
        return;
    }
    const int current = SelectedRow();
    const std::vector<int> to = List.Shift(rows, step);
    FTransport.RowsMoved(to); // PlayIndex follows the row it names
    MarkPlayingRow();
    FollowMove(*this, rows, current, to);
}

void TForm1::DropRows(const std::vector<int>& rows, int before) {
    const std::vector<int> chosen = ChosenRows(rows, List.Count());
    if (chosen.empty())
        return;
    if (List.Busy()) {
        Options.Dialogs->Information(MessageText::ScanNoSort);
        return;
    }
    const int current = SelectedRow();
    const std::vector<int> to = List.Move(chosen, before);
    FTransport.RowsMoved(to); // PlayIndex follows the row it names
    MarkPlayingRow();
    FollowMove(*this, chosen, current, to);
}

void TForm1::LwSpace() {
    if (Player->Enabled()) {
        btnPauseClick();
        return;
    }
    // Stopped: the row the user points at, as Enter plays it; with none, what Play plays.
    if (SelectedRow() >= 0)
        LwDblClick();
    else
        btnPlayClick();
}

} // namespace kelvaton
