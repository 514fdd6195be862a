#pragma once
// A later start waiting for the first one. Two copies started at the same moment: the first owns
// the player's name at once but exports its object only when its window stands, so a hand-over
// tried in between finds no object. The later copy then waits here for the real condition: the
// first copy's "Ready" signal (sent once its object is exported) or a change of the name's owner
// (the first copy ended), never for a guessed time; the limit only ends a wait for a copy that
// hangs. Main thread only; runs the event loop while waiting.

#include <QDBusConnection>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace kelvaton {

class FirstCopyWatch : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Ready, OwnerChanged, TimedOut };

    // Listens from now on, so a signal sent between this and Wait() is not missed.
    explicit FirstCopyWatch(QDBusConnection bus);
    ~FirstCopyWatch() override;
    FirstCopyWatch(const FirstCopyWatch&) = delete;
    FirstCopyWatch& operator=(const FirstCopyWatch&) = delete;

    // What happened first since construction or the last Wait(), waiting at most limit for it.
    Outcome Wait(std::chrono::milliseconds limit);

private Q_SLOTS:
    void OnReady();
    void OnOwnerChanged();

private:
    void Happened(Outcome outcome);

    QDBusConnection Bus;
    QEventLoop Loop;
    QTimer Limit; // single shot: ends a Wait() that saw nothing
    bool Seen = false;
    Outcome What = Outcome::TimedOut;
};

} // namespace kelvaton
