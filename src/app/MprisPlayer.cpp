#include "app/MprisPlayer.h"

#include "app/BusCalls.h"
#include "app/CoverArt.h"
#include "app/LocalPaths.h"
#include "app/OutsideFiles.h"
#include "app/PlaylistTableModel.h"
#include "app/Unit1.h"

#include <QRegularExpression>
#include <QSlider>
#include <QUrl>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <ratio>

namespace kelvaton {
namespace {

const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// " 3:07.45" -> microseconds; 0 for a text that is no duration (":.", the blank placeholder).
qlonglong DurationOfTimeText(const std::string& text) {
    if (text.size() > 32)
        return 0; // no duration is that long; a damaged list's field of megabytes is not read
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*(\d+):(\d\d)\.(\d\d)$)"));
    const QRegularExpressionMatch m = pattern.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return 0;
    const qlonglong hundredths =
        (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 100 + m.captured(3).toLongLong();
    return hundredths * 10000;
}

// a + b and a * b, held at the ends of the range instead of wrapping: a client may send any
// 64-bit offset, and one near either end must still mean "far that way".
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::int64_t SaturatingMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                                  : std::numeric_limits<std::int64_t>::max();
    return product;
}

// Microseconds (the bus's unit) in the player's 100-ns units.
std::int64_t FromMicroseconds(qlonglong us) {
    return SaturatingMultiply(us, 10);
}

} // namespace

MprisPlayer::MprisPlayer(QObject* object, TForm1& form, QDBusConnection bus)
    : QDBusAbstractAdaptor(object), Form(form), Bus(std::move(bus)), Announcer(new ClockTimer(this)) {
    // Taken before the timer starts, so the first tick reports only what changed since
    // construction, not every property.
    Announced = Snapshot();
    Announcer->setInterval(200);
    connect(Announcer, &ClockTimer::timeout, this, &MprisPlayer::AnnounceChanges);
    Announcer->start();
    // Connected after the window's own handler of the bar: this runs once the seek is done.
    connect(Form.TrackTime, &QSlider::actionTriggered, this, [this] { Q_EMIT Seeked(Position()); });
}

QString MprisPlayer::PlaybackStatus() const {
    const TALDSAudioPlayer& player = *Form.Player;
    // After a failed start the player stays enabled until the next Stop, but nothing plays.
    const Transport& transport = Form.PlayTransport();
    if (player.Enabled() && !transport.PlayStartFailed())
        return player.Paused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
    // At the end of a row the timer's next tick starts the next one: still playing.
    if (Form.Timer1->isActive() && HasRows() && player.GetStopPosition() > 0 && transport.RowOver() &&
        !transport.Resting())
        return QStringLiteral("Playing");
    return QStringLiteral("Stopped");
}

QString MprisPlayer::LoopStatus() const {
    if (Form.Player->Loop())
        return QStringLiteral("Track");
    return Form.PlayOrderChoice().End == ListEnd::StopAtEnd ? QStringLiteral("None")
                                                            : QStringLiteral("Playlist");
}

void MprisPlayer::SetLoopStatus(const QString& status) {
    const bool track = status == QStringLiteral("Track");
    // An unknown status is dropped before anything is queued.
    if (!track && status != QStringLiteral("Playlist") && status != QStringLiteral("None"))
        return;
    // The Loop handler is a toggle, so it is run only when the state has to change. "Track" leaves
    // the choice for the end of the list as it was, and that choice shows again once Loop is off.
    Later([this, status, track] {
        if (track != Form.Player->Loop())
            Form.btnLoopClick();
        if (!track)
            Form.SetListEnd(status == QStringLiteral("None") ? ListEnd::StopAtEnd : ListEnd::RepeatList);
    });
}

bool MprisPlayer::Shuffle() const {
    return Form.PlayOrderChoice().Shuffle;
}

void MprisPlayer::SetShuffle(bool on) {
    Later([this, on] { Form.SetShuffle(on); });
}

double MprisPlayer::Volume() const {
    // The slider runs in negative values: -70 reads as 0.7, and SetVolume(0.7) sets it back to
    // -70.
    return -Form.trkMasterVol->value() / 100.0;
}

void MprisPlayer::SetVolume(double volume) {
    if (std::isnan(volume))
        return; // no volume at all; taken as a number it would silence the player
    const int percent = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
    // The slider's own handler runs through the window's error box.
    Later([this, percent] { Form.trkMasterVol->setValue(-percent); });
}

qlonglong MprisPlayer::Position() const {
    return Form.Player->GetPosition() / 10;
}

bool MprisPlayer::HasRows() const {
    return Form.Playlist().Count() > 0;
}

bool MprisPlayer::CanGoPrevious() const {
    return HasRows() && Form.PlayTransport().CanGoBack(Form.Playlist().Rows());
}

bool MprisPlayer::CanSeek() const {
    return Form.Player->GetStopPosition() > 0 && Form.TrackTime->maximum() > Form.TrackTime->minimum();
}

QString MprisPlayer::TrackId() const {
    if (Form.PlayIndex() < 0 || Form.PlayIndex() >= Form.Playlist().Count())
        return NoTrack;
    return QStringLiteral("/org/kelvaton/Track/%1").arg(Form.PlayIndex());
}

