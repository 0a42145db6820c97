#include "terminal.h"

#include "datasource/secret.h"
#include "librarysetup.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace Terminal {

namespace {

// Appends without letting the array grow by itself: its reallocation would leave the
// bytes read so far behind in the freed memory.
void appendKeepingNoCopy(QByteArray &line, char c)
{
    if (line.size() == line.capacity()) {
        QByteArray larger;
        larger.reserve(2 * line.capacity() + 64);
        larger.append(line);
        Wipe::overwrite(line);
        line.swap(larger);
    }
    line.append(c);
}

// One line, without its line end, read a byte at a time past the C library's buffering,
// which would keep a copy of the password in its buffer and read beyond the line.
QByteArray readLine(int fd)
{
    QByteArray line;
    line.reserve(128);
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        appendKeepingNoCopy(line, c);
    }
    while (line.endsWith('\r'))
        line.chop(1);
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
        throw DbError(QStringLiteral(
            "Немає термінала, щоб запитати пароль; нічого не змінено. "
            "Передайте пароль першим рядком стандартного входу з параметром --password-stdin."));
    // Echo goes off before the prompt shows, so nothing typed after it can be echoed.
    hideInput(fileno(tty));
    std::fputs(prompt.toLocal8Bit().constData(), tty);
    std::fflush(tty);
    QByteArray line = readLine(fileno(tty));
    showInput();
    std::fputs("\n", tty);
    std::fclose(tty);
    return line;
}

QByteArray readLineFromStdin()
{
    return readLine(STDIN_FILENO);
}

} // namespace Terminal
