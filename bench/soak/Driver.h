#pragma once
// The person at the window: the random actions, the probes that time a control change until it is
// heard, and the record of what was done and where silence was expected.
#include "Common.h"
#include "Hearing.h"
#include "Watch.h"
#include "app/Unit1.h"
#include "app/UserDialogs.h"

#include <QEventLoop>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kelvaton::soak {

// Answers Yes to every question and counts what the error box would have shown.
class SoakDialogs : public kelvaton::IUserDialogs {
public:
    std::vector<std::string> Errors;
    void Information(const QString&) override {}
    kelvaton::Answer Confirm(const QString&) override { return kelvaton::Answer::Yes; }
    void Error(const QString& text) override {
        Errors.push_back(text.toStdString());
        std::printf("  error box: %s\n", text.toUtf8().constData());
    }
    QStringList OpenFiles(const kelvaton::FileDialogSettings&) override { return {}; }
    QString OpenFile(const kelvaton::FileDialogSettings&) override { return {}; }
    QString SaveFile(const kelvaton::FileDialogSettings&) override { return {}; }
    QString ChooseFolder(const QString&) override { return {}; }
};

struct Probe {
    double AtSeconds; // into the soak
    const char* What;
    double DelayMs; // < 0: the effect was not heard within the time-out
};

// A stretch of the recording where silence is expected (muted, or a gap around a seek or a new row).
struct Excuse {
    std::uint64_t From, To;
    const char* What;
};

// A silence heard where sound was expected.
struct Dropout {
    std::uint64_t Start, Frames; // monitor frames
    const char* After;           // the last change before it, for the report
    double AfterMs;              // ... and how long before it
};

class Soak {
public:
    Soak(kelvaton::TForm1& form, MonitorAnalyser& monitor, Watchdog& watchdog, std::uint32_t seed,
         std::string only, double seconds)
        : Form(form), Monitor(monitor), Dog(watchdog), Random(seed), Only(std::move(only)) {
        // At most a few actions a second: room for all of them before the memory baseline.
        const auto actions = static_cast<std::size_t>(seconds * 15) + 100;
        ReserveTouched(Events, MaxEvents);
        ReserveTouched(Excuses, actions);
        ReserveTouched(Probes, actions);
        ReserveTouched(Joins, actions);
    }

    bool Probing() const { return Only.empty() || Only == "mute" || Only == "master"; }

    // Plays each row for a moment, ending on the first from its start: the first use of each kind of
    // file (its decoder's start-up and what that keeps for good) belongs before the memory baseline,
    // not to the growth after it.
    void TourTheList(std::chrono::milliseconds each) {
        for (int row = Form.Playlist().Count() - 1; row >= 0; --row) {
            PlayRow(row);
            Pump(each);
        }
    }

    // Lets the window work for d (its timers, the posted meter values, the progress), sleeping in
    // the event loop meanwhile as an idle program does.
    void Pump(std::chrono::milliseconds d) {
        QEventLoop loop;
        QTimer::singleShot(d, &loop, &QEventLoop::quit);
        loop.exec();
        Dog.Beat();
        NoticeRowChange();
    }

    void RandomAction() {
        if (Only == "play")
            return;
        static const char* const Kinds[11] = {"master", "master", "band", "band", "band", "eq",
                                              "mute",   "seek",   "seek", "row",  "end"};
        int pick = 0;
        do
            pick = std::uniform_int_distribution<int>(0, 10)(Random);
        while (!Only.empty() && Only != Kinds[pick]);
        switch (pick) {
        case 0:
        case 1: {
            const int v = Uniform(-100, -5);
            Note("master " + std::to_string(v));
            Form.trkMasterVol->setValue(v);
            break;
        }
        case 2:
        case 3:
        case 4: {
            const int band = Uniform(0, 9), v = Uniform(-400, -50);
            Note("band " + std::to_string(band) + " " + std::to_string(v));
            Form.EqSliders[band]->setValue(v);
            break;
        }
        case 5:
            Note("equalizer on/off");
            Form.btnEqOnOff->click();
            break;
        case 6: {
            const std::uint64_t from = Monitor.Frames();
            Note("mute for a moment");
            Form.btnSoundOnOff->click();
            Pump(std::chrono::milliseconds(Uniform(100, 600)));
            Form.btnSoundOnOff->click();
            Excuses.push_back({from, Monitor.Frames() + Grace, "mute"});
            break;
        }
        case 7:
        case 8: {
            Excuses.push_back({Monitor.Frames(), Monitor.Frames() + Grace, "seek"});
            const int to = Uniform(0, 900);
            Note("seek to " + std::to_string(to) + "/1000");
            Form.TrackTime->setSliderPosition(to);
            Form.TrackTime->triggerAction(QAbstractSlider::SliderMove);
            ++Seeks;
            break;
        }
        case 10: {
            // Close to the row's end (1.1 to 2 s of a 90 s row are left), so that it ends by itself
            // and the next row joins it; only the seek is excused, the join must be heard unbroken.
            Excuses.push_back({Monitor.Frames(), Monitor.Frames() + Grace, "seek"});
            const int to = Uniform(978, 988);
            Note("seek to " + std::to_string(to) + "/1000, near the end");
            Form.TrackTime->setSliderPosition(to);
            Form.TrackTime->triggerAction(QAbstractSlider::SliderMove);
            ++Seeks;
            // Nothing else until the join is shown (or it is late by far).
            const long joins = AutoAdvances;
            for (int waited = 0; AutoAdvances == joins && waited < 40; ++waited)
                Pump(100ms);
            break;
        }
        default: {
            Excuses.push_back({Monitor.Frames(), Monitor.Frames() + Grace, "row change"});
            const int row = Uniform(0, Form.Playlist().Count() - 1);
            Note("play row " + std::to_string(row));
            PlayRow(row);
            ++RowChanges;
            break;
        }
        }
        ++Actions;
    }

