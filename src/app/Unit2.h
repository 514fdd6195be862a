#pragma once
// TForm2, the splash window shown while the main window is being created.

#include "app/LoadingWindow.h"

namespace kelvaton {

class TForm2 : public LoadingWindow {
    Q_OBJECT
public:
    TForm2() : LoadingWindow("Kelvaton loading....  Plase wait....") { setObjectName("Form2"); }
};

} // namespace kelvaton
