#include "app/Pictures.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>

namespace kelvaton {
namespace {

// Remembers the resource name so the window (and its tests) can tell which picture a button shows.
class NamedIconEngine : public QIconEngine {
public:
    NamedIconEngine(QString name, QPixmap pixmap) : Name(std::move(name)), Pixmap(std::move(pixmap)) {}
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

// Our pictures are PNGs, which Qt decodes itself. Named so, and with the guessing off, the reader
// goes straight to that decoder: left to guess, it would first load every image format plugin on
// the system (JPEG, GIF, ICO … with their libraries) only to ask each whether it reads PNG.
QPixmap ReadPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// Every picture of the program, decoded once, when the first one is asked for (the window's
// buttons, at start): the icon turns at every progress step and would otherwise decode a PNG each
// time. A child of the application object, so the pixmaps go while the application still exists.
// Main thread only.
class PictureCache : public QObject {
public:
    static PictureCache& Instance() {
        static QPointer<PictureCache> cache;
        if (!cache)
            cache = new PictureCache(QCoreApplication::instance());
        return *cache;
    }
    QIcon Find(const QString& folder, const QString& name) const {
        return Icons.value(folder + QLatin1Char('/') + name);
    }

private:
    explicit PictureCache(QObject* parent) : QObject(parent) {
        for (const char* folder : {"pictures", "icons"}) {
            QDirIterator files(QStringLiteral(":/%1").arg(QLatin1String(folder)), {QStringLiteral("*.png")});
            while (files.hasNext()) {
                const QFileInfo file(files.next());
                const QString name = file.completeBaseName();
                Icons.insert(
                    QLatin1String(folder) + QLatin1Char('/') + name,
                    QIcon(new NamedIconEngine(name, ReadPng(file.filePath())))); // QIcon owns the engine
            }
        }
    }
    QHash<QString, QIcon> Icons; // "pictures/PlayBe", "icons/Rot3", …
};

} // namespace

QIcon LoadPicture(const QString& name) {
    return PictureCache::Instance().Find(QStringLiteral("pictures"), name);
}

QIcon LoadIcon(const QString& name) {
    return PictureCache::Instance().Find(QStringLiteral("icons"), name);
}

QString PictureName(const QIcon& icon) {
    return icon.name();
}

} // namespace kelvaton
