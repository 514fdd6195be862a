#pragma once
// TSLScope: the small chart the main window uses to show spectra and waveforms. It draws the latest
// array of doubles (a "packet") as a line, bars or points, in one colour on black.
//
// Data arrive through InputPin from a real-array source pin (a spectrum or audio-to-real stage) on
// the stream's thread; the widget only stores them, under its own lock, and repaints on the main
// thread every RefreshInterval ms (on the window's shared RepaintClock) when something new has
// arrived, and not while the window cannot be seen (then the newest data are painted as soon as it
// can). A start operation clears the data; each array that follows replaces it; stops and
// anything else are ignored.
//
// Painting: the packet is drawn into a picture of the widget's own (RGB32, written row by row),
// which is then put on the screen in one piece; only the widget's own rectangle is repainted.
//
// X axis: a fixed range (0 .. 1024 in this program). When the stream's start announces a packet
// length (spectra: N/2 values), a packet of that length spans the whole range; otherwise (waveforms,
// which announce 0) value i sits at X = i, so a 1024-frame block fills the range exactly.
// Y axis: fixed (YMin .. YMax) or, with AutoScale, the packet's own range widened to include 0.

#include "audio/ALPins.h"
#include "audio/ALStage.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvaton {

enum class TSLScopeChannelMode { cmLine = 0, cmBar = 1, cmPoint = 2 };

// Where bars grow from: the bottom edge of the chart or its zero line.
enum class ScopeShadeMode { csmBottom = 0, csmZero = 1 };

// Everything the main window sets on one scope.
struct ScopeSettings {
    QRect Geometry;      // position and size in the window
    QString Title;       // kept, not drawn (the title is hidden)
    QString ChannelName; // kept, not drawn (the legend is hidden)
    QColor ChannelColor = Qt::white;
    TSLScopeChannelMode ChannelMode = TSLScopeChannelMode::cmLine;
    ScopeShadeMode ShadeMode = ScopeShadeMode::csmBottom;
    bool AutoScale = true;
    double YMin = 0.0;
    double YMax = 3000.0;
    double XMin = 0.0;
    double XMax = 1024.0;
    int RefreshInterval = 100; // ms

    // The four scopes of the main window, as the form sets them (before the start-up channel modes).
    static ScopeSettings SLScope1(); // left spectrum
    static ScopeSettings SLScope2(); // right spectrum
    static ScopeSettings SLScope3(); // right waveform
    static ScopeSettings SLScope4(); // left waveform
};

class TSLScope : public QWidget {
    Q_OBJECT
public:
    // Main thread. Starts the refresh timer with the default settings (white line, auto-scaled).
    explicit TSLScope(QWidget* parent = nullptr);
    // Main thread, holding no stage lock: disconnects the input first (waiting for a delivery in
    // progress), so no array arrives into a half-destroyed widget.
    ~TSLScope() override;

    // Connect a real-array source pin to it (main thread, no stage lock held).
    RealArraySinkPin& InputPin();

    // Main thread: takes every setting, geometry included.
    void Apply(const ScopeSettings& settings);
    const ScopeSettings& Settings() const { return Current; }

    // Main thread. The start-up code and the last-state file read and set the channel mode.
    TSLScopeChannelMode ChannelMode() const { return Current.ChannelMode; }
    void SetChannelMode(TSLScopeChannelMode mode);
    int RefreshInterval() const { return Current.RefreshInterval; }
    void SetRefreshInterval(int ms);

    // Any thread (the stream's, normally); takes only the data lock, briefly.
    // A stream starts: drop the data; packets of packetLength values (0 = not fixed) follow.
    void ClearData(std::size_t packetLength = 0);
    // A new packet replaces the data. The array must not be changed afterwards.
    void SetData(std::shared_ptr<const std::vector<double>> packet);
    // The packet being shown (null when cleared).
    std::shared_ptr<const std::vector<double>> Data() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Refresh();
    // Draws packet (none: nothing) into Image, black where nothing is drawn.
    void DrawPicture(const std::vector<double>* packet, std::size_t packetLength);

    ScopeSettings Current; // main thread only
    int ClockKey = 0;      // main thread; the subscription to RepaintClock that calls Refresh

    // DataMutex: taken by ClearData/SetData on the stream's thread (inside the sending stage's
    // delivery, so under that stage's lock) and by Data()/Refresh()/paintEvent on the main thread. It
    // guards Packet, PacketLength and Generation. Innermost: nothing else is locked while it is held,
    // and an old packet is released only after it is let go.
    mutable std::mutex DataMutex;
    std::shared_ptr<const std::vector<double>> Packet;
    std::size_t PacketLength = 0;
    std::uint64_t Generation = 0;

    // Main thread only: the picture of the packet of PaintedGeneration with the current settings,
    // unless ImageStale (a setting changed since it was drawn).
    QImage Image;
    std::uint64_t PaintedGeneration = 0;
    bool ImageStale = true;

    // The stream side: a stage of its own holding the sink pin; its handler runs on the delivering
    // thread with that stage's lock held and only calls ClearData/SetData. Last member: destroyed
    // (and disconnected) first.
    class ScopeInput;
    std::unique_ptr<ScopeInput> Input;
};

} // namespace kelvaton
