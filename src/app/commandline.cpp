/*
 * Turns the program's arguments into one request and supplies the texts that answer it. parse goes
 * through the list once, left to right, and returns at the first help, version or bad argument, so
 * whatever follows that is not looked at. Options that belong to Qt are checked and skipped, not
 * stored, and reaching the end of the list means the window may be started. Nothing here prints or
 * exits; that is left to the caller.
 */
#include "app/commandline.h"

#ifndef BIBLIOTEKA_VERSION
#error "BIBLIOTEKA_VERSION is set by the build"
#endif

namespace CommandLine {

namespace {

// Qt's own options that QApplication takes out of the command line: those followed by a
// value, and the flags. Each may also be written with two dashes.
const QStringList QtOptionsWithValue = {
    QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),   QStringLiteral("qwindowgeometry"),    QStringLiteral("geometry"),
    QStringLiteral("qwindowicon"), QStringLiteral("icon"),            QStringLiteral("qwindowtitle"),
    QStringLiteral("title"),    QStringLiteral("session"),            QStringLiteral("display"),
    QStringLiteral("style"),    QStringLiteral("stylesheet"),         QStringLiteral("name"),
};
const QStringList QtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),
};

// "-style=fusion" and "--style fusion" are both Qt's forms.
QString optionName(const QString &argument)
{
    // The dashes go first, then everything from the first '=' on: "--style=fusion" becomes
    // "style=fusion" and then "style".
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    return name.section(QLatin1Char('='), 0, 0);
}

Request error(const QString &text)
{
    return {Action::Error, text};
}

} // namespace

Request parse(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help"))
            return {Action::Help, {}};
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version"))
            return {Action::Version, {}};
        // A lone "-" names no option, so it is refused like a plain word. A value that follows its
        // Qt option does not reach this test, because the end of the loop steps over it.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return error(QStringLiteral("зайвий аргумент «%1»: програма не приймає ні файлів, ні команд").arg(argument));
        const QString name = optionName(argument);
        if (QtFlags.contains(name))
            continue;
        if (!QtOptionsWithValue.contains(name))
            return error(QStringLiteral("невідомий параметр «%1»").arg(argument));
        // "-style=fusion" brings its value along, so the next argument is still examined in its
        // own right.
        if (argument.contains(QLatin1Char('=')))
            continue;
        if (i + 1 >= arguments.size())
            return error(QStringLiteral("після параметра «%1» бракує значення").arg(argument));
        // The value is passed over unread, even if it looks like an option: in "-title -h" the
        // "-h" is the title and no help is shown.
        ++i;
    }
    return {Action::Run, {}};
}

QString helpText()
{
    return QStringLiteral(
        "Використання: biblioteka [ПАРАМЕТР]\n"
        "\n"
        "«Бібліотека» — програма для столу видачі книжок: читачі, книги й видані книги.\n"
        "Вона відкриває базу даних, на яку вказує джерело даних «LibraryDB» (типово\n"
        "~/.local/share/biblioteka/lib.sqlite; інше місце чи сервер MariaDB задають у\n"
        "~/.config/biblioteka/datasources.ini), і спершу питає пароль. Створює базу\n"
        "програма biblioteka-setup (biblioteka-setup init; довідка: biblioteka-setup --help).\n"
        "Для вікна потрібен графічний сеанс.\n"
        "\n"
        "Параметри:\n"
        "  -h, --help     показати цю довідку\n"
        "  -v, --version  показати версію програми\n"
        "Приймаються й стандартні параметри Qt, наприклад -platform, -style, -display.\n"
        "\n"
        "Код завершення: 0 — вікно закрито; 1 — базу не відкрито (скасовано вхід, неправильний\n"
        "пароль, бази немає) або немає де показати вікно; 2 — неправильні параметри.\n");
}

QString versionText()
{
    // The macro has to expand to a string literal, since it is joined to its neighbours at compile
    // time.
    return QStringLiteral("biblioteka " BIBLIOTEKA_VERSION "\n");
}

QString errorText(const QString &error)
{
    // The full stop is added here, so the texts made by parse end without one.
    return QStringLiteral("biblioteka: %1. Довідка: biblioteka --help\n").arg(error);
}

} // namespace CommandLine
