#pragma once
// org.kelvaton.Instance: how a second start of the program hands its files to the one running and
// brings its window to the front. Main thread only.

#include <QDBusAbstractAdaptor>
#include <QStringList>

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
    // them, the first new row played; then the window is raised.
    void Open(const QStringList& paths);

private:
    TForm1& Form;
};

} // namespace kelvaton
