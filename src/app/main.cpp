// Program start: application title, splash, completion window, main window, event loop.

#include "app/DesktopBus.h"
#include "app/KelvatonApplication.h"
#include "app/LocalPaths.h"
#include "app/OutsideFiles.h"
#include "app/QtUserDialogs.h"
#include "app/StatePaths.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "platform/SoundClientSettings.h"

#include <QDir>
#include <QtGlobal>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    // The scopes and level bars repaint twenty times a second. Over X, Qt hands each repaint to the
    // server through shared memory and then waits, at the next repaint, for the server to say it
    // has finished with it: a round trip and a wake-up of Qt's X reader thread per frame. Our
    // repaints are a few small rectangles, cheaper to send over the connection than to wait for.
    // A user who sets the variable keeps their own choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Likewise the sound server: our blocks go over the connection, not through shared memory that
    // the server must give back block by block. Before any thread starts: it sets a variable.
    kelvaton::PreferCopyingSoundTransport();
    kelvaton::KelvatonApplication app(argc, argv);
    app.setApplicationDisplayName("Kelvaton");
    kelvaton::TForm1::SetApplicationTitle("Kelvaton");

    // Files and folders to open: local ones only.
    const kelvaton::LocalPaths opened = kelvaton::LocalPathsOf(app.arguments().mid(1), QDir::currentPath());
    for (const QString& refused : opened.Refused)
        std::fprintf(stderr, "kelvaton: not a local file or folder: %s\n", qPrintable(refused));

    // One program at a time: a later start hands its files to the first and ends.
    std::optional<QDBusConnection> bus = kelvaton::SessionBus();
    std::unique_ptr<kelvaton::PlayerName> name;
    if (bus) {
        QStringList paths;
        for (const std::string& p : opened.Paths)
            paths.push_back(QString::fromStdString(p));
        // The name's owner may end while we hand over; then the name is ours to take. A few rounds:
        // copies that keep ending as we reach them are no player to hand over to.
        for (int round = 0; bus; ++round) {
            name = std::make_unique<kelvaton::PlayerName>(*bus);
            if (name->Owned())
                break;
            const kelvaton::HandOverResult handed = kelvaton::HandOver(*bus, paths);
            if (handed == kelvaton::HandOverResult::Handed)
                return 0;
            if (handed == kelvaton::HandOverResult::NoAnswer || round == 2) {
                // Whoever holds the name did not answer: run on our own, off the bus.
                name.reset();
                bus.reset();
            }
        }
    }

    kelvaton::QtUserDialogs dialogs;
    std::unique_ptr<kelvaton::TForm1> form;
    {
        // The splash goes away when this block ends, also when a step inside it fails.
        auto splash = std::make_unique<kelvaton::TForm2>();
        splash->show();
        splash->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

        kelvaton::WindowOptions options;
        options.Dialogs = &dialogs;
        options.StateFolder = kelvaton::StateFolder();
        options.DataFolder = kelvaton::DataFolder();
        options.CompletionForm = std::make_unique<kelvaton::TForm3>();
        form = std::make_unique<kelvaton::TForm1>(std::move(options));
        dialogs.SetParent(form.get());
    }
    app.SetErrorBox(&dialogs);
    std::unique_ptr<kelvaton::DesktopBus> desktop;
    if (bus)
        desktop = std::make_unique<kelvaton::DesktopBus>(*form, *bus);
    form->show();
    if (!opened.Paths.empty())
        form->Guard([&] { kelvaton::OpenOutsideFiles(*form, opened.Paths); });
    const int status = app.exec();
    desktop.reset(); // off the bus before the window goes
    return status;
}
