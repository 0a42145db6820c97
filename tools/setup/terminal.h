#pragma once

#include <QByteArray>
#include <QString>

namespace Terminal {

// Asks on the controlling terminal with echo off. Throws LibrarySetup::SetupError when
// there is no terminal to ask.
QByteArray askHidden(const QString &prompt);

// One line from standard input, without its line end.
QByteArray readLineFromStdin();

} // namespace Terminal
