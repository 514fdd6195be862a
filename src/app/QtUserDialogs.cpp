#include "app/QtUserDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace kelvaton {

QString QtFilterFromPipes(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Masks match any letter case of the extension, as the dialogs always did.
        QString patterns;
        for (QChar c : parts[i + 1]) {
            if (c == ';')
                patterns += ' ';
            else if (c.isLetter())
                patterns += QString("[%1%2]").arg(c.toLower(), c.toUpper());
            else
                patterns += c;
        }
        QString name = parts[i];
        // Qt reads the patterns from the parentheses; a name that already shows them keeps its text.
        int paren = name.indexOf('(');
        if (paren >= 0)
            name = name.left(paren).trimmed();
        out << QString("%1 (%2)").arg(name, patterns);
    }
    return out.join(";;");
}

void QtUserDialogs::Information(const QString& text) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::Yes,
                    Parent);
    box.exec();
}

Answer QtUserDialogs::Confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, Parent);
    box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Dismissed;
    }
}

void QtUserDialogs::Error(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    Parent);
    box.exec();
}

static void Prepare(QFileDialog& dialog, const FileDialogSettings& s) {
    if (!s.Title.isEmpty())
        dialog.setWindowTitle(s.Title);
    dialog.setNameFilter(QtFilterFromPipes(s.Filter));
    dialog.setDefaultSuffix(s.DefaultExtension.section(';', 0, 0));
    dialog.setDirectory(s.InitialFolder);
}

QStringList QtUserDialogs::OpenFiles(const FileDialogSettings& settings) {
    QFileDialog dialog(Parent);
    Prepare(dialog, settings);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setSizeGripEnabled(true);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString QtUserDialogs::OpenFile(const FileDialogSettings& settings) {
    QFileDialog dialog(Parent);
    Prepare(dialog, settings);
    // Like the list dialogs always did: a name that does not exist yet is accepted too.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString QtUserDialogs::SaveFile(const FileDialogSettings& settings) {
    QFileDialog dialog(Parent);
    Prepare(dialog, settings);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString QtUserDialogs::ChooseFolder(const QString& proposedFolder) {
    return QFileDialog::getExistingDirectory(Parent, QString(), proposedFolder);
}

} // namespace kelvaton
