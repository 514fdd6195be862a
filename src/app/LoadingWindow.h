#pragma once
// The look shared by the splash window and the completion window: no border, always on top, black,
// 461 x 80 client pixels centred on the screen, a picture over the whole client area and one
// centred label in bold red Arial, 19 pixels high.

#include <QWidget>

class QLabel;

namespace kelvaton {

class LoadingWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoadingWindow(const QString& text);
    QLabel* Label() const { return Text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* Text;
};

} // namespace kelvaton
