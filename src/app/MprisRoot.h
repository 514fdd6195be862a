#pragma once
// org.mpris.MediaPlayer2, the root interface of the player on the session bus: who it is, Raise
// and Quit. Main thread only (Qt D-Bus delivers the calls there).

#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace kelvaton {

class TForm1;

class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ Yes)
    Q_PROPERTY(bool CanRaise READ Yes)
    Q_PROPERTY(bool HasTrackList READ No)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    // object: the exported object this interface belongs to (its parent).
    MprisRoot(QObject* object, TForm1& form);

    bool Yes() const { return true; }
    bool No() const { return false; }
    QString Identity() const { return QStringLiteral("Kelvaton"); }
    QString DesktopEntry() const { return QStringLiteral("kelvaton"); }
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const;

public Q_SLOTS:
    void Raise();
    // As the Quit button: "Quit ?" first.
    void Quit();

private:
    TForm1& Form;
};

} // namespace kelvaton
