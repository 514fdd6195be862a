#pragma once
// TForm3, the completion window shown for a moment at the end of the main window's start-up.

#include "app/LoadingWindow.h"

namespace kelvaton {

class TForm3 : public LoadingWindow {
    Q_OBJECT
public:
    TForm3() : LoadingWindow("Completed !") { setObjectName("Form3"); }
};

} // namespace kelvaton
