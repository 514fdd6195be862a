// TForm1: the sort menu and the find box.

#include "app/Unit1.h"

#include "app/MessageTexts.h"
#include "playlist/PlaylistSort.h"

#include <QAction>
#include <QCursor>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <utility>

namespace kelvaton {

void TForm1::btnSortClick() {
    if (List.Count() == 0)
        return;
    if (List.Busy()) {
        Options.Dialogs->Information(MessageText::ScanNoSort);
        return;
    }
    const QPoint at = QCursor::pos() - QPoint(PopupMenuRendez->sizeHint().width() / 2, 0);
    PopupMenuRendez->popup(at);
}

void TForm1::SortBy(PlaylistField sortKey) {
    SortRows(static_cast<int>(sortKey), [&] { return List.SortBy(sortKey); });
}

void TForm1::PopupAlbumClick() {
    SortRows(AlbumSortKey, [&] { return List.SortByAlbum(); });
}

void TForm1::SortRows(int sortKey, const std::function<std::vector<int>()>& sort) {
    SortKey = sortKey;
    // The chosen entry stays chosen wherever it moves, so a later Find, the row saved at quit and
    // Play of the selection still mean the entry the user picked. (PlayIndex is an index and stays.)
    // With several rows selected, all of them stay selected and the current one stays current.
    const int selected = SelectedRow();
    const std::vector<int> rows = SelectedRows();
    const QModelIndex current = Lw->selectionModel()->currentIndex();
    const std::vector<int> moved = sort();
    const auto newRow = [&moved](int oldRow) { return moved.at(static_cast<std::size_t>(oldRow)); };
    if (selected >= 0) {
        std::vector<int> now;
        for (int row : rows)
            now.push_back(newRow(row));
        SelectRows(now, newRow(selected));
    } else if (current.isValid())
        Lw->selectionModel()->setCurrentIndex(Model->index(newRow(current.row()), current.column()),
                                              QItemSelectionModel::NoUpdate);
    TickSortItem(SortKey);
    Lw->setFocus();
}

void TForm1::TickSortItem(int sortKey) {
    const std::pair<QAction*, PlaylistField> items[] = {{PopupEload, PlaylistField::Artist},
                                                        {PopupCim, PlaylistField::Title},
                                                        {PopupSorszam, PlaylistField::LoadNumber},
                                                        {PopupIdo, PlaylistField::Time},
                                                        {PopupFileNev, PlaylistField::Path}};
    for (const auto& [action, key] : items)
        action->setChecked(static_cast<int>(key) == sortKey);
    PopupAlbum->setChecked(sortKey == AlbumSortKey);
}

void TForm1::btnFindClick() {
    if (List.Count() == 0)
        return;
    KeresEdit->show();
    KeresEdit->raise();
    KeresEdit->setFocus();
    // The text of the last search stays, selected: typing replaces it, an arrow key keeps it.
    KeresEdit->selectAll();
}

void TForm1::KeresEditChange() {
    const auto row = List.Find(SelectedRow(), KeresEdit->text().toStdString());
    if (row)
        ShowItem(*row);
}

void TForm1::KeresEditKeyUp(int key) {
    if (key == Qt::Key_PageDown) {
        const int selected = SelectedRow();
        const int after = List.FindNext(selected, KeresEdit->text().toStdString());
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
