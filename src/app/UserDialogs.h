#pragma once
// Everything the main window asks of a person goes through this interface: message boxes and the
// file and folder dialogs. The program uses QtUserDialogs; tests answer with a scripted double.
// All calls are made on the main thread and block until the person answers.

#include <QString>
#include <QStringList>

namespace kelvaton {

enum class Answer { Yes, No, Dismissed };

struct FileDialogSettings {
    QString Title;            // empty: the system's default title
    QString Filter;           // "Name|*.a;*.b|Other|*.*"
    QString DefaultExtension; // without the dot; "Mp3;Wav" offers several
    QString InitialFolder;
};

class IUserDialogs {
public:
    virtual ~IUserDialogs() = default;
    // Information box with a single Yes button.
    virtual void Information(const QString& text) = 0;
    // Confirmation box with Yes and No.
    virtual Answer Confirm(const QString& text) = 0;
    // The application's error box: shows what went wrong; the program goes on.
    virtual void Error(const QString& text) = 0;
    // Multi-selection open dialog; empty when cancelled.
    virtual QStringList OpenFiles(const FileDialogSettings& settings) = 0;
    // Single-file open dialog; empty when cancelled.
    virtual QString OpenFile(const FileDialogSettings& settings) = 0;
    // Save dialog; empty when cancelled. It neither asks before replacing a file nor insists it exists.
    virtual QString SaveFile(const FileDialogSettings& settings) = 0;
    // Folder dialog; empty when cancelled.
    virtual QString ChooseFolder(const QString& proposedFolder) = 0;
    // One line of text, the proposed text filled in; empty when cancelled. Only the name of a new
    // equalizer preset is asked so; a double without answers cancels.
    virtual QString AskText(const QString& question, const QString& proposed) {
        (void)question;
        (void)proposed;
        return {};
    }
};

} // namespace kelvaton
