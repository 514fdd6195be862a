/*
 * Answers the desktop's requests to show or quit the player by handing them to the window through
 * RunLater, as MprisPlayer does with its actions.
 */
#include "app/MprisRoot.h"

#include "app/BusCalls.h"
#include "app/Unit1.h"

namespace kelvaton {

MprisRoot::MprisRoot(QObject* object, TForm1& form) : QDBusAbstractAdaptor(object), Form(form) {}

QStringList MprisRoot::SupportedMimeTypes() const {
    return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/x-wav"), QStringLiteral("audio/wav")};
}

void MprisRoot::Raise() {
    RunLater(this, Form, [this] { RaiseWindow(Form); });
}

void MprisRoot::Quit() {
    RunLater(this, Form, [this] { Form.btnQuitClick(); });
}

} // namespace kelvaton
