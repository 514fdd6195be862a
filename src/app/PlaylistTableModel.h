#pragma once
// Thin adapter that shows the playlist rows in the list view. The rows themselves are plain
// PlaylistEntry values; every change goes through the methods below so the view hears of it.
// Main thread only.

#include "playlist/PlaylistEntry.h"

#include <QAbstractTableModel>
#include <cstddef>
#include <vector>

namespace kelvaton {

class PlaylistTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<PlaylistEntry>& Rows() const { return Entries; }
    int Count() const { return static_cast<int>(Entries.size()); }
    const PlaylistEntry& Row(int i) const { return Entries.at(static_cast<std::size_t>(i)); }

    void Append(PlaylistEntry entry);
    // Long runs of appends (loading thousands of rows) tell the view only now and then: between
    // BeginBulk() and EndBulk() new rows are shown when Publish() runs, and at EndBulk().
    void BeginBulk() { Bulk = true; }
    void Publish();
    void EndBulk();
    void Clear();
    void SetField(int row, int field, std::string text);
    // Replaces all rows at once (after a sort); the view loses its selection and current row, which
    // the caller puts back where it belongs.
    void ReplaceAll(std::vector<PlaylistEntry> rows);

    static const char* const Captions[PlaylistEntry::FieldCount];
    // The most bytes of a field the view is given: far more than the widest column shows.
    static constexpr std::size_t DisplayBytes = 4096;

private:
    std::vector<PlaylistEntry> Entries;
    int Shown = 0; // rows the view has been told of; below Entries.size() only during a bulk append
    bool Bulk = false;
};

} // namespace kelvaton