qlonglong MprisPlayer::Length() const {
    if (TrackId() == NoTrack)
        return 0;
    const PlaylistEntry& row = Form.Playlist().Row(Form.PlayIndex());
    // The stop position first: without an open file the player's name is not even copied.
    if (Form.Player->GetStopPosition() > 0 && row.Path.size() < PATH_MAX &&
        Form.Player->FileName() == row.Path)
        return Form.Player->GetStopPosition() / 10;
    return DurationOfTimeText(row.Time);
}

MprisPlayer::MetadataKey MprisPlayer::KeyOfMetadata() const {
    MetadataKey key;
    key.TrackId = TrackId();
    if (key.TrackId == NoTrack)
        return key;
    const PlaylistEntry& row = Form.Playlist().Row(Form.PlayIndex());
    // The desktop is told what the tags say, not the row's stand-ins for what they lack: the file
    // name as the artist, "Ismeretlen" as the album. A song without a title is known by its file name.
    const std::string fileName = std::filesystem::path(row.Path).filename().string();
    const bool artistIsFileName =
        row.Artist == fileName ||
        (fileName.size() > 4 && row.Artist == fileName.substr(0, fileName.size() - 4));
    key.Title = PlaylistTableModel::DisplayText(row.Title.empty() ? fileName : row.Title, MetadataTextBytes);
    if (!artistIsFileName)
        key.Artist = PlaylistTableModel::DisplayText(row.Artist, MetadataTextBytes);
    if (row.Album != UnknownAlbum)
        key.Album = PlaylistTableModel::DisplayText(row.Album, MetadataTextBytes);
    key.Details = row.Details;
    // Longer than the system's longest path, or holding a NUL byte, it names no file.
    if (row.Path.size() < PATH_MAX && row.Path.find('\0') == std::string::npos)
        key.Path = row.Path;
    key.Length = Length();
    return key;
}

QVariantMap MprisPlayer::Metadata() const {
    MetadataKey key = KeyOfMetadata();
    if (CachedKey == key)
        return CachedMetadata;
    QVariantMap m;
    m[QStringLiteral("mpris:trackid")] = QVariant::fromValue(QDBusObjectPath(key.TrackId));
    if (key.TrackId != NoTrack) {
        m[QStringLiteral("xesam:title")] = key.Title;
        if (!key.Artist.isEmpty())
            m[QStringLiteral("xesam:artist")] = QStringList{key.Artist};
        if (!key.Album.isEmpty())
            m[QStringLiteral("xesam:album")] = key.Album;
        const RowDetails& d = key.Details;
        if (d.Track > 0)
            m[QStringLiteral("xesam:trackNumber")] = static_cast<int>(d.Track);
        if (d.Disc > 0)
            m[QStringLiteral("xesam:discNumber")] = static_cast<int>(d.Disc);
        if (!d.AlbumArtist.empty())
            m[QStringLiteral("xesam:albumArtist")] =
                QStringList{PlaylistTableModel::DisplayText(d.AlbumArtist, MetadataTextBytes)};
        if (!d.Genre.empty())
            m[QStringLiteral("xesam:genre")] =
                QStringList{PlaylistTableModel::DisplayText(d.Genre, MetadataTextBytes)};
        if (d.Year > 0)
            m[QStringLiteral("xesam:contentCreated")] = QString::number(d.Year);
        if (key.Path) {
            m[QStringLiteral("xesam:url")] =
                QUrl::fromLocalFile(QString::fromStdString(*key.Path)).toString(QUrl::FullyEncoded);
            // Read (and the embedded picture written out) once per song: only a changed key gets here.
            if (const QString art = CoverArtUrl(Form.Playlist().Row(Form.PlayIndex())); !art.isEmpty())
                m[QStringLiteral("mpris:artUrl")] = art;
        }
        if (key.Length > 0)
            m[QStringLiteral("mpris:length")] = key.Length;
    }
    CachedKey = std::move(key);
    CachedMetadata = m;
    return m;
}

