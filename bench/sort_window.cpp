// Sorts a 10,000-row playlist by each key of the sort menu through the main window and prints the
// time of each sort (the goal: well under 100 ms per sort).

#include "app/KelvatonApplication.h"
#include "app/Unit1.h"

#include <QAction>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

namespace {

// Fills a real main window with generated rows and triggers its own menu actions, so both the sort
// and the refresh of the view are measured. The rows are made once and loaded afresh before each
// action, and the event queue is drained before and inside the timed span. The dialog object
// answers every question at once, so no run waits for a user.
class QuietDialogs : public kelvaton::IUserDialogs {
public:
    void Information(const QString&) override {}
    kelvaton::Answer Confirm(const QString&) override { return kelvaton::Answer::Yes; }
    void Error(const QString& t) override { std::fprintf(stderr, "error: %s\n", qPrintable(t)); }
    QStringList OpenFiles(const kelvaton::FileDialogSettings&) override { return {}; }
    QString OpenFile(const kelvaton::FileDialogSettings&) override { return {}; }
    QString SaveFile(const kelvaton::FileDialogSettings&) override { return {}; }
    QString ChooseFolder(const QString&) override { return {}; }
};

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so this must come first;
    // a value already set is kept, for a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvaton::KelvatonApplication app(argc, argv);
    const auto folder = std::filesystem::temp_directory_path() / "kelvaton-bench-sort";
    std::filesystem::create_directories(folder);

    // The window gets only the address, so this is declared first and outlives it.
    QuietDialogs dialogs;
    kelvaton::WindowOptions o;
    o.Dialogs = &dialogs;
    o.StateFolder = folder;
    o.CompletionMs = 0;
    o.OutputDevice = "None";
    kelvaton::TForm1 form(std::move(o));
    form.show();

    // The fixed seed gives the same rows in every run, so times can be compared.
    std::mt19937 random(42);
    std::vector<kelvaton::PlaylistEntry> rows;
    for (int i = 1; i <= 10000; ++i) {
        kelvaton::PlaylistEntry e;
        e.Path = "/music/" + std::to_string(random() % 100000) + ".mp3";
        e.Number = e.LoadNumber = kelvaton::NumberText(i);
        e.Artist = "Artist " + std::to_string(random() % 500);
        e.Title = "Title " + std::to_string(random() % 100000);
        e.Album = "Album";
        e.Songs = e.Artist + " - " + e.Title;
        // 125000 ms becomes " 2:15.00": the added 10 keeps the seconds at two digits and the
        // minutes stay below 10, so each text is eight characters long.
        const unsigned ms = random() % 600000;
        e.Time = (ms / 60000 < 10 ? " " : "") + std::to_string(ms / 60000) + ":" +
                 std::to_string(ms / 1000 % 60 + 10) + ".00";
        rows.push_back(e);
    }

    const std::pair<QAction*, const char*> items[] = {{form.PopupEload, "Artist"},
                                                      {form.PopupCim, "Title"},
                                                      {form.PopupSorszam, "Read"},
                                                      {form.PopupIdo, "Time"},
                                                      {form.PopupFileNev, "File name"}};
    double worst = 0;
    for (const auto& [action, name] : items) {
        // Without this, each later sort would start from the order the one before it left.
        form.Playlist().ReplaceAll(rows);
        QCoreApplication::processEvents();
        const auto t0 = std::chrono::steady_clock::now();
        action->trigger();
        QCoreApplication::processEvents(); // the view shows the sorted rows
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, ms);
        std::printf("sort 10000 rows by %-9s: %6.1f ms\n", name, ms);
    }
    std::printf("slowest sort: %.1f ms (goal: well under 100 ms)\n", worst);
    std::filesystem::remove_all(folder);
    return 0;
}
