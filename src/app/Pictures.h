#pragma once
// Button pictures and animation icons by name, from the program's resources: "PlayBe", "PlayKi", …
// and "Rot1" … "Rot8". Each is decoded once, at the first use of any of them; later loads share it.
// Main thread only.

#include <QIcon>
#include <QString>

namespace kelvaton {

// A button picture by name ("PlayBe"); a null icon for an unknown name.
QIcon LoadPicture(const QString& name);
// An animation icon by name ("Rot3").
QIcon LoadIcon(const QString& name);
// The name of the picture a button shows now (kept as the icon's name by the loaders above).
QString PictureName(const QIcon& icon);

} // namespace kelvaton
