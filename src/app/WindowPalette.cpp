/*
 * Builds one fixed set of colours for the whole interface and hands it to Qt. LightPalette starts
 * from a palette derived from two colours, overrides roles for the active and inactive groups
 * alike, then greys the disabled one; UseLightPalette builds it once and gives the same object to
 * the application and to the tooltips.
 */
#include "app/WindowPalette.h"

#include <QApplication>
#include <QToolTip>

namespace kelvaton {

QPalette LightPalette() {
    const QColor silver(192, 192, 192); // the window's face
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor button(224, 224, 224);
    // Qt derives a full palette from the button and window colours, so a role that is not set
    // below, as with several in the disabled group, still has a light value.
    QPalette p(button, silver);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, silver);
        p.setColor(group, QPalette::WindowText, black);
        p.setColor(group, QPalette::Base, white);
        p.setColor(group, QPalette::AlternateBase, QColor(240, 240, 240));
        p.setColor(group, QPalette::Text, black);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, black);
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::Light, white);
        p.setColor(group, QPalette::Midlight, QColor(232, 232, 232));
        p.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        p.setColor(group, QPalette::Dark, QColor(128, 128, 128));
        p.setColor(group, QPalette::Shadow, QColor(64, 64, 64));
        // Dark enough for white text on it, light enough for the black playing mark to show.
        p.setColor(group, QPalette::Highlight, QColor(0, 84, 166));
        p.setColor(group, QPalette::HighlightedText, white);
        p.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
        p.setColor(group, QPalette::ToolTipText, black);
        p.setColor(group, QPalette::PlaceholderText, QColor(96, 96, 96));
        p.setColor(group, QPalette::Link, QColor(0, 0, 192));
        p.setColor(group, QPalette::LinkVisited, QColor(96, 0, 128));
    }
    // Disabled texts are greyed as usual; they need not be read.
    p.setColor(QPalette::Disabled, QPalette::Window, silver);
    // A disabled field loses its white base and moves closer to the silver face.
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(232, 232, 232));
    p.setColor(QPalette::Disabled, QPalette::Button, button);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(112, 112, 112));
    return p;
}

void UseLightPalette() {
    const QPalette light = LightPalette();
    QApplication::setPalette(light);
    // Tooltips keep a palette of their own, so setting the application's is not enough to colour
    // them.
    QToolTip::setPalette(light);
}

} // namespace kelvaton
