/*
 * Turns a named section of an INI file into connection settings, checking them as they are read.
 * resolve() starts from the embedded defaults, returns them when the file or the section is
 * absent, and otherwise fills in what the named driver needs. For a server it also checks the TLS
 * keys together and, without a socket, parses the server list once just to find mistakes.
 * loanPeriod() reads the same section on its own and returns a bad value's message instead of
 * throwing it.
 */
#include "datasource/datasourceconfig.h"

#include "engine/dberror.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
// The folders are named after the program, whichever program (the window, the setup
// tool, a test) is asking.
const QString ProgramFolder = QStringLiteral("biblioteka");

QString setupHint()
{
    return QStringLiteral("Створіть базу даних командою «biblioteka-setup init».");
}

// A whole number from the section, fallback when the key is absent.
int whole(const QSettings &settings, const QString &key, int fallback, int lowest, int highest, const QString &name,
          const QString &file)
{
    // Only an absent key falls back. A key written with nothing after it, such as port=, goes on
    // to the conversion, fails there and is reported.
    if (!settings.contains(key))
        return fallback;
    bool ok = false;
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    // Both bounds are allowed values. A number too large for int clears ok, so it is refused like
    // any other text that is not a number.
    if (!ok || value < lowest || value > highest)
        throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2: значення %3=%4 має бути цілим числом від %5 до %6.")
                          .arg(name, file, key, settings.value(key).toString())
                          .arg(lowest)
                          .arg(highest));
    return value;
}

// ssl= and the files it uses.
void readTls(const QSettings &settings, DataSourceConfig &config, const QString &file)
{
    // Off stands in only for an absent key; an empty ssl= matches none of the words and is
    // refused.
    const QString mode = settings.value(QStringLiteral("ssl"), QStringLiteral("off")).toString().trimmed();
    if (!DataSourceConfig::tlsNamed(mode, &config.tls))
        throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2: значення ssl=%3 має бути одним із: off, required, verify.")
                          .arg(config.name, file, mode));
    config.sslCa = settings.value(QStringLiteral("ssl_ca")).toString();
    config.sslCert = settings.value(QStringLiteral("ssl_cert")).toString();
    config.sslKey = settings.value(QStringLiteral("ssl_key")).toString();
    // The rules span several keys, so they are checked once all are read. One of them looks at
    // socket, which the caller must have filled in before.
    const QString mistake = config.tlsMistake();
    if (!mistake.isEmpty())
        throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2: %3").arg(config.name, file, mistake));
}
} // namespace

QString DataSourceConfig::configFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/'
        + ProgramFolder + QStringLiteral("/datasources.ini");
}

QString DataSourceConfig::defaultEmbeddedPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + '/'
        + ProgramFolder + QStringLiteral("/lib.sqlite");
}

// Writes *tls only when a word matches, so after false the caller's value is as it was. Spaces
// around the word and letter case do not matter: " Verify " gives Tls::Verify.
bool DataSourceConfig::tlsNamed(const QString &word, Tls *tls)
{
    for (const Tls each : {Tls::Off, Tls::Required, Tls::Verify}) {
        // Comparing with tlsName() keeps reading and writing to one spelling, but a new mode must
        // also join the list this loop walks.
        if (word.trimmed().compare(tlsName(each), Qt::CaseInsensitive) == 0) {
            *tls = each;
            return true;
        }
    }
    return false;
}

// verify without an authority to verify by would mean trusting whichever certificate the
// server shows.
QString DataSourceConfig::tlsMistake() const
{
    if (tls == Tls::Verify && sslCa.isEmpty())
        return QStringLiteral("ssl=verify потребує файла сертифіката центру сертифікації (ssl_ca).");
    if (tls != Tls::Off && !socket.isEmpty())
        return QStringLiteral("шифрування (ssl=%1) діє лише на з'єднання через мережу (host), а не через локальний "
                              "сокет (socket).")
            .arg(tlsName(tls));
    // Qt's driver takes its options as one list split at semicolons.
    for (const QString &path : {sslCa, sslCert, sslKey}) {
        if (path.contains(QLatin1Char(';')))
            return QStringLiteral("шлях до файла сертифіката «%1» не може містити «;».").arg(path);
    }
    // The two sides differ exactly when one file is named without the other; both or neither
    // passes.
    if (sslCert.isEmpty() != sslKey.isEmpty())
        return QStringLiteral("сертифікат клієнта потребує і ssl_cert, і ssl_key.");
    return QString();
}

QString DataSourceConfig::tlsName(Tls tls)
{
    switch (tls) {
    case Tls::Required:
        return QStringLiteral("required");
    case Tls::Verify:
        return QStringLiteral("verify");
    case Tls::Off:
        // Off leaves the switch for the return below, which also gives the function a result for a
        // value outside the enum.
        break;
    }
    return QStringLiteral("off");
}

QString DataSourceConfig::driverName(Driver driver)
{
    return driver == Driver::MariaDb ? QStringLiteral("mariadb") : QStringLiteral("sqlite");
}

