#pragma once
// A main window on a scripted person and a temporary program folder.

#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "app/Unit1.h"
#include "app/Unit3.h"

#include <gtest/gtest.h>
#include <memory>

namespace kelvaton::test {

class WindowTest : public ::testing::Test {
protected:
    ScriptedDialogs Dialogs;
    TempDir Folder;
    std::unique_ptr<TForm1> Form;

    TForm1& Open() {
        WindowOptions o;
        o.Dialogs = &Dialogs;
        o.StateFolder = Folder.path();
        o.CacheFolder = Folder.path() / "cache";
        o.CompletionMs = 0;
        Form = std::make_unique<TForm1>(std::move(o));
        return *Form;
    }
    // Closes the window the way the close box does; true when it closed.
    bool CloseWindow() {
        Form->show();
        return Form->close();
    }

    static PlaylistEntry Row(int n, const std::string& artist = "Artist",
                             const std::string& title = "Title") {
        PlaylistEntry e;
        e.Path = "/music/" + std::to_string(n) + ".mp3";
        e.Number = NumberText(n);
        e.Artist = artist;
        e.Title = title;
        e.Album = "Ismeretlen";
        e.Songs = artist + " - " + title;
        e.Time = TimePlaceholder;
        e.LoadNumber = NumberText(n);
        return e;
    }
};

} // namespace kelvaton::test

#include <QCoreApplication>
#include <chrono>
#include <functional>

namespace kelvaton::test {

// Lets the event loop run until cond holds or the time is up; true when it holds.
inline bool WaitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace kelvaton::test
