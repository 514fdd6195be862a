/*
 * Handles the keys and row drags of the playlist table by filtering the events of the view and its
 * viewport. RowsDragData writes the dragged row numbers as text under a line naming their list,
 * and DraggedRows accepts only data whose line matches. A drop is turned into a gap number from 0
 * to the row count, and the form moves the rows once the event is over. KeyPress maps keys to the
 * form's operations; a false result leaves the event to the view or another handler.
 */
#include "app/ListRowsInput.h"

#include "app/Unit1.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>

namespace kelvaton {
namespace {

// The process and the list the rows belong to.
QByteArray ListIdentity(const Playlist& list) {
    // Row numbers mean something only in the list they came from. The address tells lists of one
    // process apart, and the process id is needed because another process may have a list at the
    // same address.
    return QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
           QByteArray::number(reinterpret_cast<quintptr>(&list));
}

// Plain keys; the keypad's Enter carries the keypad modifier.
bool Plain(Qt::KeyboardModifiers modifiers) {
    return (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

QMimeData* RowsDragData(const Playlist& list, const std::vector<int>& rows) {
    QByteArray text = ListIdentity(list) + '\n';
    for (int row : rows)
        text += QByteArray::number(row) + ' ';
    auto* data = new QMimeData;
    data->setData(RowsMimeType, text);
    return data;
}

std::optional<std::vector<int>> DraggedRows(const QMimeData* data, const Playlist& list) {
    if (!data || !data->hasFormat(RowsMimeType))
        return std::nullopt;
    const QByteArray text = data->data(RowsMimeType);
    const qsizetype eol = text.indexOf('\n');
    if (eol < 0 || text.left(eol) != ListIdentity(list))
        return std::nullopt;
    std::vector<int> rows;
    // RowsDragData leaves a blank after the last number, so "0 3 " splits into "0", "3" and an
    // empty word, which toInt refuses; the result is {0, 3}. Data of this list without any number
    // gives an empty vector, not nullopt.
    for (const QByteArray& word : text.mid(eol + 1).split(' ')) {
        bool ok = false;
        const int row = word.toInt(&ok);
        if (ok)
            rows.push_back(row);
    }
    return rows;
}

ListRowsInput::ListRowsInput(TForm1& form) : QObject(&form), Form(form) {
    DropLine = new QFrame(Form.Lw->viewport());
    DropLine->setObjectName("LwDropLine");
    DropLine->setFrameShape(QFrame::HLine);
    DropLine->setFrameShadow(QFrame::Plain);
    DropLine->setLineWidth(2);
    DropLine->hide();
    List = Form.Lw;
    RowsArea = Form.Lw->viewport();
    // Two filters are needed: key presses arrive at the view itself, drag and drop events at its
    // viewport.
    List->installEventFilter(this);
    RowsArea->installEventFilter(this);
}

bool ListRowsInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == List && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        return KeyPress(key->key(), key->modifiers());
    }
    if (watched != RowsArea)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!DraggedRows(drag->mimeData(), Form.Playlist()))
            return false; // not rows of this list: PlaylistDrop decides
        const QPoint at = drag->position().toPoint();
        // Scrolls before the gap is worked out, because scrolling moves other rows under the
        // pointer and the line would otherwise be drawn for the old ones.
        ScrollNearEdge(at);
        ShowDropLine(DropGap(at));
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        DropLine->hide();
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::optional<std::vector<int>> rows = DraggedRows(drop->mimeData(), Form.Playlist());
        if (!rows)
            return false;
        DropLine->hide();
        // Worked out now, while the pointer and the scroll position are those the user saw. The
        // queued call gets just this number and its own rows, since the event is gone when it
        // runs.
        const int gap = DropGap(drop->position().toPoint());
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        // After the drag has ended: a busy list's box must not open inside it.
        QMetaObject::invokeMethod(
            this, [this, rows = std::move(*rows), gap] { Form.Guard([&] { Form.DropRows(rows, gap); }); },
            Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}

bool ListRowsInput::KeyPress(int key, Qt::KeyboardModifiers modifiers) {
    const bool plain = Plain(modifiers);
    // Ctrl and nothing else but the keypad flag: Ctrl+Shift+Up is neither plain nor ctrl and goes
    // to the view.
    const bool ctrl = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
    if (key == Qt::Key_Delete && plain)
        Form.Guard([this] { Form.Remove1Click(); });
    else if ((key == Qt::Key_Up || key == Qt::Key_Down) && ctrl)
        Form.Guard([this, key] { Form.MoveSelectedRows(key == Qt::Key_Up ? -1 : +1); });
    else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain)
        Form.Guard([this] { Form.LwDblClick(); });
    else if (key == Qt::Key_Space && plain)
        Form.Guard([this] { Form.LwSpace(); });
    else if ((key == Qt::Key_Home || key == Qt::Key_End) && plain) {
        // The view's Home and End go to the first and last column of a row, which shows nothing here.
        const int count = Form.Playlist().Count();
        if (count > 0)
            Form.ShowItem(key == Qt::Key_Home ? 0 : count - 1);
    } else if ((key == Qt::Key_Left || key == Qt::Key_Right) && plain)
        Form.Guard([this, key] { Form.SeekBy(key == Qt::Key_Left ? -SeekStepMs : SeekStepMs); });
    else if (key == Qt::Key_F && ctrl)
        Form.Guard([this] { Form.btnFindClick(); });
    else
        return false; // the view's own keys: arrows, Shift+arrows, Ctrl+Space, Page Up/Down ...
    // Also reached when a key had nothing to do, such as Home in an empty list, so the view does
    // not act on it as well.
    return true;
}

int ListRowsInput::DropGap(QPoint at) const {
    const QModelIndex over = Form.Lw->indexAt(at);
    if (!over.isValid())
        return Form.Playlist().Count(); // the blank space below the rows: the end
    const QRect rect = Form.Lw->visualRect(over);
    // Gap g lies before row g. If row 4 covers y 100 to 119, its centre is 109: a pointer at 105
    // gives gap 4, one at 112 gives gap 5.
    return at.y() < rect.center().y() ? over.row() : over.row() + 1;
}

void ListRowsInput::ShowDropLine(int gap) {
    const int count = Form.Playlist().Count();
    if (count == 0) {
        DropLine->hide();
        return;
    }
    const QAbstractItemModel* model = Form.Lw->model();
    // The gap after the last row has no row below it to take the top from, so the line goes under
    // the last row; + 1 because bottom() is still inside that row.
    const int y = gap < count ? Form.Lw->visualRect(model->index(gap, 0)).top()
                              : Form.Lw->visualRect(model->index(count - 1, 0)).bottom() + 1;
    // Two pixels high and straddling the boundary: for y = 100 it covers 99 and 100.
    DropLine->setGeometry(0, y - 1, Form.Lw->viewport()->width(), 2);
    DropLine->show();
    DropLine->raise();
}

void ListRowsInput::ScrollNearEdge(QPoint at) {
    // The scrolling zones are one row high. With rows of 20 in a viewport of 300, y below 20
    // scrolls up and y above 280 scrolls down, one step for each enter or move event.
    const int edge = Form.Lw->verticalHeader()->defaultSectionSize();
    QScrollBar* bar = Form.Lw->verticalScrollBar();
    if (at.y() < edge)
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at.y() > Form.Lw->viewport()->height() - edge)
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

} // namespace kelvaton
