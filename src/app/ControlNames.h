#pragma once
// The names, descriptions and tooltips of the window's controls: what a screen reader says of each
// and what the pointer's tooltip shows. The picture buttons, the sliders, the level bars and the
// scopes carry no text of their own, so without these they would all read as "button" or nothing.
// Main thread only.

namespace kelvaton {

class TForm1;

// Names every control of the window and describes the sliders' present settings.
void NameControls(TForm1& form);
// The equalizer bands' and the master's descriptions after their sliders moved (their gains).
void DescribeGains(TForm1& form);

} // namespace kelvaton