    // Mute on, mute off, then the master up and back, each timed from the change to the first 10-ms
    // block at the monitor that shows it.
    void RunProbes(double atSeconds) {
        const double level = RecentLevel();
        if (level < 0.004)
            return; // nothing audible to measure against (a row just ended)
        const std::uint64_t probeFrom = Monitor.Frames();
        Note("probe");
        Probes.push_back(
            {atSeconds, "mute on",
             Measure([this] { Form.btnSoundOnOff->click(); }, [](double rms) { return rms < 0.002; })});
        Probes.push_back({atSeconds, "mute off",
                          Measure([this] { Form.btnSoundOnOff->click(); },
                                  [level](double rms) { return rms > level / 2; })});
        Excuses.push_back({probeFrom, Monitor.Frames() + Grace, "probe"});

        // The master from 15 % to 60 %: four times the level.
        const int master = Form.trkMasterVol->value();
        Form.trkMasterVol->setValue(-15);
        const double quiet = RecentLevel();
        Probes.push_back({atSeconds, "master up",
                          Measure([this] { Form.trkMasterVol->setValue(-60); },
                                  [quiet](double rms) { return rms > quiet * 2; })});
        Form.trkMasterVol->setValue(master);
    }

    // Silences heard where sound was expected.
    std::vector<Dropout> Dropouts() const {
        std::vector<Dropout> found;
        std::vector<Excuse> excuses = Excuses;
        std::sort(excuses.begin(), excuses.end(),
                  [](const Excuse& a, const Excuse& b) { return a.From < b.From; });
        for (const auto& s : Monitor.Silences()) {
            const std::uint64_t end = s.Start + s.Frames;
            std::uint64_t covered = s.Start;
            const Excuse* before = nullptr;
            for (const Excuse& e : excuses) {
                if (e.From <= covered && e.To > covered)
                    covered = std::max(covered, e.To);
                if (e.From <= s.Start)
                    before = &e;
            }
            if (covered < end && s.Start >= CountFrom)
                found.push_back({covered, end - covered, before ? before->What : "nothing",
                                 before ? 1000.0 * static_cast<double>(s.Start - before->From) / Rate : 0});
        }
        return found;
    }

    // What the driver did, at which monitor frame (for the report of a dropout).
    // The text is kept in place (no allocation per note), cut to what fits.
    struct Event {
        std::uint64_t Frame = 0;
        std::array<char, 40> What{};
    };
    void Note(const std::string& what) {
        if (Events.size() == MaxEvents)
            Events.erase(Events.begin(), Events.begin() + MaxEvents / 2);
        Event& e = Events.emplace_back();
        e.Frame = Monitor.Frames();
        std::snprintf(e.What.data(), e.What.size(), "%s", what.c_str());
    }
    static constexpr std::size_t MaxEvents = 20000;
    std::vector<Event> Events;

    std::vector<Probe> Probes;
    std::vector<Excuse> Excuses;
    std::vector<std::uint64_t> Joins; // monitor frames where the window showed a joined row
    std::uint64_t CountFrom = 0;      // frames before this (the start-up) are not judged
    long Actions = 0, Seeks = 0, RowChanges = 0, AutoAdvances = 0;

private:
    static constexpr std::uint64_t Grace = Rate * 6 / 10; // 0.6 s for the chain to be heard again

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Random); }

    // The median block RMS of the last 200 ms.
    double RecentLevel() {
        Pump(300ms);
        const std::uint64_t last = Monitor.Frames() / MonitorAnalyser::BlockFrames;
        std::vector<double> v;
        for (std::uint64_t b = last - 20; b < last; ++b)
            if (auto rms = Monitor.BlockRms(b))
                v.push_back(*rms);
        if (v.empty())
            return 0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }

    // Makes the change and returns the milliseconds until a block satisfying `heard` starts at the
    // monitor; -1 when none within 2 s.
    double Measure(const std::function<void()>& change, const std::function<bool(double)>& heard) {
        const std::uint64_t mark = Monitor.Frames();
        change();
        const std::uint64_t first = (mark + MonitorAnalyser::BlockFrames - 1) / MonitorAnalyser::BlockFrames;
        const auto deadline = Clock::now() + 2s;
        std::uint64_t b = first;
        while (Clock::now() < deadline) {
            while (auto rms = Monitor.BlockRms(b)) {
                if (heard(*rms))
                    return 1000.0 * static_cast<double>(b * MonitorAnalyser::BlockFrames - mark) / Rate;
                ++b;
            }
            Pump(5ms);
        }
        return -1;
    }

    // Double-clicks the row, as a user starts it; our own change, not the end of a file.
    void PlayRow(int row) {
        Form.ShowItem(row);
        Form.Guard([this] { Form.LwDblClick(); });
        LastPlayIndex = Form.PlayIndex();
    }

    // The window moved on to another row by itself: the row ended and the next one joined it. No
    // gap is excused; the join's moment is kept to tell dropouts beside one.
    void NoticeRowChange() {
        if (Form.PlayIndex() != LastPlayIndex) {
            if (LastPlayIndex >= 0) {
                Joins.push_back(Monitor.Frames());
                Note("joined row " + std::to_string(Form.PlayIndex()));
                ++AutoAdvances;
            }
            LastPlayIndex = Form.PlayIndex();
        }
    }

    kelvaton::TForm1& Form;
    MonitorAnalyser& Monitor;
    Watchdog& Dog;
    std::mt19937 Random;
    const std::string Only;
    int LastPlayIndex = -1;
};

} // namespace kelvaton::soak
