/*
 * Builds the program's modal boxes on the stack and runs each with exec(), so a caller waits until
 * the box is closed. Error boxes take their caption from the running executable's file name.
 */
#include "widgets/messageboxes.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace MessageBoxes {

QString titleForExecutable(const QString &executablePath)
{
    // "/opt/desk.v2.exe" gives "desk"; a name that begins with "." gives an empty title.
    return QFileInfo(executablePath).fileName().section(QLatin1Char('.'), 0, 0);
}

QString applicationTitle()
{
    return titleForExecutable(QCoreApplication::applicationFilePath());
}

QString withFinalDot(const QString &message)
{
    // The test compares character codes: "." is 46, so "Disk full" gains a dot, while "Stop!" (33)
    // and "Done." stay as they are. The isEmpty() test must come first, since back() needs a
    // character.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void showError(QWidget *owner, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), withFinalDot(message), QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setTextFormat(Qt::PlainText); // a path or a name with "<" is text, not markup
    box.exec();
}

bool confirm(QWidget *owner, const QString &question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Попередження"), question,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setObjectName(QStringLiteral("ConfirmationBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    // Enter answers Yes through the default button; every result other than Yes counts as a
    // refusal.
    return box.exec() == QMessageBox::Yes;
}

void showApplicationError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ApplicationErrorBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace MessageBoxes
