// TForm1: the sort menu and the find box.

#include "app/Unit1.h"

#include "playlist/PlaylistSearch.h"
#include "playlist/PlaylistSort.h"

#include <QAction>
#include <QCursor>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <algorithm>

namespace kelvaton {

void TForm1::btnSortClick() {
    if (Model->Count() == 0)
        return;
    if (Busy()) {
        Options.Dialogs->Information("Time of songs read ! No sort !");
        return;
    }
    const QPoint at = QCursor::pos() - QPoint(PopupMenuRendez->sizeHint().width() / 2, 0);
    PopupMenuRendez->popup(at);
}

void TForm1::SortBy(int sortKey) {
    SortKey = sortKey;
    // The chosen entry stays chosen wherever it moves, so a later Find, the row saved at quit and
    // Play of the selection still mean the entry the user picked. (PlayIndex is an index and stays.)
    const int selected = SelectedRow();
    const QModelIndex current = Lw->selectionModel()->currentIndex();
    std::vector<PlaylistEntry> rows = Model->Rows();
    const std::vector<std::size_t> from = SortRows(rows, sortKey);
    kelvaton::Atszamoz(rows);
    Model->ReplaceAll(std::move(rows));
    const auto newRow = [&from](int oldRow) {
        const auto at = std::find(from.begin(), from.end(), static_cast<std::size_t>(oldRow));
        return static_cast<int>(at - from.begin());
    };
    if (selected >= 0)
        Lw->selectionModel()->setCurrentIndex(Model->index(newRow(selected), 1),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    else if (current.isValid())
        Lw->selectionModel()->setCurrentIndex(Model->index(newRow(current.row()), current.column()),
                                              QItemSelectionModel::NoUpdate);
    TickSortItem(sortKey);
    Lw->setFocus();
}

void TForm1::TickSortItem(int sortKey) {
    const std::pair<QAction*, int> items[] = {
        {PopupEload, 2}, {PopupCim, 3}, {PopupSorszam, 7}, {PopupIdo, 6}, {PopupFileNev, 0}};
    for (const auto& [action, key] : items)
        action->setChecked(key == sortKey);
}

void TForm1::btnFindClick() {
    if (Model->Count() == 0)
        return;
    KeresEdit->show();
    KeresEdit->raise();
    KeresEdit->setFocus();
}

void TForm1::KeresEditChange() {
    if (Model->Count() == 0)
        return;
    const auto row = FindRow(Model->Rows(), SelectedRow(), KeresEdit->text().toStdString());
    if (row)
        ShowItem(static_cast<int>(*row));
}

void TForm1::KeresEditKeyUp(int key) {
    if (key == Qt::Key_PageDown) {
        const int selected = SelectedRow();
        const int after = PageDownSelection(Model->Rows(), selected, KeresEdit->text().toStdString());
        if (after != selected)
            ShowItem(after);
    } else if (key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down) {
        KeresEdit->hide();
        Lw->setFocus();
    }
}

void TForm1::KeresEditExit() {
    KeresEdit->hide();
}

} // namespace kelvaton
