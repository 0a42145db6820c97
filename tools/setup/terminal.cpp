#include "terminal.h"

#include "librarysetup.h"

#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace Terminal {

namespace {
QByteArray chopLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return QByteArray::fromStdString(line);
}

std::string readLine(FILE *in)
{
    std::string line;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in))
        line.push_back(static_cast<char>(c));
    return line;
}
} // namespace

QByteArray askHidden(const QString &prompt)
{
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        throw LibrarySetup::SetupError(QStringLiteral(
            "Немає термінала, щоб запитати пароль; передайте його через стандартний вхід з --password-stdin."));
    std::fputs(prompt.toLocal8Bit().constData(), tty);
    std::fflush(tty);

    termios saved{};
    const bool canHide = tcgetattr(fileno(tty), &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &hidden);
    }
    const std::string line = readLine(tty);
    if (canHide)
        tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    std::fputs("\n", tty);
    std::fclose(tty);
    return chopLineEnd(line);
}

QByteArray readLineFromStdin()
{
    return chopLineEnd(readLine(stdin));
}

} // namespace Terminal