// Throws DbError on the first mistake met, so a returned configuration has passed the checks of
// its driver.
DataSourceConfig DataSourceConfig::resolve(const QString &name)
{
    DataSourceConfig config;
    config.name = name;
    config.path = defaultEmbeddedPath();

    const QString file = configFilePath();
    if (!QFileInfo::exists(file))
        return config;

    QSettings settings(file, QSettings::IniFormat);
    // A section that is not there is no error: the result is the embedded driver with its default
    // path.
    if (!settings.childGroups().contains(name))
        return config;

    settings.beginGroup(name);
    const QString driver = settings.value(QStringLiteral("driver"), QStringLiteral("sqlite")).toString();
    if (driver == QLatin1String("sqlite")) {
        config.driver = Driver::Sqlite;
        config.path = settings.value(QStringLiteral("path"), config.path).toString();
        // An absent path keeps the default set above, so only a path= left empty gets here.
        if (config.path.isEmpty())
            throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2 не вказує шлях до бази даних (path). %3")
                              .arg(name, file, setupHint()));
    } else if (driver == QLatin1String("mariadb")) {
        // path still holds the embedded default from here on, so readers of the configuration must
        // look at driver before using it.
        config.driver = Driver::MariaDb;
        // An unquoted list of servers comes back as a list of strings, each item trimmed.
        config.host = settings.value(QStringLiteral("host"), QStringLiteral("localhost")).toStringList().join(QLatin1Char(','));
        config.socket = settings.value(QStringLiteral("socket")).toString();
        config.database = settings.value(QStringLiteral("database")).toString();
        if (config.database.isEmpty())
            throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2 не вказує назву бази даних на сервері (database).")
                              .arg(name, file));
        // The field's own initial value is the fallback, so the defaults for the port and both
        // timeouts are kept in the header alone.
        config.port = whole(settings, QStringLiteral("port"), config.port, 1, 65535, name, file);
        config.connectTimeout = whole(settings, QStringLiteral("connect_timeout"), config.connectTimeout, 1, 3600, name, file);
        config.readTimeout = whole(settings, QStringLiteral("read_timeout"), config.readTimeout, 1, 3600, name, file);
        config.user = settings.value(QStringLiteral("user")).toString().trimmed();
        // Needs name for its messages and socket for the TLS check, both set by now.
        readTls(settings, config, file);
        if (config.socket.isEmpty())
            config.servers(); // a bad list of servers is told now, not at the first connection
    } else {
        throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2 має невідомий драйвер «%3» (можливі: sqlite, mariadb). "
                                     "Виправте розділ [%1] або приберіть його, щоб працювати з вбудованою базою. %4")
                          .arg(name, file, driver, setupHint()));
    }
    return config;
}

// Never fails: the period only decides which loans the list marks, so a bad value must not
// keep the desk from its database.
DataSourceConfig::LoanPeriod DataSourceConfig::loanPeriod(const QString &name)
{
    // This default is also the answer when there is no file; a missing section or key gets the
    // same number from whole().
    LoanPeriod period{DefaultLoanDays, QString()};
    const QString file = configFilePath();
    if (!QFileInfo::exists(file))
        return period;
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(name);
    try {
        period.days = whole(settings, QStringLiteral("loan_days"), DefaultLoanDays, 1, MaxLoanDays, name, file);
    } catch (const DbError &error) {
        // Zero lies outside the accepted range of 1 to MaxLoanDays, so it cannot be mistaken for a
        // period.
        period.days = 0;
        period.problem = error.message()
            + QStringLiteral(" Доки його не виправлено, прострочені видачі у списку «В користуванні» не позначаються.");
    }
    return period;
}

// Parses host afresh on each call and keeps order and duplicates; openServerHandle() tries the
// servers in this order.
QList<DataSourceConfig::ServerAddress> DataSourceConfig::servers() const
{
    QList<ServerAddress> addresses;
    // split() keeps empty parts, so "a,,b", a trailing comma or an empty host yields an empty
    // item, refused below.
    for (const QString &item : host.split(QLatin1Char(','))) {
        // Each item starts with the shared port, which its own port replaces if it has one.
        ServerAddress address{item.trimmed(), port};
        // host:port, with an IPv6 address in brackets when it carries a port: [::1]:3307
        const int colon = address.host.lastIndexOf(QLatin1Char(':'));
        const bool bracketed = address.host.startsWith(QLatin1Char('[')) && address.host.contains(QLatin1Char(']'));
        // In brackets, only a colon right after ']' starts a port: "[::1]:3307" has one, "[::1]"
        // has none. Without brackets there must be exactly one colon, so "db1:3307" has a port
        // while "::1" is read as a bare IPv6 address.
        const bool hasPort = colon >= 0 && (bracketed ? colon > 0 && address.host.at(colon - 1) == QLatin1Char(']')
                                                     : address.host.count(QLatin1Char(':')) == 1);
        if (hasPort) {
            bool ok = false;
            address.port = address.host.mid(colon + 1).toInt(&ok);
            // An item ending in a colon, such as "db1:", leaves no digits to convert and is
            // refused here too.
            if (!ok || address.port < 1 || address.port > 65535)
                throw DbError(QStringLiteral("Джерело даних «%1»: у списку серверів host=%2 порт у «%3» має бути цілим числом "
                                             "від 1 до 65535.")
                                  .arg(name, host, item.trimmed()));
            address.host.truncate(colon);
        }
        // Takes what stands between the brackets: in "[::1]" the ']' is at 4, so three characters
        // from 1 give "::1".
        if (bracketed)
            address.host = address.host.mid(1, address.host.indexOf(QLatin1Char(']')) - 1);
        // Checked after the port and brackets are gone, so ":3307" and "[]" are caught as well as
        // an empty item.
        if (address.host.isEmpty())
            throw DbError(QStringLiteral("Джерело даних «%1»: у списку серверів host=%2 є порожня назва сервера.").arg(name, host));
        addresses << address;
    }
    return addresses;
}
