/*
 * Answers what needs no window first, then builds the application and hands over to the event
 * loop. The arguments become a list, and the list becomes an exit status or leave to go on. Only
 * then come the environment, the application object, its translations and its icon, in that order,
 * before the window is made.
 */
#include "app/commandline.h"
#include "app/desktopsession.h"
#include "app/program.h"
#include "datasource/translations.h"

#include <QApplication>
#include <QTextStream>

#include <optional>

namespace {

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Help, version and a wrong option answer before any window is tried; -1 goes on.
int answerWithoutWindow(const QStringList &arguments)
{
    const CommandLine::Request request = CommandLine::parse(arguments);
    switch (request.action) {
    case CommandLine::Action::Help:
        QTextStream(stdout) << CommandLine::helpText();
        return 0;
    case CommandLine::Action::Version:
        QTextStream(stdout) << CommandLine::versionText();
        return 0;
    case CommandLine::Action::Error:
        QTextStream(stderr) << CommandLine::errorText(request.error);
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    if (const QString reason = DesktopSession::missingDisplayReason(arguments); !reason.isEmpty()) {
        QTextStream(stderr) << QStringLiteral("biblioteka: %1.\n").arg(reason);
        return 1;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Statuses 0, 1 and 2 end the program here: a wrong option gives 2, a missing display 1.
    if (const int status = answerWithoutWindow(argumentsOf(argc, argv)); status >= 0)
        return status;
    DesktopSession::prepareEnvironment();
    // Held in an optional so that reset() can end it once QApplication stands, not at the end of
    // main.
    std::optional<DesktopSession::DisplayFailureGuard> displayGuard(std::in_place);
    QApplication app(argc, argv);
    displayGuard.reset();
    QApplication::setApplicationName(QStringLiteral("biblioteka"));
    QApplication::setApplicationVersion(QStringLiteral(BIBLIOTEKA_VERSION));
    installUkrainianTranslations();
    installApplicationIcon();
    return runProgram(loginByDialog());
}
