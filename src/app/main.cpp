// Program start: application title, splash, completion window, main window, event loop.

#include "app/DesktopBus.h"
#include "app/KelvatonApplication.h"
#include "app/QtUserDialogs.h"
#include "app/StatePaths.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"

#include <QtGlobal>

#include <memory>

int main(int argc, char** argv) {
    // The scopes and level bars repaint twenty times a second. Over X, Qt hands each repaint to the
    // server through shared memory and then waits, at the next repaint, for the server to say it
    // has finished with it: a round trip and a wake-up of Qt's X reader thread per frame. Our
    // repaints are a few small rectangles, cheaper to send over the connection than to wait for.
    // A user who sets the variable keeps their own choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    kelvaton::KelvatonApplication app(argc, argv);
    app.setApplicationDisplayName("Kelvaton");
    kelvaton::TForm1::SetApplicationTitle("Kelvaton");

    // Media keys and the desktop's controls reach the player on the session bus, when there is one.
    std::optional<QDBusConnection> bus = kelvaton::SessionBus();
    std::unique_ptr<kelvaton::PlayerName> name;
    if (bus) {
        name = std::make_unique<kelvaton::PlayerName>(*bus);
        if (!name->Owned()) {
            name.reset();
            bus.reset();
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

        kelvaton::TForm1Options options;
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
    const int status = app.exec();
    desktop.reset(); // off the bus before the window goes
    return status;
}
