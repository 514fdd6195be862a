#include "app/PlaylistTableModel.h"

namespace kelvaton {
namespace {

QVariant Alignment(int column) {
    if (column == 1)
        return QVariant(Qt::AlignCenter);
    if (column == 6)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
}

// A field as the view shows it: no more than a screenful, cut at a whole UTF-8 character. The
// view elides the text it is given to its column on every repaint, and a damaged list can hold a
// field of megabytes. The row itself keeps the whole field.
QString DisplayText(const std::string& field) {
    if (field.size() <= PlaylistTableModel::DisplayBytes)
        return QString::fromUtf8(field);
    std::size_t cut = PlaylistTableModel::DisplayBytes;
    while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80)
        --cut; // not inside a character
    return QString::fromUtf8(field.data(), static_cast<qsizetype>(cut));
}

} // namespace

const char* const PlaylistTableModel::Captions[PlaylistEntry::FieldCount] = {
    "Filenév", "No.", "Előadó", "Cím", "Album", "Songs", "Time", "Betöltés sorszáma"};

int PlaylistTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Shown;
}

int PlaylistTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : PlaylistEntry::FieldCount;
}

QVariant PlaylistTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Shown)
        return {};
    if (role == Qt::DisplayRole)
        return DisplayText(Row(index.row()).Field(index.column()));
    if (role == Qt::TextAlignmentRole)
        return Alignment(index.column());
    return {};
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

void PlaylistTableModel::Append(PlaylistEntry entry) {
    Entries.push_back(std::move(entry));
    if (!Bulk)
        Publish();
}

void PlaylistTableModel::Publish() {
    if (Shown >= Count())
        return;
    beginInsertRows(QModelIndex(), Shown, Count() - 1);
    Shown = Count();
    endInsertRows();
}

void PlaylistTableModel::EndBulk() {
    Bulk = false;
    Publish();
}

void PlaylistTableModel::Clear() {
    beginResetModel();
    Entries.clear();
    Shown = 0;
    endResetModel();
}

void PlaylistTableModel::SetField(int row, int field, std::string text) {
    Entries.at(static_cast<std::size_t>(row)).Field(field) = std::move(text);
    if (row < Shown)
        emit dataChanged(index(row, field), index(row, field));
}

void PlaylistTableModel::ReplaceAll(std::vector<PlaylistEntry> rows) {
    beginResetModel();
    Entries = std::move(rows);
    Shown = Count();
    endResetModel();
}

} // namespace kelvaton
