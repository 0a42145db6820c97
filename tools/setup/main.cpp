// biblioteka-setup: creates the library database that the data source "LibraryDB" names.

#include "datasource/datasourceconfig.h"
#include "datasource/dberror.h"
#include "backup.h"
#include "demodata.h"
#include "librarysetup.h"
#include "terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTextStream>
#include <QTranslator>

namespace {

const QString LibraryDataSource = QStringLiteral("LibraryDB");
const QString AdminUser = QStringLiteral("root");

QByteArray newPassword(bool fromStdin)
{
    if (fromStdin)
        return Terminal::readLineFromStdin();
    const QByteArray first = Terminal::askHidden(QStringLiteral("Новий пароль користувача %1: ").arg(AdminUser));
    LibrarySetup::checkPassword(first);
    const QByteArray second = Terminal::askHidden(QStringLiteral("Повторіть пароль: "));
    if (first != second)
        throw LibrarySetup::SetupError(QStringLiteral("Паролі не збігаються; нічого не змінено."));
    return first;
}

// The embedded database file that "LibraryDB" names; a server data source is not ours to set up.
QString embeddedPath()
{
    const DataSourceConfig config = DataSourceConfig::resolve(LibraryDataSource);
    if (config.driver != DataSourceConfig::Driver::Sqlite)
        throw LibrarySetup::SetupError(
            QStringLiteral("Джерело даних «%1» у файлі %2 вказує на сервер (driver=%3); ця програма створює лише вбудовану базу.")
                .arg(LibraryDataSource, DataSourceConfig::configFilePath(), DataSourceConfig::driverName(config.driver)));
    return config.path;
}

int init(const QCommandLineParser &args)
{
    const QString path = embeddedPath();
    // Refused before the password is asked, so nobody types it twice for nothing.
    LibrarySetup::refuseExisting(path);
    LibrarySetup::createEmbedded(path, AdminUser, newPassword(args.isSet(QStringLiteral("password-stdin"))));
    if (args.isSet(QStringLiteral("demo")))
        LibrarySetup::fillDemoLibrary(path);
    QTextStream(stdout) << QStringLiteral("Базу даних «%1» створено: %2\n"
                                          "Увійдіть до програми biblioteka як %3 з цим паролем.\n")
                               .arg(LibraryDataSource, path, AdminUser);
    return 0;
}

int addIndex()
{
    const QString path = embeddedPath();
    LibrarySetup::addSearchIndex(path);
    QTextStream(stdout) << QStringLiteral("До бази даних %1 додано пошуковий індекс.\n").arg(path);
    return 0;
}

int printPath()
{
    QTextStream(stdout) << embeddedPath() << '\n';
    return 0;
}

// The commands for a library database on a MariaDB server: "init --driver mariadb" creates
// it, "connect --driver mariadb" points one more desk at it.
const QString DriverOption = QStringLiteral("driver");
const QStringList ServerOptions = {QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("socket"),
                                   QStringLiteral("database")};

void addServerOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(parser.applicationDescription()
                                     + QStringLiteral("\n\nБаза даних на сервері MariaDB:\n"
                                                      "  init --driver mariadb    створити базу даних і таблиці на сервері\n"
                                                      "                           (вхід як root; пароль запитується один раз)\n"
                                                      "                           і підключити до неї це робоче місце\n"
                                                      "  connect --driver mariadb підключити це робоче місце до вже створеної бази\n"
                                                      "  Сервер: --host і --port або --socket; база: --database."));
    parser.addOption({DriverOption, QStringLiteral("Рушій бази даних: sqlite (типово) або mariadb."), QStringLiteral("рушій")});
    parser.addOption({QStringLiteral("host"), QStringLiteral("Адреса сервера MariaDB."), QStringLiteral("адреса")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Порт сервера MariaDB (типово 3306)."), QStringLiteral("порт")});
    parser.addOption({QStringLiteral("socket"), QStringLiteral("Локальний сокет сервера MariaDB замість адреси й порту."),
                      QStringLiteral("шлях")});
    parser.addOption({QStringLiteral("database"), QStringLiteral("Назва бази даних бібліотеки на сервері."), QStringLiteral("назва")});
}

DataSourceConfig serverTarget(const QCommandLineParser &args)
{
    DataSourceConfig target;
    target.name = LibraryDataSource;
    target.driver = DataSourceConfig::Driver::MariaDb;
    target.host = args.value(QStringLiteral("host"));
    target.socket = args.value(QStringLiteral("socket"));
    target.database = args.value(QStringLiteral("database"));
    if (target.host.isEmpty() == target.socket.isEmpty())
        throw LibrarySetup::SetupError(QStringLiteral("Вкажіть сервер: або --host (і, якщо не 3306, --port), або --socket."));
    if (!target.socket.isEmpty() && args.isSet(QStringLiteral("port")))
        throw LibrarySetup::SetupError(QStringLiteral("--port стосується лише --host, не --socket."));
    if (args.isSet(QStringLiteral("port"))) {
        bool ok = false;
        target.port = args.value(QStringLiteral("port")).toInt(&ok);
        if (!ok || target.port < 1 || target.port > 65535)
            throw LibrarySetup::SetupError(QStringLiteral("Порт «%1» має бути числом від 1 до 65535.").arg(args.value(QStringLiteral("port"))));
    }
    if (target.database.isEmpty())
        throw LibrarySetup::SetupError(QStringLiteral("Вкажіть назву бази даних на сервері: --database."));
    LibrarySetup::checkServerDatabaseName(target.database);
    return target;
}

void refuseExistingSection()
{
    if (QSettings(DataSourceConfig::configFilePath(), QSettings::IniFormat).childGroups().contains(LibraryDataSource))
        throw LibrarySetup::SetupError(QStringLiteral("У файлі %1 уже є розділ [%2]; нічого не змінено. "
                                                      "Щоб підключити це робоче місце до іншої бази, приберіть розділ вручну.")
                                           .arg(DataSourceConfig::configFilePath(), LibraryDataSource));
}

int initOnServer(const QCommandLineParser &args)
{
    const DataSourceConfig target = serverTarget(args);
    // Refused before the password is asked: the desk is already pointed somewhere.
    refuseExistingSection();
    const QByteArray password = args.isSet(QStringLiteral("password-stdin"))
        ? Terminal::readLineFromStdin()
        : Terminal::askHidden(QStringLiteral("Пароль користувача %1 на сервері MariaDB: ").arg(AdminUser));
    LibrarySetup::createOnServer(target, AdminUser, password);
    try {
        LibrarySetup::writeServerDataSource(target);
    } catch (const LibrarySetup::SetupError &error) {
        throw LibrarySetup::SetupError(QStringLiteral("Базу даних «%1» на сервері створено, але %2\n"
                                                      "Підключіть робоче місце командою biblioteka-setup connect.")
                                           .arg(target.database, error.text));
    }
    QTextStream(stdout) << QStringLiteral("Базу даних «%1» на сервері створено, робоче місце підключено (%2).\n"
                                          "Інші робочі місця підключіть командою biblioteka-setup connect з тими самими параметрами.\n")
                               .arg(target.database, DataSourceConfig::configFilePath());
    return 0;
}

int connectDesk(const QCommandLineParser &args)
{
    const DataSourceConfig target = serverTarget(args);
    LibrarySetup::writeServerDataSource(target);
    QTextStream(stdout) << QStringLiteral("Робоче місце підключено до бази даних «%1» на сервері (%2).\n"
                                          "Увійдіть до програми biblioteka з іменем і паролем користувача сервера.\n")
                               .arg(target.database, DataSourceConfig::configFilePath());
    return 0;
}

// Runs the command when it is one for a server; -1 leaves it to the embedded commands.
int serverCommand(const QStringList &positional, const QCommandLineParser &args)
{
    const QString driver = args.value(DriverOption);
    const bool server = driver == DataSourceConfig::driverName(DataSourceConfig::Driver::MariaDb);
    if (!driver.isEmpty() && !server && driver != DataSourceConfig::driverName(DataSourceConfig::Driver::Sqlite))
        throw LibrarySetup::SetupError(QStringLiteral("Невідомий рушій «%1» (можливі: sqlite, mariadb).").arg(driver));
    const bool isConnect = positional == QStringList{QStringLiteral("connect")};
    if (!server) {
        if (isConnect)
            throw LibrarySetup::SetupError(QStringLiteral("Команда connect підключає до сервера: вкажіть --driver mariadb."));
        for (const QString &option : ServerOptions) {
            if (args.isSet(option))
                throw LibrarySetup::SetupError(QStringLiteral("--%1 стосується лише сервера: вкажіть --driver mariadb.").arg(option));
        }
        return -1;
    }
    if (positional == QStringList{QStringLiteral("init")})
        return initOnServer(args);
    if (isConnect)
        return connectDesk(args);
    return -1;
}

void installTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Ukrainian, QLocale::Ukraine), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("biblioteka-setup"));
    installTranslations(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Створює базу даних бібліотеки для джерела даних «LibraryDB».\n\n"
        "Команди:\n"
        "  init   створити нову вбудовану базу даних з користувачем root;\n"
        "         пароль запитується двічі в терміналі; з --demo у ній буде\n"
        "         невелика демонстраційна бібліотека\n"
        "  index  додати до наявної вбудованої бази пошуковий індекс, що\n"
        "         пришвидшує пошук у великій бібліотеці\n"
        "  path   показати, де лежить (або ляже) файл вбудованої бази даних\n"
        "  backup ФАЙЛ   записати цілісну копію вбудованої бази у новий ФАЙЛ (можна під час роботи)\n"
        "  restore ФАЙЛ  перевірити ФАЙЛ і поставити його на місце бази; стара лишається як .bak"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Показати цю довідку."));
    parser.addOption(help);
    parser.addPositionalArgument(QStringLiteral("команда"), QStringLiteral("init, index, path, backup або restore"));
    parser.addOption({QStringLiteral("password-stdin"),
                      QStringLiteral("Прочитати пароль з першого рядка стандартного входу, а не з термінала.")});
    parser.addOption({QStringLiteral("demo"),
                      QStringLiteral("З init: заповнити нову вбудовану базу демонстраційними читачами, книгами й видачами.")});
    addServerOptions(parser);
    parser.process(app);
    if (parser.isSet(help))
        parser.showHelp(0);

    QTextStream err(stderr);
    const QStringList positional = parser.positionalArguments();
    try {
        if (const int status = serverCommand(positional, parser); status >= 0)
            return status;
        if (positional == QStringList{QStringLiteral("init")})
            return init(parser);
        if (positional.size() == 2 && positional.at(0) == QLatin1String("backup"))
            return LibraryBackup::backupCommand(LibraryDataSource, positional.at(1));
        if (positional.size() == 2 && positional.at(0) == QLatin1String("restore"))
            return LibraryBackup::restoreCommand(LibraryDataSource, positional.at(1));
        if (positional == QStringList{QStringLiteral("path")})
            return printPath();
        if (positional == QStringList{QStringLiteral("index")})
            return addIndex();
        err << QStringLiteral("Невідома команда. Спробуйте: biblioteka-setup init (докладніше: biblioteka-setup --help)\n");
        return 2;
    } catch (const LibrarySetup::SetupError &error) {
        err << error.text << '\n';
    } catch (const DbError &error) {
        err << error.message() << '\n';
    } catch (const std::exception &error) {
        err << QString::fromLocal8Bit(error.what()) << '\n';
    }
    return 1;
}
