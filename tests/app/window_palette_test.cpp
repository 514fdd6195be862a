// The window's colours under a dark and a light desktop theme: every label's and button's text,
// and the list's, stands at least 4.5:1 against what it is drawn on, measured on a picture of the
// window. With KELVATON_PALETTE_SHOTS naming a folder, the pictures are kept there.

#include "WindowFixture.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

#include <map>

namespace kelvaton::test {
namespace {

double Luminance(QRgb rgb) {
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text drawn in rect of the picture: its background is the rect's commonest
// colour, its ink the pixel farthest from that (the stems of the letters, drawn at full colour).
double TextContrast(const QImage& picture, const QRect& rect) {
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            background = colour;
        }
    double best = 1;
    for (const auto& [colour, n] : counts)
        best = std::max(best, Contrast(colour, background));
    return best;
}

// A desktop's dark theme as Qt hands it to programs: the application palette.
QPalette DarkDesktop() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, QColor(238, 238, 238));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
    p.setColor(QPalette::Text, QColor(238, 238, 238));
    p.setColor(QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::ButtonText, QColor(238, 238, 238));
    p.setColor(QPalette::Highlight, QColor(53, 132, 228));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::ToolTipBase, QColor(20, 20, 20));
    p.setColor(QPalette::ToolTipText, QColor(238, 238, 238));
    return p;
}

class PaletteTest : public WindowTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        Form.reset();
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

TEST_P(PaletteTest, EveryTextStandsOutFromItsBackground) {
    const bool dark = GetParam();
    QApplication::setPalette(dark ? DarkDesktop() : QApplication::style()->standardPalette());
    Open();
    for (int i = 1; i <= 12; ++i)
        Form->Playlist().Append(Row(i, "Artist " + std::to_string(i), "Title"));
    Form->ShowItem(2); // a selected row's text too
    Form->lblKezd->setText("0:12.34");
    Form->lblVeg->setText("1:02.00");
    Form->show();
    const QImage picture = Form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QByteArray folder = qgetenv("KELVATON_PALETTE_SHOTS"); !folder.isEmpty())
        picture.save(QString::fromLocal8Bit(folder) +
                     (dark ? "/window-dark-desktop.png" : "/window-light-desktop.png"));

    int measured = 0;
    for (QWidget* w : Form->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(w))
            text = button->text();
        if (text.isEmpty() || !w->isVisible())
            continue;
        const QRect rect(w->mapTo(Form.get(), QPoint(0, 0)), w->size());
        const QRect inside = rect.adjusted(2, 2, -2, -2).intersected(picture.rect()); // not the frame
        EXPECT_GE(TextContrast(picture, inside), 4.5)
            << w->objectName().toStdString() << " \"" << text.toStdString() << '"';
        ++measured;
    }
    EXPECT_GT(measured, 20) << "the labels and buttons were found";
    // The list's rows: a plain one and the selected one.
    for (int row : {0, 2}) {
        const QRect cell = Form->Lw->visualRect(Form->Lw->model()->index(row, 5));
        const QRect rect(Form->Lw->viewport()->mapTo(Form.get(), cell.topLeft()), cell.size());
        EXPECT_GE(TextContrast(picture, rect.adjusted(0, 1, 0, -1)), 4.5) << "list row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(DesktopTheme, PaletteTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Dark" : "Light";
                         });

} // namespace
} // namespace kelvaton::test