// Position is left out on purpose: it moves all the time during play and would cause a signal on
// every tick. Jumps are told by Seeked instead. A new property that can change must be added here
// to be announced.
QVariantMap MprisPlayer::Snapshot() const {
    return {
        {QStringLiteral("PlaybackStatus"), PlaybackStatus()},
        {QStringLiteral("LoopStatus"), LoopStatus()},
        {QStringLiteral("Volume"), Volume()},
        {QStringLiteral("Metadata"), Metadata()},
        {QStringLiteral("CanPlay"), HasRows()},
        {QStringLiteral("CanPause"), HasRows()},
        {QStringLiteral("CanGoNext"), HasRows()},
        {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
        {QStringLiteral("Shuffle"), Shuffle()},
        {QStringLiteral("CanSeek"), CanSeek()},
    };
}

void MprisPlayer::AnnounceChanges() {
    const QVariantMap now = Snapshot();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (Announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    Announced = now;
    if (changed.isEmpty())
        return;
    // Qt's adaptors do not send this signal for property changes by themselves, so it is built by
    // hand. The empty list at its end is for properties named without a value, and there are none.
    QDBusMessage signal =
        QDBusMessage::createSignal(PlayerObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << PlayerInterface << changed << QStringList();
    Bus.send(signal);
}

// Actions hold copies of their arguments, because they may run after the slot that made them has
// returned.
void MprisPlayer::Later(std::function<void()> action) {
    RunLater(this, Form, std::move(action), [this] { AnnounceChanges(); });
}

void MprisPlayer::Play() {
    Later([this] {
        // The status is read when the action runs, not when the call arrives, so calls queued
        // before it count. While "Playing", nothing is done.
        const QString status = PlaybackStatus();
        if (status == QStringLiteral("Paused"))
            Form.btnPauseClick(); // resumes
        else if (status == QStringLiteral("Stopped"))
            Form.btnPlayClick();
    });
}

void MprisPlayer::Pause() {
    Later([this] {
        if (Form.Player->Enabled() && !Form.PlayTransport().PlayStartFailed() && !Form.Player->Paused())
            Form.btnPauseClick();
    });
}

void MprisPlayer::PlayPause() {
    Later([this] {
        // Pausing is for a row that plays; after a failed start this plays the row, as Play does.
        if (Form.Player->Enabled() && !Form.PlayTransport().PlayStartFailed())
            Form.btnPauseClick();
        else
            Form.btnPlayClick();
    });
}

void MprisPlayer::Stop() {
    Later([this] { Form.btnStopClick(); });
}

void MprisPlayer::PlayNeighbour(int step) {
    Given.reset(); // a place given in the row before means nothing in the next
    if (step > 0)
        Form.NextClick();
    else
        Form.PrevClick();
}

void MprisPlayer::Next() {
    Later([this] { PlayNeighbour(+1); });
}

void MprisPlayer::Previous() {
    Later([this] { PlayNeighbour(-1); });
}

void MprisPlayer::SeekTo(std::int64_t position) {
    QSlider& bar = *Form.TrackTime;
    const std::int64_t stop = Form.Player->GetStopPosition();
    const std::int64_t step = stop / 1000; // what one step of the bar is worth
    if (step <= 0)
        return;
    const auto value = static_cast<int>(
        std::clamp<std::int64_t>((position + step / 2) / step, bar.minimum(), bar.maximum()));
    // Where the window's seek puts the player.
    Given = GivenPlace{value * step, stop, Form.PlayIndex(), std::chrono::steady_clock::now()};
    // A drag's step: with tracking on (the bar's setting), a new slider position is the bar's
    // SliderMove action, which runs the window's seek; the same place is that action by itself, and
    // is sought again even when the bar was just sought there.
    Form.ForgetSoughtPlace();
    if (value != bar.sliderPosition() && bar.hasTracking())
        bar.setSliderPosition(value);
    else
        bar.triggerAction(QAbstractSlider::SliderMove);
}

std::int64_t MprisPlayer::SeekBase() const {
    const std::int64_t reported = Form.Player->GetPosition();
    if (!Given || Given->Row != Form.PlayIndex() || Given->StopPosition != Form.Player->GetStopPosition())
        return reported;
    const std::int64_t played =
        Form.Player->Paused()
            ? 0
            : std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                  std::chrono::steady_clock::now() - Given->At)
                  .count();
    const std::int64_t expected = SaturatingAdd(Given->Position, played);
    // Far from it, the player was moved otherwise since (the window's bar, a new start): it is right.
    if (reported > SaturatingAdd(expected, MaxSeekLag) || reported < SaturatingAdd(expected, -MaxSeekLag))
        return reported;
    return expected;
}

void MprisPlayer::Seek(qlonglong offset) {
    Later([this, offset] {
        if (!CanSeek())
            return;
        const std::int64_t target = SaturatingAdd(SeekBase(), FromMicroseconds(offset));
        if (target > Form.Player->GetStopPosition())
            PlayNeighbour(+1); // past the end: the next row, as the bus interface has it
        else
            SeekTo(std::max<std::int64_t>(target, 0)); // before the start: the start
    });
}

void MprisPlayer::SetPosition(const QDBusObjectPath& track, qlonglong position) {
    Later([this, id = track.path(), position] {
        if (id != TrackId() || !CanSeek() || position < 0 ||
            FromMicroseconds(position) > Form.Player->GetStopPosition())
            return; // past the end is ignored, as the bus interface has it
        SeekTo(FromMicroseconds(position));
    });
}

void MprisPlayer::OpenUri(const QString& uri, const QDBusMessage& message) {
    // Checked before queueing, while the caller can still be given an error. Folders are refused
    // too, although LocalPathOfUri accepts them.
    const std::optional<std::string> path = LocalPathOfUri(uri);
    if (!path || std::filesystem::is_directory(*path)) {
        // Keeps Qt from sending its own empty reply after the slot returns; the caller gets just
        // the error.
        message.setDelayedReply(true);
        Bus.send(
            message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Not a local file: ") + uri));
        return;
    }
    Later([this, file = *path] { OpenOutsideFiles(Form, {file}); });
}

} // namespace kelvaton
