#pragma once
// org.mpris.MediaPlayer2.Player on the session bus: media keys, the desktop's sound menu and tools
// such as playerctl drive the window through it. Every action runs the handler of the control it
// stands for (Play and Pause are the Play and Pause buttons, Seek moves the position bar, Volume
// the master slider, LoopStatus the Loop button, Next and Previous play the row after or before
// the current one and wrap as the timer does; with Shuffle they go through the pass and back
// through what was played; LoopStatus and Shuffle are the Loop button and the list menu's order of
// play), so the busy rule and the message boxes apply as for a click. The properties are read from
// the window's controls and player.
//
// Main thread only: Qt D-Bus delivers the calls there, and the change announcer ticks with the
// window's repaint clock (every 200 ms, on a tick the main thread wakes for anyway).
// Changes, whoever made them, are found by comparing the properties with those last announced
// (after each action and on every tick of the announcer) and sent in one PropertiesChanged.

#include "app/ClockTimer.h"
#include "playlist/PlaylistEntry.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kelvaton {

class TForm1;

class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(bool CanPlay READ HasRows)
    Q_PROPERTY(bool CanPause READ HasRows)
    Q_PROPERTY(bool CanGoNext READ HasRows)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    // object: the exported object this interface belongs to (its parent); bus: where it is exported.
    MprisPlayer(QObject* object, TForm1& form, QDBusConnection bus);

    QString PlaybackStatus() const; // "Playing", "Paused" or "Stopped"
    // "Track" while Loop is on, else "Playlist" for "Repeat list" and "None" for "Stop at end".
    QString LoopStatus() const;
    // "Track" switches Loop on; "Playlist" and "None" switch it off and choose the menu's item.
    void SetLoopStatus(const QString& status);
    bool Shuffle() const; // the menu's "Shuffle"
    void SetShuffle(bool on);
    double Rate() const { return 1.0; }
    double Volume() const; // the master slider, 0 ... 1
    void SetVolume(double volume);
    qlonglong Position() const; // microseconds
    // The current row: its trackid, title, artist, album, length and its file as a file:// URL.
    // Every text is cut to MetadataTextBytes; a path longer than the system's longest path names no
    // file and is left out.
    QVariantMap Metadata() const;
    static constexpr std::size_t MetadataTextBytes = 4096;
    bool HasRows() const;
    bool CanGoPrevious() const; // with Shuffle, only while there is a row to go back to
    bool CanSeek() const;
    bool CanControl() const { return true; }

    // Sends PropertiesChanged for every property that differs from what was last announced.
    void AnnounceChanges();

public Q_SLOTS:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& track, qlonglong position);
    // A file:// URI only: added as "Add file" adds it, then played. Any other URI is refused.
    void OpenUri(const QString& uri, const QDBusMessage& message);

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    // The trackid of the current row.
    QString TrackId() const;
    // The current row's length in microseconds, 0 when unknown.
    qlonglong Length() const;
    // Plays the row after (step +1) or before (-1) the current one.
    void PlayNeighbour(int step);
    // Moves the position bar as a drag of it would, to position (100-ns units), and keeps where
    // that put the player in Given.
    void SeekTo(std::int64_t position);
    // Where a relative seek starts from (100-ns units). Right after a seek the player's position
    // runs ahead of the place given, by the blocks the device takes to fill up again before any
    // is heard; taken as the start, a run of seeks forth and back would creep forward. So the place
    // the last seek gave, plus the time played since, counts, while the player reports within
    // MaxSeekLag of it.
    std::int64_t SeekBase() const;
    static constexpr std::int64_t MaxSeekLag = 5'000'000; // 0.5 s
    // The announced properties with the values they have now.
    QVariantMap Snapshot() const;
    void Later(std::function<void()> action);

    // What the metadata is made of, each part already cut to what the metadata holds: equal keys
    // give equal metadata. Cheap to make on every tick, also for a row of megabytes (a damaged
    // list can hold one), so the metadata itself is built again only when one of them changes.
    struct MetadataKey {
        QString TrackId;
        QString Title, Artist, Album;    // empty where the row has none of its own (see Metadata())
        std::optional<std::string> Path; // none: no file could have that name
        RowDetails Details;
        qlonglong Length = 0;
        bool operator==(const MetadataKey&) const = default;
    };
    MetadataKey KeyOfMetadata() const;

    // The place the last seek from the bus gave the player: in which row and file (its length), and when.
    struct GivenPlace {
        std::int64_t Position; // 100-ns units
        std::int64_t StopPosition;
        int Row;
        std::chrono::steady_clock::time_point At;
    };
    std::optional<GivenPlace> Given;

    TForm1& Form;
    QDBusConnection Bus;
    QVariantMap Announced;
    // The metadata last built and what it was built from; see Metadata().
    mutable std::optional<MetadataKey> CachedKey;
    mutable QVariantMap CachedMetadata;
    ClockTimer* Announcer;
};

} // namespace kelvaton
