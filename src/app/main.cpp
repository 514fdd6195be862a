// Program start: application title, splash, completion window, main window, event loop.

#include "app/KelvatonApplication.h"
#include "app/QtUserDialogs.h"
#include "app/StatePaths.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"

#include <memory>

int main(int argc, char** argv) {
    kelvaton::KelvatonApplication app(argc, argv);
    app.setApplicationDisplayName("Kelvaton");
    kelvaton::TForm1::SetApplicationTitle("Kelvaton");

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
        options.CompletionForm = std::make_unique<kelvaton::TForm3>();
        form = std::make_unique<kelvaton::TForm1>(std::move(options));
        dialogs.SetParent(form.get());
    }
    app.SetErrorBox(&dialogs);
    form->show();
    return app.exec();
}
