#include "datasource/datasourceconfig.h"

#include "datasource/dberror.h"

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

QString DataSourceConfig::driverName(Driver driver)
{
    return driver == Driver::MariaDb ? QStringLiteral("mariadb") : QStringLiteral("sqlite");
}

DataSourceConfig DataSourceConfig::resolve(const QString &name)
{
    DataSourceConfig config;
    config.name = name;
    config.path = defaultEmbeddedPath();

    const QString file = configFilePath();
    if (!QFileInfo::exists(file))
        return config;

    QSettings settings(file, QSettings::IniFormat);
    if (!settings.childGroups().contains(name))
        return config;

    settings.beginGroup(name);
    const QString driver = settings.value(QStringLiteral("driver"), QStringLiteral("sqlite")).toString();
    if (driver == QLatin1String("sqlite")) {
        config.driver = Driver::Sqlite;
        config.path = settings.value(QStringLiteral("path"), config.path).toString();
        if (config.path.isEmpty())
            throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2 не вказує шлях до бази даних (path). %3")
                              .arg(name, file, setupHint()));
    } else if (driver == QLatin1String("mariadb")) {
        config.driver = Driver::MariaDb;
        config.host = settings.value(QStringLiteral("host"), QStringLiteral("localhost")).toString();
        config.port = settings.value(QStringLiteral("port"), 3306).toInt();
        config.socket = settings.value(QStringLiteral("socket")).toString();
        config.database = settings.value(QStringLiteral("database")).toString();
        if (config.database.isEmpty())
            throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2 не вказує назву бази даних на сервері (database).")
                              .arg(name, file));
    } else {
        throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2 має невідомий драйвер «%3» (можливі: sqlite, mariadb).")
                          .arg(name, file, driver));
    }
    return config;
}
