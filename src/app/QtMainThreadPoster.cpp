/*
 * Queues fn even when called on the main thread, so Post returns first.
 */
#include "app/QtMainThreadPoster.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvaton {

void QtMainThreadPoster::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace kelvaton
