#include "app/Pictures.h"

#include <QFile>
#include <QIconEngine>
#include <QPixmap>

namespace kelvaton {
namespace {

// Remembers the resource name so the window (and its tests) can tell which picture a button shows.
class NamedIconEngine : public QIconEngine {
public:
    NamedIconEngine(QString name, QString file) : Name(std::move(name)), Pixmap(file) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        QIcon(Pixmap).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return QIcon(Pixmap).pixmap(size, mode, state);
    }
    QIconEngine* clone() const override { return new NamedIconEngine(*this); }
    QString iconName() override { return Name; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {Pixmap.size()}; }

private:
    QString Name;
    QPixmap Pixmap;
};

QIcon Load(const QString& folder, const QString& name) {
    const QString file = QString(":/%1/%2.png").arg(folder, name);
    if (!QFile::exists(file))
        return QIcon();
    return QIcon(new NamedIconEngine(name, file)); // QIcon owns the engine
}

} // namespace

QIcon LoadPicture(const QString& name) {
    return Load("pictures", name);
}

QIcon LoadIcon(const QString& name) {
    return Load("icons", name);
}

QString PictureName(const QIcon& icon) {
    return icon.name();
}

} // namespace kelvaton
