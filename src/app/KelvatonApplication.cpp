#include "app/KelvatonApplication.h"

#include "app/Pictures.h"

#include <QStyleFactory>
#include <cstdio>

// The pictures are compiled into the app library; a static library must register them by hand.
static void InitPictures() {
    Q_INIT_RESOURCE(kelvaton);
}

namespace kelvaton {

KelvatonApplication::KelvatonApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InitPictures();
    setApplicationName("kelvaton");
    setStyle(QStyleFactory::create("Fusion"));
    setWindowIcon(LoadIcon("kelvaton"));
}

bool KelvatonApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (Dialogs)
            Dialogs->Error(QString::fromUtf8(e.what()));
        else
            std::fprintf(stderr, "kelvaton: %s\n", e.what());
    }
    return false;
}

} // namespace kelvaton
