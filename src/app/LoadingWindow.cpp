/*
 * Paints a small borderless window with one line of text, without image files. The constructor
 * sets size, colours, label and screen position once; paintEvent draws the backdrop, and the
 * label, as a child widget, appears above it.
 */
#include "app/LoadingWindow.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace kelvaton {

LoadingWindow::LoadingWindow(const QString& text)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen) {
    setFixedSize(461, 80);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    Text = new QLabel(text, this);
    Text->setObjectName("Label1");
    Text->setGeometry(70, 26, 323, 24);
    Text->setAlignment(Qt::AlignCenter);
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(19);
    Text->setFont(font);
    QPalette labelPal = Text->palette();
    labelPal.setColor(QPalette::WindowText, Qt::red);
    Text->setPalette(labelPal);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Both centres are relative to their own rectangles, so their difference is the top left
        // corner that centres the window in the area left free by panels.
        move(area.center() - rect().center());
    }
}

void LoadingWindow::paintEvent(QPaintEvent*) {
    // The picture behind the label: a dark gradient with a row of level bars.
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(30, 30, 30));
    g.setColorAt(1, Qt::black);
    p.fillRect(rect(), g);
    // Twelve bars 37 pixels apart: the last starts at 12 + 11 * 37 = 419 and ends at 429, inside
    // the 461 pixel width.
    static const int heights[] = {20, 34, 46, 28, 40, 16, 30, 52, 24, 38, 18, 44};
    int x = 12;
    for (int h : heights) {
        p.fillRect(x, height() - 8 - h, 10, h, QColor(0, 90, 40));
        x += 37;
    }
}

} // namespace kelvaton
