/*
 * Each dialog call returns at once with the front entry of the queue for its type, or a default
 * when that queue is empty, so no test waits for a user. A test fills the queues before triggering
 * the action, then inspects the recorded messages, questions and file dialog settings. Entries are
 * used up in call order.
 */
#pragma once
// Answers the main window's questions from a script and records every message it showed.

#include "app/UserDialogs.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kelvaton::test {

class ScriptedDialogs : public IUserDialogs {
public:
    struct Shown {
        std::string Kind; // "information", "confirm", "error"
        std::string Text;
    };
    std::vector<Shown> Messages;
    std::deque<Answer> Answers;          // for Confirm; Yes when empty
    // One queue serves all three file dialogs, so answers must be queued in the order the dialogs
    // open, whatever their type.
    std::deque<QStringList> FileAnswers; // for OpenFiles / OpenFile / SaveFile; cancel when empty
    std::deque<QString> FolderAnswers;   // for ChooseFolder; cancel when empty
    std::vector<FileDialogSettings> FileDialogs;
    std::function<void()> OnError;   // runs while an error box is "open"
    std::deque<QString> TextAnswers; // for AskText; cancel when empty
    std::vector<std::string> TextQuestions;

    void Information(const QString& text) override {
        Messages.push_back({"information", text.toStdString()});
    }
    Answer Confirm(const QString& text) override {
        Messages.push_back({"confirm", text.toStdString()});
        if (Answers.empty())
            return Answer::Yes;
        Answer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    // The message is recorded before OnError runs, so the callback can already find it in
    // Messages.
    void Error(const QString& text) override {
        Messages.push_back({"error", text.toStdString()});
        if (OnError)
            OnError();
    }
    QStringList OpenFiles(const FileDialogSettings& s) override { return NextFiles(s); }
    // value(0) gives a null string for an empty list, so a queued empty list also reads as cancel.
    // From {"a", "b"} only "a" is returned, and "b" is dropped with the entry.
    QString OpenFile(const FileDialogSettings& s) override { return NextFiles(s).value(0); }
    QString SaveFile(const FileDialogSettings& s) override { return NextFiles(s).value(0); }
    QString ChooseFolder(const QString&) override {
        if (FolderAnswers.empty())
            return {};
        QString f = FolderAnswers.front();
        FolderAnswers.pop_front();
        return f;
    }

    // Questions go to TextQuestions and not to Messages, so TextsOf never finds them.
    QString AskText(const QString& question, const QString&) override {
        TextQuestions.push_back(question.toStdString());
        if (TextAnswers.empty())
            return {};
        QString t = TextAnswers.front();
        TextAnswers.pop_front();
        return t;
    }

    std::vector<std::string> TextsOf(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& m : Messages)
            if (m.Kind == kind)
                out.push_back(m.Text);
        return out;
    }

private:
    QStringList NextFiles(const FileDialogSettings& s) {
        // Recorded before the queue is checked, so cancelled dialogs are listed too.
        FileDialogs.push_back(s);
        if (FileAnswers.empty())
            return {};
        QStringList f = FileAnswers.front();
        FileAnswers.pop_front();
        return f;
    }
};

} // namespace kelvaton::test
