#pragma once

#include <QByteArray>
#include <QString>

namespace Terminal {

// The answers are passwords: the line is read without copies left behind, and the caller
// overwrites it (Wipe::overwrite) once used.

// Asks on the controlling terminal with echo off. Throws DbError when
// there is no terminal to ask.
QByteArray askHidden(const QString &prompt);

// One line from standard input, without its line end; nothing after the line is read.
QByteArray readLineFromStdin();

} // namespace Terminal
