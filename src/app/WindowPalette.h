#pragma once
// The program's own light palette, used everywhere (the window, its menus, tooltips and boxes)
// whatever the desktop's theme: the window's silver face and its small black labels were drawn
// for a light look, and a dark desktop palette mixed into it left light grey text on light grey.
// Every text colour stands at least 4.5:1 against the background it is drawn on.
// Main thread only.

#include <QPalette>

namespace kelvaton {

QPalette LightPalette();
// Makes LightPalette() the application's palette and the tooltips'.
void UseLightPalette();

} // namespace kelvaton
