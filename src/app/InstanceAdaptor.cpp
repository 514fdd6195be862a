#include "app/InstanceAdaptor.h"

#include "app/BusCalls.h"
#include "app/LocalPaths.h"
#include "app/OutsideFiles.h"
#include "app/Unit1.h"

namespace kelvaton {

InstanceAdaptor::InstanceAdaptor(QObject* object, TForm1& form) : QDBusAbstractAdaptor(object), Form(form) {}

void InstanceAdaptor::Open(const QStringList& paths) {
    // The sender made its paths absolute; relative ones would be read against our own folder.
    std::vector<std::string> local = LocalPathsOf(paths, QString()).Paths;
    RunLater(this, Form, [this, local = std::move(local)] {
        RaiseWindow(Form);
        OpenOutsideFiles(Form, local);
    });
}

} // namespace kelvaton
