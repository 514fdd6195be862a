#include "app/QtUserDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace kelvaton {

namespace {

// One mask of a filter as a pattern of Qt's dialog: letters match either case, as masks always
// did, and "*.*" is every name, also one without a dot.
QString QtPattern(const QString& mask) {
    if (mask == "*.*")
        return "*";
    QString pattern;
    for (QChar c : mask)
        pattern += c.isLetter() ? QString("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
    return pattern;
}

} // namespace

QStringList QtFilterFromPipes(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& mask : parts[i + 1].split(';', Qt::SkipEmptyParts))
            patterns << QtPattern(mask);
        out << QString("%1 (%2)").arg(parts[i], patterns.join(' '));
    }
    return out;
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

void PrepareFileDialog(QFileDialog& dialog, const FileDialogSettings& s) {
    if (!s.Title.isEmpty())
        dialog.setWindowTitle(s.Title);
    // Qt's own dialog, not the desktop's: only it shows each caption exactly as given (the patterns
    // hidden) and matches the masks in any letter case.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(QtFilterFromPipes(s.Filter));
    dialog.setDefaultSuffix(s.DefaultExtension.section(';', 0, 0));
    dialog.setDirectory(s.InitialFolder);
    // The extension added to a name typed without one follows the chosen filter: "mix" saved under
    // "M3U playlist" becomes mix.m3u8. The first filter and "*.*" keep the default extension.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, parts = s.Filter.split('|'),
                      fallback = s.DefaultExtension.section(';', 0, 0)](const QString& chosen) {
                         // The filter's caption as shown (details hidden), or the whole filter.
                         QString mask;
                         for (qsizetype i = 2; i + 1 < parts.size(); i += 2)
                             if (chosen == parts[i] || chosen.startsWith(parts[i] + " ("))
                                 mask = parts[i + 1].section(';', 0, 0);
                         const bool oneExtension = mask.startsWith("*.") && mask != "*.*";
                         dialog.setDefaultSuffix(oneExtension ? mask.mid(2) : fallback);
                     });
}

QStringList QtUserDialogs::OpenFiles(const FileDialogSettings& settings) {
    QFileDialog dialog(Parent);
    PrepareFileDialog(dialog, settings);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setSizeGripEnabled(true);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString QtUserDialogs::OpenFile(const FileDialogSettings& settings) {
    QFileDialog dialog(Parent);
    PrepareFileDialog(dialog, settings);
    // Like the list dialogs always did: a name that does not exist yet is accepted too.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString QtUserDialogs::SaveFile(const FileDialogSettings& settings) {
    QFileDialog dialog(Parent);
    PrepareFileDialog(dialog, settings);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString QtUserDialogs::ChooseFolder(const QString& proposedFolder) {
    return QFileDialog::getExistingDirectory(Parent, QString(), proposedFolder);
}

QString QtUserDialogs::AskText(const QString& question, const QString& proposed) {
    bool ok = false;
    const QString text = QInputDialog::getText(Parent, QApplication::applicationDisplayName(), question,
                                               QLineEdit::Normal, proposed, &ok);
    return ok ? text : QString();
}

} // namespace kelvaton
