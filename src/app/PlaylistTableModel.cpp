/*
 * Shows a Playlist to Qt's views as a table and passes the playlist's change notices on as model
 * signals. Cell texts are read from the playlist on request; the model itself keeps the number of
 * rows announced so far, Shown, and which row plays. Appended rows become visible through Publish,
 * at once or, during a bulk run, when the caller asks for it. Changes to rows not yet announced
 * are clipped away, and a reset takes the count afresh.
 */
#include "app/PlaylistTableModel.h"

#include "app/ListRowsInput.h"

#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace kelvaton {
namespace {

// Used for cells and captions alike, so each caption lines up with its column.
QVariant Alignment(int column) {
    if (column == PlaylistTableModel::Column(PlaylistField::Number))
        return QVariant(Qt::AlignCenter);
    if (column == PlaylistTableModel::Column(PlaylistField::Time))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
}

// The mark beside the playing row's number: a small play triangle, drawn here so that it shows the
// same whatever icon theme the desktop has (or none).
const QPixmap& PlayingMark() {
    static const QPixmap mark = [] {
        QPixmap p(8, 8);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0));
        const QPointF corners[3] = {{1, 0}, {8, 4}, {1, 8}};
        painter.drawPolygon(corners, 3);
        return p;
    }();
    return mark;
}

} // namespace

// The view elides the text it is given to its column on every repaint, and a damaged list can hold
// a field of megabytes; the row itself keeps the whole field.
QString PlaylistTableModel::DisplayText(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return QString::fromUtf8(text);
    // The text is longer than maxBytes here, so text[cut] exists: it is the first byte left out.
    // While that is a continuation byte (10xxxxxx) the cut would split a character and moves back.
    // With maxBytes 4, "abcé" (5 bytes) has the second byte of é at 4, so cut becomes 3 and "abc"
    // is shown.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a character
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(cut));
}

// Rows already in the list count as shown from the start, so only later ones are announced as
// inserted.
PlaylistTableModel::PlaylistTableModel(Playlist& list, QObject* parent)
    : QAbstractTableModel(parent), List(list), Shown(list.Count()) {
    List.SetListener(this);
}

PlaylistTableModel::~PlaylistTableModel() {
    List.SetListener(nullptr);
}

// Indexed by column number, so the order must be that of PlaylistField.
const char* const PlaylistTableModel::Captions[PlaylistEntry::FieldCount] = {
    "Filenév", "No.", "Előadó", "Cím", "Album", "Songs", "Time", "Betöltés sorszáma"};

int PlaylistTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : Shown;
}

int PlaylistTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : PlaylistEntry::FieldCount;
}

QVariant PlaylistTableModel::data(const QModelIndex& index, int role) const {
    // During a reset the view may still ask for rows it was told of and that are gone.
    if (!index.isValid() || index.row() >= Shown || index.row() >= List.Count())
        return {};
    if (role == Qt::DisplayRole)
        return DisplayText(List.Row(index.row()).Field(index.column()));
    if (role == Qt::TextAlignmentRole)
        return Alignment(index.column());
    if (index.row() == Playing) {
        // The narrow Time column keeps the list's font: bold, its longest times would be cut.
        if (role == Qt::FontRole && index.column() != Column(PlaylistField::Time))
            return PlayingFont;
        if (role == Qt::DecorationRole && index.column() == Column(PlaylistField::Number))
            return PlayingMark();
        if (role == Qt::AccessibleDescriptionRole)
            return QStringLiteral("Playing");
    }
    return {};
}

void PlaylistTableModel::SetPlayingRow(int row) {
    if (row == Playing)
        return;
    const int was = Playing;
    // Set before the signals, since data() compares with Playing when the view asks again. A row
    // not shown yet gets no signal but is marked once it is published.
    Playing = row;
    const int lastColumn = PlaylistEntry::FieldCount - 1;
    for (int r : {was, row})
        if (r >= 0 && r < Shown)
            emit dataChanged(index(r, 0), index(r, lastColumn), {Qt::FontRole, Qt::DecorationRole});
}

QVariant PlaylistTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= PlaylistEntry::FieldCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(Captions[section]);
    if (role == Qt::TextAlignmentRole)
        return Alignment(section);
    return {};
}

Qt::ItemFlags PlaylistTableModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList PlaylistTableModel::mimeTypes() const {
    return {QString::fromLatin1(RowsMimeType)};
}

QMimeData* PlaylistTableModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            rows.push_back(index.row());
    // A selected row can come as one index per column. Sorting puts the repeats side by side, as
    // std::unique needs, and gives the rows in list order: 5, 5, 2, 2 becomes 2, 5.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows.empty() ? nullptr : RowsDragData(List, rows);
}

// Announces everything between Shown and the list's count: with 10 shown and 13 in the list, rows
// 10 to 12. It doesn't look at Bulk, so it can be called in the middle of a bulk run.
void PlaylistTableModel::Publish() {
    if (Shown >= List.Count())
        return;
    beginInsertRows(QModelIndex(), Shown, List.Count() - 1);
    Shown = List.Count();
    endInsertRows();
}

void PlaylistTableModel::EndBulk() {
    Bulk = false;
    Publish();
}

void PlaylistTableModel::RowsAppended(int, int) {
    if (!Bulk)
        Publish();
}

void PlaylistTableModel::RowsChanged(int first, int count, PlaylistField field) {
    // With 10 rows shown, a change of 5 rows from row 8 is announced for 8 and 9 only; the others
    // are read fresh when they are published.
    const int last = std::min(first + count, Shown) - 1;
    if (first <= last) {
        const int column = Column(field);
        emit dataChanged(index(first, column), index(last, column));
    }
}

void PlaylistTableModel::RowsReset() {
    beginResetModel();
    // Takes in rows still unannounced from a bulk run too, so a later Publish doesn't insert them
    // a second time.
    Shown = List.Count();
    endResetModel();
}

void PlaylistTableModel::BusyChanged() {
    emit busyChanged();
}

} // namespace kelvaton
