// Loads a 10,000-row playlist file into the main window and saves it again, and prints the times.
// The goal: loading and showing 10,000 rows well under a second.

#include "app/KelvatonApplication.h"
#include "app/Unit1.h"
#include "playlist/PlaylistFile.h"

#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

// Answers "Load list" and "Save list" with fixed files; everything else is unexpected.
class FixedDialogs : public kelvaton::IUserDialogs {
public:
    // Both OpenFile and SaveFile return this when called, so main must set it before each click;
    // one dialogs object thus serves the load and the save with different paths.
    QString File;
    void Information(const QString& t) override { std::fprintf(stderr, "info: %s\n", qPrintable(t)); }
    kelvaton::Answer Confirm(const QString&) override { return kelvaton::Answer::Yes; }
    void Error(const QString& t) override { std::fprintf(stderr, "error: %s\n", qPrintable(t)); }
    QStringList OpenFiles(const kelvaton::FileDialogSettings&) override { return {}; }
    QString OpenFile(const kelvaton::FileDialogSettings&) override { return File; }
    QString SaveFile(const kelvaton::FileDialogSettings&) override { return File; }
    QString ChooseFolder(const QString&) override { return {}; }
};

// The floating-point millisecond period keeps fractions: 1500 microseconds gives 1.5, not 1.
double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    // Must run before the application object is constructed, because Qt picks its platform plugin
    // there. A value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvaton::KelvatonApplication app(argc, argv);
    const int rows = 10000;

    const auto folder = std::filesystem::temp_directory_path() / "kelvaton-bench-playlist";
    std::filesystem::create_directories(folder);
    const auto listFile = folder / "big.lst";
    std::vector<kelvaton::PlaylistEntry> entries;
    for (int i = 1; i <= rows; ++i) {
        kelvaton::PlaylistEntry e;
        // The remainder spreads the rows over 97 artist names, 0 to 96: row 10000 gets Artist 9,
        // since 97 * 103 = 9991.
        e.Path =
            "/home/someone/Music/Artist " + std::to_string(i % 97) + "/Album/" + std::to_string(i) + ".mp3";
        e.Number = e.LoadNumber = kelvaton::NumberText(i);
        e.Artist = "Artist " + std::to_string(i % 97);
        e.Title = "Title number " + std::to_string(i);
        e.Album = "Album";
        e.Songs = e.Artist + " - " + e.Title;
        e.Time = " 3:07.45";
        entries.push_back(e);
    }
    kelvaton::WriteRows(listFile, entries);

    // Declared before the form, which is given its address, so it is destroyed after the form.
    FixedDialogs dialogs;
    dialogs.File = QString::fromStdString(listFile.string());
    kelvaton::WindowOptions o;
    o.Dialogs = &dialogs;
    o.StateFolder = folder;
    o.CompletionMs = 0;
    kelvaton::TForm1 form(std::move(o));
    form.show();
    // Handles the events pending from show() before the clock starts, so that the window's first
    // appearance is not counted as load time.
    QCoreApplication::processEvents();

    auto t0 = std::chrono::steady_clock::now();
    form.btnLoadList->click();
    QCoreApplication::processEvents(); // the view paints the loaded rows
    auto t1 = std::chrono::steady_clock::now();
    // Saving goes to a second file, so big.lst is not the target.
    dialogs.File = QString::fromStdString((folder / "saved.lst").string());
    form.btnSave->click();
    auto t2 = std::chrono::steady_clock::now();

    std::printf("rows loaded: %d\n", form.Playlist().Count());
    std::printf("load and show %d rows: %.1f ms\n", rows, Ms(t1 - t0));
    std::printf("save %d rows: %.1f ms\n", rows, Ms(t2 - t1));
    std::filesystem::remove_all(folder);
    // A row count other than 10000 gives exit code 1, so a partial load cannot pass as a fast one.
    return form.Playlist().Count() == rows ? 0 : 1;
}
