#pragma once
// The real dialogs: Qt message boxes and file dialogs, parented to the main window.

#include "app/UserDialogs.h"

class QFileDialog;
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
    QString AskText(const QString& question, const QString& proposed) override;

private:
    QWidget* Parent = nullptr;
};

// "Name|*.a;*.b|Other|*.*" -> {"Name (*.[aA] *.[bB])", "Other (*)"}: the filters of Qt's file dialog.
// Each keeps its caption whole; Qt takes the patterns from the last parentheses, which the dialog,
// prepared below, does not show. Letters of a mask match either case; "*.*" matches every name.
QStringList QtFilterFromPipes(const QString& filter);

// Title, filters (captions shown exactly as given), default extension and initial folder.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogSettings& settings);

} // namespace kelvaton
