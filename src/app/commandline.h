#pragma once

#include <QString>
#include <QStringList>

// What the command line of biblioteka asks for. The program takes no arguments of its own
// beyond help and version; Qt's standard options (-platform, -style, -display, ...) pass
// through to QApplication. Parsed before any application object exists, so that help,
// version and a wrong option answer also where no window can be shown.
namespace CommandLine {

enum class Action { Run, Help, Version, Error };

struct Request
{
    Action action = Action::Run;
    QString error; // for Error: what was wrong, in a sentence
};

// arguments: the command line without the program's own name.
Request parse(const QStringList &arguments);

QString helpText();
QString versionText();
// The line printed after an error, pointing to the help.
QString errorText(const QString &error);

} // namespace CommandLine
