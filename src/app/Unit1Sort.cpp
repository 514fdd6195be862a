// TForm1: the sort menu and the find box.

#include "app/Unit1.h"

#include "playlist/PlaylistSearch.h"
#include "playlist/PlaylistSort.h"

#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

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
    std::vector<PlaylistEntry> rows = Model->Rows();
    SortRows(rows, sortKey);
    kelvaton::Atszamoz(rows);
    Model->ReplaceAll(std::move(rows));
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
