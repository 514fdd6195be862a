#pragma once
// org.kelvaton.Instance: how a second start of the program hands its files to the one running and
// brings its window to the front. Main thread only.

#include <QDBusAbstractAdaptor>
#include <QStringList>

#include <deque>
#include <string>
#include <vector>

namespace kelvaton {

class TForm1;

class InstanceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kelvaton.Instance")

public:
    // object: the exported object this interface belongs to (its parent).
    InstanceAdaptor(QObject* object, TForm1& form);

public Q_SLOTS:
    // Absolute paths of files and folders (others are ignored): added as the command line adds
    // them, the first new row played; then the window is raised. While the playlist is busy (a
    // duration scan, say) the paths wait for it and are added when it is free: a second start
    // never loses its files to the busy rule.
    void Open(const QStringList& paths);

private:
    // Opens the waiting paths, one start's at a time, while the playlist is not busy.
    void OpenWaiting();

    TForm1& Form;
    std::deque<std::vector<std::string>> Waiting; // the paths of each start not opened yet
};

} // namespace kelvaton
