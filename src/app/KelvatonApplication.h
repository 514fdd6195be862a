#pragma once
// The application object. Its notify() is the last place an exception can be stopped before it
// would pass through Qt's event loop: it is shown in the error box and the program goes on.
// Handlers of the main window catch their own errors (TForm1::Guard); this catches the rest.

#include "app/UserDialogs.h"

#include <QApplication>

namespace kelvaton {

class KelvatonApplication : public QApplication {
    Q_OBJECT
public:
    KelvatonApplication(int& argc, char** argv);
    void SetErrorBox(IUserDialogs* dialogs) { Dialogs = dialogs; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    IUserDialogs* Dialogs = nullptr;
};

} // namespace kelvaton
