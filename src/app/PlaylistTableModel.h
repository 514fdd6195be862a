#pragma once
// Thin adapter that shows a Playlist in the list view: row count, the fields as texts, the column
// captions, and the playlist's changes passed on as the view's signals. The rows and their rules
// are the playlist's own. Main thread only.

#include "playlist/Playlist.h"

#include <QAbstractTableModel>
#include <QFont>
#include <cstddef>
#include <string>

namespace kelvaton {

class PlaylistTableModel : public QAbstractTableModel, private PlaylistListener {
    Q_OBJECT
public:
    // Listens to list until destroyed; list must outlive it.
    explicit PlaylistTableModel(Playlist& list, QObject* parent = nullptr);
    ~PlaylistTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows can be dragged, to be moved within the list (ListRowsInput.h takes the drop and moves
    // them itself; the view's own removal after a move finds no removeRows here and does nothing).
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    // Long runs of appends (loading thousands of rows) tell the view only now and then: between
    // BeginBulk() and EndBulk() new rows are shown when Publish() runs, and at EndBulk().
    void BeginBulk() { Bulk = true; }
    void Publish();
    void EndBulk();

    // The row that plays is drawn in playingFont with a triangle beside its number, whatever is
    // selected; -1 marks none. The font is the view's own, made bold, so the row keeps its size.
    void SetPlayingRow(int row);
    int PlayingRow() const { return Playing; }
    void SetPlayingFont(const QFont& font) { PlayingFont = font; }

    // The list view's column of a field.
    static constexpr int Column(PlaylistField field) { return static_cast<int>(field); }
    static const char* const Captions[PlaylistEntry::FieldCount];
    // The most bytes of a field the view is given: far more than the widest column shows.
    static constexpr std::size_t DisplayBytes = 4096;
    // A text as the window shows it: at most maxBytes of it, cut at a whole UTF-8 character.
    static QString DisplayText(const std::string& text, std::size_t maxBytes = DisplayBytes);

signals:
    // The playlist's gauge moved.
    void busyChanged();

private:
    void RowsAppended(int first, int count) override;
    void RowsChanged(int first, int count, PlaylistField field) override;
    void RowsReset() override;
    void BusyChanged() override;

    Playlist& List;
    int Playing = -1;
    QFont PlayingFont;
    int Shown = 0; // rows the view has been told of; below the row count only during a bulk append
    bool Bulk = false;
};

} // namespace kelvaton
