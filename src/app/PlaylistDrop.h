#pragma once
// Files and folders dropped on the list from a file manager: files are added as "Add file" adds
// them, folders as "Add dir" does, then the duration scan runs (OutsideFiles.h). A drag of
// anything but local files is not taken. While the playlist is busy the drop is refused with the
// buttons' text. Main thread only.

#include <QObject>

namespace kelvaton {

class TForm1;

class PlaylistDrop : public QObject {
public:
    // Watches the list's rows area; a child of the window.
    explicit PlaylistDrop(TForm1& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TForm1& Form;
};

} // namespace kelvaton
