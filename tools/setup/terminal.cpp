#include "terminal.h"

#include "librarysetup.h"

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iterator>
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

// While echo is off: the terminal's settings to put back, also when a signal ends the
// program (Ctrl+C at the prompt must not leave the terminal blind).
int hiddenFd = -1;
termios savedSettings{};
const int RestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof RestoringSignals / sizeof *RestoringSignals];

extern "C" void restoreAndRaise(int signal)
{
    if (hiddenFd >= 0)
        tcsetattr(hiddenFd, TCSAFLUSH, &savedSettings);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void hideInput(int fd)
{
    if (tcgetattr(fd, &savedSettings) != 0)
        return;
    hiddenFd = fd;
    struct sigaction action{};
    action.sa_handler = restoreAndRaise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(RestoringSignals); ++i)
        sigaction(RestoringSignals[i], &action, &previousActions[i]);
    termios hidden = savedSettings;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &hidden);
}

void showInput()
{
    if (hiddenFd < 0)
        return;
    tcsetattr(hiddenFd, TCSAFLUSH, &savedSettings);
    hiddenFd = -1;
    for (std::size_t i = 0; i < std::size(RestoringSignals); ++i)
        sigaction(RestoringSignals[i], &previousActions[i], nullptr);
}

} // namespace

QByteArray askHidden(const QString &prompt)
{
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        throw LibrarySetup::SetupError(QStringLiteral(
            "Немає термінала, щоб запитати пароль; нічого не змінено. "
            "Передайте пароль першим рядком стандартного входу з параметром --password-stdin."));
    // Echo goes off before the prompt shows, so nothing typed after it can be echoed.
    hideInput(fileno(tty));
    std::fputs(prompt.toLocal8Bit().constData(), tty);
    std::fflush(tty);
    const std::string line = readLine(tty);
    showInput();
    std::fputs("\n", tty);
    std::fclose(tty);
    return chopLineEnd(line);
}

QByteArray readLineFromStdin()
{
    return chopLineEnd(readLine(stdin));
}

} // namespace Terminal
