/*
 * Readies the process environment for QApplication and reports in Ukrainian when no display can be
 * reached. The preparation works through environment variables, so it has to run before
 * QApplication is constructed. The guard swaps Qt's message handler for the time of that
 * construction: ordinary messages are collected in a list shared by the whole process and replayed
 * when the guard ends, while a fatal one ends the process at once.
 */
#include "app/desktopsession.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace DesktopSession {

namespace {

bool localeIsUtf8()
{
    // If the environment names a locale that is not installed, this call fails and the "C" locale
    // stays in force, whose codeset is not UTF-8, so the fallback is chosen then too.
    std::setlocale(LC_ALL, "");
    const bool utf8 = qstricmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_ALL, "C"); // QCoreApplication sets it from the environment again
    return utf8;
}

void useUtf8CharacterType()
{
    if (localeIsUtf8())
        return;
    // LC_ALL, when set, outranks LC_CTYPE. C.UTF-8 is in every Debian's libc.
    qputenv(qEnvironmentVariableIsSet("LC_ALL") ? "LC_ALL" : "LC_CTYPE", QByteArrayLiteral("C.UTF-8"));
}

// The folder Qt falls back to, made private to the user as Qt expects it.
void provideRuntimeFolder()
{
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return;
    const passwd *user = getpwuid(geteuid());
    if (!user)
        return;
    const QByteArray path = QFile::encodeName(QDir::tempPath()) + "/runtime-" + user->pw_name;
    // The result is ignored because the folder may be there from an earlier start; the checks
    // below decide. lstat does not follow a symbolic link, so a link fails the folder test.
    mkdir(path.constData(), 0700);
    struct stat info;
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return; // someone else's or not a folder: leave it to Qt, which refuses it aloud
    if ((info.st_mode & 0777) != 0700 && chmod(path.constData(), 0700) != 0)
        return;
    qputenv("XDG_RUNTIME_DIR", path);
}

QString chosenPlatform(const QStringList &arguments)
{
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("-platform") || arguments.at(i) == QLatin1String("--platform"))
            return arguments.at(i + 1);
    }
    for (const QString &argument : arguments) {
        // Only the first '=' separates, so a value that itself contains '=' is kept whole.
        if (argument.startsWith(QLatin1String("-platform=")) || argument.startsWith(QLatin1String("--platform=")))
            return argument.section(QLatin1Char('='), 1);
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

QString displayFailureMessage()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (!display.isEmpty())
        return QStringLiteral("biblioteka: не вдалося з'єднатися з графічним сеансом «%1» (змінна DISPLAY): "
                              "вікну ніде з'явитися.\n")
            .arg(display);
    return QStringLiteral("biblioteka: не вдалося відкрити графічний сеанс (платформа «%1»): вікну ніде з'явитися.\n")
        .arg(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("типова")));
}

struct HeldMessage
{
    QtMsgType type;
    QString text;
};

// One slot for the process, so guards must not overlap: a second would save holdOrFail as the
// handler to restore.
QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> heldMessages;

void holdOrFail(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs(displayFailureMessage().toUtf8().constData(), stderr);
        std::fflush(stderr);
        // Qt aborts once a handler returns from a fatal message, so the process has to end in
        // here.
        std::_Exit(1);
    }
    heldMessages.append({type, text});
}

} // namespace

void prepareEnvironment()
{
    useUtf8CharacterType();
    provideRuntimeFolder();
}

QString missingDisplayReason(const QStringList &arguments)
{
    // Any explicit choice is left for Qt to try, since a platform such as offscreen needs no
    // display.
    if (!chosenPlatform(arguments).isEmpty())
        return QString();
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QString();
    return QStringLiteral("немає графічного сеансу (змінні DISPLAY і WAYLAND_DISPLAY порожні), тож вікну "
                          "«Бібліотека» ніде з'явитися. Запустіть програму на робочому столі");
}

DisplayFailureGuard::DisplayFailureGuard()
{
    previousHandler = qInstallMessageHandler(holdOrFail);
}

DisplayFailureGuard::~DisplayFailureGuard()
{
    // The former handler comes back first; otherwise the messages replayed below would be held
    // again.
    qInstallMessageHandler(previousHandler);
    const QList<HeldMessage> held = std::exchange(heldMessages, {});
    for (const HeldMessage &message : held) {
        if (message.type == QtDebugMsg)
            qDebug().noquote() << message.text;
        else if (message.type == QtInfoMsg)
            qInfo().noquote() << message.text;
        else if (message.type == QtWarningMsg)
            qWarning().noquote() << message.text;
        else
            qCritical().noquote() << message.text;
    }
}

} // namespace DesktopSession
