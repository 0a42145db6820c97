#pragma once

#include <QString>

class QWidget;

// The program's modal boxes.
namespace MessageBoxes {

// The executable's file name without its folder, cut before its first ".".
QString applicationTitle();
QString titleForExecutable(const QString &executablePath);

// The error text as shown: "." is added when the last character's code is above that of ".".
QString withFinalDot(const QString &message);

// The error box: stop icon, one OK button, captioned with the application's title.
void showError(QWidget *owner, const QString &message);

// The confirmation box: question icon, Yes and No, caption "Попередження". True only for Yes.
bool confirm(QWidget *owner, const QString &question);

// The box for an error that stops the program before its window is shown.
void showApplicationError(const QString &message);

} // namespace MessageBoxes
