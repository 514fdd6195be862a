#include "app/PlaylistDrop.h"

#include "app/LocalPaths.h"
#include "app/OutsideFiles.h"
#include "app/Unit1.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTableView>
#include <QUrl>

namespace kelvaton {
namespace {

// The local paths a drag carries; empty when it carries anything else as well.
std::vector<std::string> DraggedPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        const std::optional<std::string> path = LocalPathOfUri(url.toString(QUrl::FullyEncoded));
        if (!path)
            return {};
        paths.push_back(*path);
    }
    return paths;
}

} // namespace

PlaylistDrop::PlaylistDrop(TForm1& form) : QObject(&form), Form(form) {
    Form.Lw->setAcceptDrops(true);
    Form.Lw->viewport()->setAcceptDrops(true);
    Form.Lw->viewport()->installEventFilter(this);
}

bool PlaylistDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (DraggedPaths(drag->mimeData()).empty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true; // the view itself takes no drops
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<std::string> paths = DraggedPaths(drop->mimeData());
        if (paths.empty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // After the drop has ended, so the file manager is not kept waiting by a busy box or a long
        // folder.
        QMetaObject::invokeMethod(
            this, [this, paths = std::move(paths)] { Form.Guard([&] { AddOutsideFiles(Form, paths); }); },
            Qt::QueuedConnection);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace kelvaton
