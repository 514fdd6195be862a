#include "app/InstanceAdaptor.h"

#include "app/BusCalls.h"
#include "app/LocalPaths.h"
#include "app/OutsideFiles.h"
#include "app/PlaylistTableModel.h"
#include "app/Unit1.h"

#include <QTableView>

namespace kelvaton {

InstanceAdaptor::InstanceAdaptor(QObject* object, TForm1& form) : QDBusAbstractAdaptor(object), Form(form) {
    if (auto* model = qobject_cast<PlaylistTableModel*>(Form.Lw->model()))
        connect(model, &PlaylistTableModel::busyChanged, this, [this] {
            // Queued: the gauge moves inside the operations themselves.
            if (!Waiting.empty() && !Form.Playlist().Busy())
                RunLater(this, Form, [this] { OpenWaiting(); });
        });
}

void InstanceAdaptor::Open(const QStringList& paths) {
    // The sender made its paths absolute; relative ones would be read against our own folder.
    std::vector<std::string> local = LocalPathsOf(paths, QString()).Paths;
    if (!local.empty())
        Waiting.push_back(std::move(local));
    RunLater(this, Form, [this] {
        RaiseWindow(Form);
        OpenWaiting();
    });
}

void InstanceAdaptor::OpenWaiting() {
    if (Waiting.empty() || Form.Playlist().Busy())
        return;
    const std::vector<std::string> paths = std::move(Waiting.front());
    Waiting.pop_front();
    OpenOutsideFiles(Form, paths);
}

} // namespace kelvaton
