#pragma once
// The real dialogs: Qt message boxes and file dialogs, parented to the main window.

#include "app/UserDialogs.h"

class QWidget;

namespace kelvaton {

class QtUserDialogs : public IUserDialogs {
public:
    void SetParent(QWidget* parent) { Parent = parent; }

    void Information(const QString& text) override;
    Answer Confirm(const QString& text) override;
    void Error(const QString& text) override;
    QStringList OpenFiles(const FileDialogSettings& settings) override;
    QString OpenFile(const FileDialogSettings& settings) override;
    QString SaveFile(const FileDialogSettings& settings) override;
    QString ChooseFolder(const QString& proposedFolder) override;

private:
    QWidget* Parent = nullptr;
};

// "Name|*.a;*.b|Other|*.*" -> "Name (*.a *.b);;Other (*.*)", the form Qt's dialogs take.
QString QtFilterFromPipes(const QString& filter);

} // namespace kelvaton
