// biblioteka-setup: creates the library database that the data source "LibraryDB" names,
// points desks at it, moves it from one engine to the other, and takes readers and books in
// from CSV files and its tables out to them.

#include "datasource/datasourceconfig.h"
#include "engine/dberror.h"
#include "datasource/secret.h"
#include "datasource/translations.h"
#include "accounts.h"
#include "backup.h"
#include "commandline.h"
#include "csvtables.h"
#include "demodata.h"
#include "exportcsv.h"
#include "importcsv.h"
#include "librarysetup.h"
#include "migrate.h"
#include "terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

namespace {

// Both the name to resolve and the section name the commands write to the configuration file, so
// whatever init, connect or migrate sets up is what the other commands open afterwards.
const QString LibraryDataSource = QStringLiteral("LibraryDB");
// Has two roles: the one login user stored in a new embedded library, and the server login used
// when the data source has no user= of its own. The account commands log in as it whatever user=
// says.
const QString AdminUser = QStringLiteral("root");

// Who the program logs in as on a data source's server: its user= when it names one (a
// librarian's desk: what that account may not do is refused before anything starts), else
// root.
QString loginUser(const DataSourceConfig &config)
{
    return config.user.isEmpty() ? AdminUser : config.user;
}

// The login user's password for the server: one line of standard input with
// --password-stdin, else typed on the terminal. The caller overwrites it once used.
QByteArray loginPassword(const QCommandLineParser &args, const DataSourceConfig &config)
{
    // The prompt names the account that loginUser picks, so callers must log in with
    // loginUser(config) too, or the password typed would belong to someone else.
    return args.isSet(QStringLiteral("password-stdin"))
        ? Terminal::readLineFromStdin()
        : Terminal::askHidden(QStringLiteral("Пароль користувача %1 на сервері MariaDB: ").arg(loginUser(config)));
}

// Exit statuses besides 0, as the help lists them.
constexpr int CommandFailed = 1;
// Returned by main only, when the command line can't be read as a command. A fault found later,
// while a command runs, ends with CommandFailed even when an option caused it: --port 70000 is
// refused in serverTarget by a DbError, so the status is 1, not 2.
constexpr int WrongCommandLine = 2;

// A new password typed twice on the terminal after prompt, checked before it is asked again.
// The caller overwrites it once used.
QByteArray typedTwice(const QString &prompt)
{
    // On success the password leaves through the return value and the caller wipes it, so it can't
    // have a guard that wipes on every exit. The catch block covers the failing ways out instead:
    // a password that checkPassword refuses, a failed second prompt, and two answers that differ.
    QByteArray first = Terminal::askHidden(prompt);
    try {
        LibrarySetup::checkPassword(first);
        QByteArray second = Terminal::askHidden(QStringLiteral("Повторіть пароль: "));
        // The second answer is needed for the comparison only, so it goes at the end of the block
        // whether the two match or not.
        const Wipe::OnExit secondAnswer(second);
        if (first != second)
            throw DbError(QStringLiteral("Паролі не збігаються; нічого не змінено."));
    } catch (...) {
        Wipe::overwrite(first);
        throw;
    }
    return first;
}

// The caller overwrites the password once used.
QByteArray newPassword(bool fromStdin)
{
    // A line from standard input is taken as it comes: there is no second reading to compare it
    // with, and checkPassword isn't called here as it is in typedTwice.
    if (fromStdin)
        return Terminal::readLineFromStdin();
    return typedTwice(QStringLiteral("Новий пароль користувача %1: ").arg(AdminUser));
}

// The embedded database file that "LibraryDB" names; a server data source is not ours to set up.
QString embeddedPath()
{
    // Shared by init and path, so both refuse a server data source in the same words, before
    // anything is asked, created or printed.
    const DataSourceConfig config = DataSourceConfig::resolve(LibraryDataSource);
    if (config.driver != DataSourceConfig::Driver::Sqlite)
        throw DbError(
            QStringLiteral("Джерело даних «%1» у файлі %2 вказує на сервер (driver=%3); ця програма створює лише вбудовану базу.")
                .arg(LibraryDataSource, DataSourceConfig::configFilePath(), DataSourceConfig::driverName(config.driver)));
    return config.path;
}

// Creates the embedded library. The path comes from the data source and not from --path, which
// forServer refuses for this command. The order matters: resolve the path, refuse an existing
// file, get the password, create the file, then fill in the demo rows, which need the finished
// tables.
int init(const QCommandLineParser &args)
{
    const QString path = embeddedPath();
    // Refused before the password is asked, so nobody types it twice for nothing.
    LibrarySetup::refuseExisting(path);
    QByteArray password = newPassword(args.isSet(QStringLiteral("password-stdin")));
    {
        // The block ends the password's life as soon as the file is created; filling the demo
        // library and printing the message need no password.
        const Wipe::OnExit typed(password);
        LibrarySetup::createEmbedded(path, AdminUser, password);
    }
    if (args.isSet(QStringLiteral("demo")))
        LibrarySetup::fillDemoLibrary(path);
    QTextStream(stdout) << QStringLiteral("Базу даних «%1» створено: %2\n"
                                          "Увійдіть до програми biblioteka як %3 з цим паролем.\n")
                               .arg(LibraryDataSource, path, AdminUser);
    return 0;
}

// The embedded file gets the index in place; a server's database, logged in as root.
int addIndex(const QCommandLineParser &args)
{
    // The engine of the configured data source decides here, not --driver. On a server the login
    // is loginUser(config): the desk's user= when set, root only without it, and
    // refuseWithoutRights turns away an account that may not add the index before any change is
    // tried.
    const DataSourceConfig config = DataSourceConfig::resolve(LibraryDataSource);
    if (config.driver == DataSourceConfig::Driver::Sqlite) {
        LibrarySetup::addSearchIndex(config.path);
        QTextStream(stdout) << QStringLiteral("До бази даних %1 додано пошуковий індекс.\n").arg(config.path);
        return 0;
    }
    QByteArray password = loginPassword(args, config);
    {
        const Wipe::OnExit typed(password);
        Accounts::refuseWithoutRights(config, loginUser(config), password, Accounts::Work::AddIndex);
        LibrarySetup::addServerSearchIndex(config, loginUser(config), password);
    }
    QTextStream(stdout) << QStringLiteral("До бази даних «%1» на сервері додано пошуковий індекс.\n").arg(config.database);
    return 0;
}

int printPath()
{
    // Writes the bare path and a newline, so that a script can take the output as it is. With a
    // server data source embeddedPath throws first and standard output stays empty.
    QTextStream(stdout) << embeddedPath() << '\n';
    return 0;
}

// The commands for a library database on a MariaDB server: "init --driver mariadb" creates
// it, "connect --driver mariadb" points one more desk at it.
const QString DriverOption = QStringLiteral("driver");
// The options that mean something only for a server. Three places go through this list to refuse
// them: forServer for the embedded engine, accountsServer, and refuseWhereOptions. A new server
// option has to be added here, or those commands would ignore it without a word.
const QStringList ServerOptions = {QStringLiteral("host"),   QStringLiteral("port"),     QStringLiteral("socket"),
                                   QStringLiteral("database"), QStringLiteral("user"),   QStringLiteral("ssl"),
                                   QStringLiteral("ssl-ca"), QStringLiteral("ssl-cert"), QStringLiteral("ssl-key")};

// --ssl and its files, as the data source will name them: a file by its absolute path, so
// that the desk finds it from any folder.
void readTlsOptions(const QCommandLineParser &args, DataSourceConfig &target)
{
    // Without --ssl the mode is empty and target.tls keeps the value DataSourceConfig gives it.
    // Otherwise tlsNamed both checks the name and stores the mode in target.tls, so the checks
    // below must come after it.
    const QString mode = args.value(QStringLiteral("ssl"));
    if (!mode.isEmpty() && !DataSourceConfig::tlsNamed(mode, &target.tls))
        throw DbError(QStringLiteral("Режим --ssl «%1» має бути одним із: off, required, verify.").arg(mode));
    // An option left out has to stay an empty string, because the check below takes non-empty to
    // mean given. A relative name is resolved against the folder the program runs in: certs/ca.pem
    // given in /srv/desk becomes /srv/desk/certs/ca.pem.
    const auto file = [&args](const QString &option) {
        const QString path = args.value(option);
        return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    };
    target.sslCa = file(QStringLiteral("ssl-ca"));
    target.sslCert = file(QStringLiteral("ssl-cert"));
    target.sslKey = file(QStringLiteral("ssl-key"));
    // The three paths joined are empty only when each of them is, so one file given without
    // encryption is enough to be refused rather than dropped.
    if (target.tls == DataSourceConfig::Tls::Off && !(target.sslCa + target.sslCert + target.sslKey).isEmpty())
        throw DbError(QStringLiteral("--ssl-ca, --ssl-cert і --ssl-key діють лише з --ssl required або --ssl verify."));
    // Asked last, since it judges the mode and the files together and needs all four fields filled
    // in.
    const QString mistake = target.tlsMistake();
    if (!mistake.isEmpty())
        throw DbError(QStringLiteral("Шифрування: %1").arg(mistake));
}

// Turns the server options into a data source, shared by init, connect and migrate. It only reads
// and checks options and connects to nothing, so a mistake in them is reported before a password
// is asked or a file written. The password isn't part of the result.
DataSourceConfig serverTarget(const QCommandLineParser &args)
{
    DataSourceConfig target;
    target.name = LibraryDataSource;
    target.driver = DataSourceConfig::Driver::MariaDb;
    target.host = args.value(QStringLiteral("host"));
    target.socket = args.value(QStringLiteral("socket"));
    target.database = args.value(QStringLiteral("database"));
    // Equal means both are missing or both are given, and either is refused: the server must be
    // named in exactly one way.
    if (target.host.isEmpty() == target.socket.isEmpty())
        throw DbError(QStringLiteral("Вкажіть сервер: або --host (і, якщо не 3306, --port), або --socket."));
    if (!target.socket.isEmpty() && args.isSet(QStringLiteral("port")))
        throw DbError(QStringLiteral("--port стосується лише --host, не --socket."));
    // Without --port the field keeps its default from DataSourceConfig. With it, toInt clears ok
    // for text such as "abc" or an empty value, while 0 and 70000 parse well and are caught by the
    // range.
    if (args.isSet(QStringLiteral("port"))) {
        bool ok = false;
        target.port = args.value(QStringLiteral("port")).toInt(&ok);
        if (!ok || target.port < 1 || target.port > 65535)
            throw DbError(QStringLiteral("Порт «%1» має бути числом від 1 до 65535.").arg(args.value(QStringLiteral("port"))));
    }
    if (target.database.isEmpty())
        throw DbError(QStringLiteral("Вкажіть назву бази даних на сервері: --database."));
    LibrarySetup::checkServerDatabaseName(target.database);
    // An option given with nothing but spaces is an error, not a missing one; otherwise loginUser
    // would quietly take root instead. When --user is left out, the name stays empty and loginUser
    // means root by it.
    target.user = args.value(QStringLiteral("user")).trimmed();
    if (args.isSet(QStringLiteral("user")) && target.user.isEmpty())
        throw DbError(QStringLiteral("Ім'я в --user не може бути порожнім."));
    readTlsOptions(args, target);
    return target;
}

// Looks among the top-level sections of the INI file and changes nothing. A configuration file
// that doesn't exist yet has no sections and passes. Called by initOnServer before any work on the
// server, and by pointDesk when --replace is absent.
void refuseExistingSection()
{
    if (QSettings(DataSourceConfig::configFilePath(), QSettings::IniFormat).childGroups().contains(LibraryDataSource))
        throw DbError(QStringLiteral("У файлі %1 уже є розділ [%2]; нічого не змінено. "
                                                      "Щоб підключити це робоче місце до іншої бази, приберіть розділ вручну.")
                                           .arg(DataSourceConfig::configFilePath(), LibraryDataSource));
}

// Creates the library on the server and then points this desk at it. The configuration is written
// last, so that it never names a database whose creation failed. Options, the existing section and
// the account's rights are all checked before createOnServer runs.
int initOnServer(const QCommandLineParser &args)
{
    const DataSourceConfig target = serverTarget(args);
    // Refused before the password is asked: the desk is already pointed somewhere.
    refuseExistingSection();
    QByteArray password = loginPassword(args, target);
    {
        const Wipe::OnExit typed(password);
        Accounts::refuseWithoutRights(target, loginUser(target), password, Accounts::Work::CreateLibrary);
        LibrarySetup::createOnServer(target, loginUser(target), password);
    }
    // By now the database exists and stays, so a failure to write the file is reported together
    // with that fact and with the command that finishes the job. Running init again isn't the way
    // on, as createOnServer refuses a database that has the tables already.
    try {
        LibrarySetup::writeServerDataSource(target);
    } catch (const DbError &error) {
        throw DbError(QStringLiteral("Базу даних «%1» на сервері створено, але %2\n"
                                                      "Підключіть робоче місце командою biblioteka-setup connect.")
                                           .arg(target.database, error.message()));
    }
    QTextStream(stdout) << QStringLiteral("Базу даних «%1» на сервері створено, робоче місце підключено (%2).\n"
                                          "Інші робочі місця підключіть командою biblioteka-setup connect з тими самими параметрами.\n")
                               .arg(target.database, DataSourceConfig::configFilePath());
    return 0;
}

// The new embedded file that --path names.
DataSourceConfig embeddedTarget(const QCommandLineParser &args)
{
    // Counts on forServer having refused a missing or empty --path. The path is made absolute
    // because it goes into the configuration file, and the desk may later be started from another
    // folder.
    DataSourceConfig target;
    target.name = LibraryDataSource;
    target.driver = DataSourceConfig::Driver::Sqlite;
    target.path = QFileInfo(args.value(QStringLiteral("path"))).absoluteFilePath();
    return target;
}

// Without --replace a section already there is refused, as init refuses it.
QString pointDesk(const QCommandLineParser &args, const DataSourceConfig &target)
{
    // The result is what the replaced section held, for connectDesk to print so that the user can
    // put it back by hand. Without --replace there was no section to lose, and the result is an
    // empty string.
    if (args.isSet(QStringLiteral("replace")))
        return Migration::pointDeskAt(target);
    refuseExistingSection();
    if (target.driver == DataSourceConfig::Driver::MariaDb)
        LibrarySetup::writeServerDataSource(target);
    else
        Migration::pointDeskAt(target);
    return QString();
}

// Changes only the desk's configuration: no password is asked here and no library is created. The
// value of server comes from forServer and decides which options make up the target and which
// message is printed.
int connectDesk(const QCommandLineParser &args, bool server)
{
    const DataSourceConfig target = server ? serverTarget(args) : embeddedTarget(args);
    const QString old = pointDesk(args, target);
    QTextStream out(stdout);
    if (server)
        out << QStringLiteral("Робоче місце підключено до бази даних «%1» на сервері (%2).\n"
                              "Увійдіть до програми biblioteka з іменем і паролем користувача сервера.\n")
                   .arg(target.database, DataSourceConfig::configFilePath());
    else
        out << QStringLiteral("Робоче місце підключено до файлу вбудованої бази %1 (%2).\n")
                   .arg(target.path, DataSourceConfig::configFilePath());
    if (!old.isEmpty())
        out << QStringLiteral("Попередній розділ [%1] був: %2\n").arg(LibraryDataSource, old);
    return 0;
}

// migrate --password-stdin reads the source server's password first, then the target's.
QByteArray serverPassword(bool fromStdin, const QString &user, const QString &which)
{
    return fromStdin ? Terminal::readLineFromStdin()
                     : Terminal::askHidden(QStringLiteral("Пароль користувача %1 на сервері MariaDB %2: ").arg(user, which));
}

// Moves the library from the configured data source to the target that the options name. The steps
// run from cheap to costly: both ends are resolved, refuseBeforeAsking looks at them, the
// passwords needed are asked, the rights on a server target are checked, and only then
// Migration::command starts the move and gives the exit status.
int migrate(const QCommandLineParser &args, bool server)
{
    const DataSourceConfig source = DataSourceConfig::resolve(LibraryDataSource);
    const DataSourceConfig target = server ? serverTarget(args) : embeddedTarget(args);
    Migration::refuseBeforeAsking(source, target);
    const bool fromStdin = args.isSet(QStringLiteral("password-stdin"));
    Migration::Passwords passwords;
    // Both guards are set while the passwords are still empty, so the source's is covered too when
    // reading the target's fails.
    const Wipe::OnExit sourcePassword(passwords.source);
    const Wipe::OnExit targetPassword(passwords.target);
    // One login for both ends: the target's when it names one, as the account a librarian's
    // desk would move a library with (and is refused for), else root.
    const QString user = server ? loginUser(target) : loginUser(source);
    if (Migration::needsSourcePassword(source))
        passwords.source = serverPassword(fromStdin, user, QStringLiteral("(джерело, %1)").arg(source.database));
    // The two kinds of target need different passwords: a server wants the existing one of the
    // login user, an embedded file a new one for its root, typed twice on the terminal.
    if (Migration::needsTargetPassword(source, target))
        passwords.target = server ? serverPassword(fromStdin, user, QStringLiteral("(нова база, %1)").arg(target.database))
                                  : newPassword(fromStdin);
    if (server)
        Accounts::refuseWithoutRights(target, user, passwords.target, Accounts::Work::CreateLibrary);
    return Migration::command(source, target, user, passwords);
}

// The library's server, as "LibraryDB" names it: the accounts are made there.
DataSourceConfig accountsServer(const QCommandLineParser &args)
{
    // Says which options would choose a place or a way of setting up. They are refused, not
    // ignored, so nobody believes that an account was made on the server named by --host while it
    // went to the one in the configuration. With --user in the list, the login can't be changed
    // from here either.
    const QStringList where = QStringList{DriverOption, QStringLiteral("path"), QStringLiteral("replace"),
                                          QStringLiteral("demo")} + ServerOptions;
    for (const QString &option : where) {
        if (args.isSet(option))
            throw DbError(QStringLiteral("--%1 не стосується команди account: вона працює з сервером джерела даних «%2».")
                              .arg(option, LibraryDataSource));
    }
    const DataSourceConfig config = DataSourceConfig::resolve(LibraryDataSource);
    if (config.driver != DataSourceConfig::Driver::MariaDb)
        throw DbError(QStringLiteral("Джерело даних «%1» у файлі %2 вказує на вбудовану базу; облікові записи "
                                     "бібліотекарів бувають лише на сервері MariaDB.")
                          .arg(LibraryDataSource, DataSourceConfig::configFilePath()));
    return config;
}

// The account's new password: from standard input, one line after root's; or typed twice
// on the terminal. The caller overwrites it once used.
QByteArray accountPassword(bool fromStdin, const QString &account)
{
    // A typed password has been checked in typedTwice already. A line from standard input is
    // checked here, and wiped on refusal, because the caller's guard doesn't exist until this
    // function has returned.
    if (!fromStdin)
        return typedTwice(QStringLiteral("Новий пароль облікового запису %1: ").arg(account));
    QByteArray password = Terminal::readLineFromStdin();
    try {
        LibrarySetup::checkPassword(password);
    } catch (...) {
        Wipe::overwrite(password);
        throw;
    }
    return password;
}

// Runs account list, add, remove and the change of a password. Each logs in as root, even where
// the data source has user=. With --password-stdin the first line is root's password; add and the
// change of a password read a second line for the account, while list and remove read only one.
int accountCommand(const SetupCommandLine &commandLine)
{
    const QCommandLineParser &args = commandLine.options();
    const DataSourceConfig config = accountsServer(args);
    const QString action = commandLine.accountAction();
    // Without --from the account is the one for Accounts::AnyHost. The name and host together make
    // the account, so remove and the change of a password need the same --from that add was given.
    const Accounts::Account account{commandLine.accountName(),
                                    args.isSet(QStringLiteral("from")) ? args.value(QStringLiteral("from")) : Accounts::AnyHost};
    const bool named = action != QLatin1String("list");
    if (!named && args.isSet(QStringLiteral("from")))
        throw DbError(QStringLiteral("--from не стосується команди account list."));
    // A mistyped name or address is refused before any password is asked.
    const QString who = named ? Accounts::quotedAccount(account.name, account.host) : QString();
    const bool fromStdin = args.isSet(QStringLiteral("password-stdin"));
    QByteArray adminPassword = serverPassword(fromStdin, AdminUser, QStringLiteral("(%1)").arg(config.database));
    const Wipe::OnExit typedAdmin(adminPassword);
    Accounts::refuseWithoutRights(config, AdminUser, adminPassword, Accounts::Work::ManageAccounts);
    QTextStream out(stdout);
    if (action == QLatin1String("list")) {
        const QList<Accounts::Account> accounts = Accounts::list(config, AdminUser, adminPassword);
        // One account a line, name and host parted by a tab, which keeps the list easy to read by
        // a script.
        for (const Accounts::Account &each : accounts)
            out << each.name << '\t' << each.host << '\n';
        if (accounts.isEmpty())
            out << QStringLiteral("У бібліотеки «%1» облікових записів немає.\n").arg(config.database);
        return 0;
    }
    if (action == QLatin1String("remove")) {
        Accounts::remove(config, AdminUser, adminPassword, account);
        out << QStringLiteral("Обліковий запис %1 видалено з сервера.\n").arg(who);
        return 0;
    }
    // Asked only after root's rights have been checked and the actions that need no new password
    // have returned.
    QByteArray password = accountPassword(fromStdin, who);
    const Wipe::OnExit typed(password);
    if (action == QLatin1String("add")) {
        Accounts::add(config, AdminUser, adminPassword, account, password);
        out << QStringLiteral("Обліковий запис %1 створено: він може працювати з бібліотекою «%2» і більше ні з чим.\n")
                   .arg(who, config.database);
    } else {
        // Takes each action that isn't list, remove or add; a new action needs a branch of its own
        // above, or it would change a password.
        Accounts::changePassword(config, AdminUser, adminPassword, account, password);
        out << QStringLiteral("Пароль облікового запису %1 змінено.\n").arg(who);
    }
    return 0;
}

// import and export work on the library of "LibraryDB"; no option says where it is.
bool worksOnDataSource(SetupCommandLine::Command command)
{
    return command == SetupCommandLine::Command::Import || command == SetupCommandLine::Command::Export;
}

void refuseWhereOptions(const QCommandLineParser &args)
{
    // Import and export take server, user and encryption from the data source alone.
    // --password-stdin isn't in the list, since openDataSourceLibrary uses it when the library is
    // on a server.
    const QStringList where = QStringList{DriverOption, QStringLiteral("path"), QStringLiteral("replace"),
                                          QStringLiteral("demo")} + ServerOptions;
    for (const QString &option : where) {
        if (args.isSet(option))
            throw DbError(QStringLiteral("--%1 не стосується команд import і export: вони працюють з бібліотекою "
                                         "джерела даних «%2».")
                              .arg(option, LibraryDataSource));
    }
}

// The library of "LibraryDB": the embedded file, or the database on the server, logged in
// as its user= or root (the password asked once).
std::unique_ptr<LibraryCopy::Library> openDataSourceLibrary(const QCommandLineParser &args, bool forWriting)
{
    const DataSourceConfig config = DataSourceConfig::resolve(LibraryDataSource);
    QByteArray password;
    // Set before the password is read, so the password is covered through openLibrary and any
    // throw from it. For the embedded file nothing is asked and the password stays empty.
    const Wipe::OnExit typed(password);
    if (config.driver == DataSourceConfig::Driver::MariaDb)
        password = serverPassword(args.isSet(QStringLiteral("password-stdin")), loginUser(config),
                                  QStringLiteral("(%1)").arg(config.database));
    return CsvTables::openLibrary(config, loginUser(config), password, forWriting);
}

// The file is read and checked before the password is asked.
int importFile(const SetupCommandLine &commandLine)
{
    // The plan holds what was read from the file, and store then writes it to the library in one
    // call. A file that readFile refuses therefore leaves the library unopened as well as
    // unchanged.
    const CsvImport::Plan plan = CsvImport::readFile(*CsvTables::kindNamed(commandLine.table()), commandLine.file(),
                                                         commandLine.encoding());
    const std::unique_ptr<LibraryCopy::Library> library = openDataSourceLibrary(commandLine.options(), true);
    const CsvImport::Outcome outcome = CsvImport::store(*library, plan);
    QTextStream(stdout) << CsvImport::summary(plan, outcome);
    return 0;
}

int exportFile(const SetupCommandLine &commandLine)
{
    // Opened with forWriting false, in contrast to importFile. The library object has to live
    // until writeFile has returned, as the rows are read from it.
    const std::unique_ptr<LibraryCopy::Library> library = openDataSourceLibrary(commandLine.options(), false);
    const qint64 rows = CsvExport::writeFile(*library, commandLine.table(), commandLine.file());
    QTextStream(stdout) << QStringLiteral("У файл %1 записано рядків: %2 (UTF-8 з міткою порядку байтів, роздільник «;»).\n")
                               .arg(commandLine.file())
                               .arg(rows);
    return 0;
}

// Whether the command is for a server; refuses an unknown driver, connect and migrate
// without a driver, and options that the command would silently ignore.
bool forServer(SetupCommandLine::Command command, const QCommandLineParser &args)
{
    using Command = SetupCommandLine::Command;
    // An empty driver isn't an error in itself: for init it means the embedded file. Connect and
    // migrate have to name one, because they choose between two kinds of target.
    const QString driver = args.value(DriverOption);
    const bool server = driver == DataSourceConfig::driverName(DataSourceConfig::Driver::MariaDb);
    if (!driver.isEmpty() && !server && driver != DataSourceConfig::driverName(DataSourceConfig::Driver::Sqlite))
        throw DbError(QStringLiteral("Невідомий рушій «%1» (можливі: sqlite, mariadb).").arg(driver));
    // Only these two take the embedded file's place from --path; init creates the file that the
    // data source names.
    const bool takesPath = command == Command::Connect || command == Command::Migrate;
    if (args.isSet(QStringLiteral("replace")) && command != Command::Connect)
        throw DbError(QStringLiteral("--replace стосується лише команди connect."));
    if (args.isSet(QStringLiteral("path")) && (server || !takesPath))
        throw DbError(QStringLiteral("--path стосується лише команд migrate і connect з --driver sqlite."));
    if (server)
        return true;
    if (takesPath && driver.isEmpty())
        throw DbError(QStringLiteral("Вкажіть, куди: --driver mariadb СЕРВЕР --database НАЗВА або --driver sqlite --path ФАЙЛ."));
    // Reached only when the target isn't a server, so a forgotten --driver shows up here: init
    // --host db1 is refused instead of creating an embedded file.
    for (const QString &option : ServerOptions) {
        if (args.isSet(option))
            throw DbError(QStringLiteral("--%1 стосується лише сервера: вкажіть --driver mariadb.").arg(option));
    }
    if (takesPath && args.value(QStringLiteral("path")).isEmpty())
        throw DbError(QStringLiteral("Вкажіть файл вбудованої бази: --path ФАЙЛ."));
    return false;
}

// Checks the options against the command, then hands over to the one function that does the work;
// its result is the exit status. Account goes first as the only command that takes --from. Import
// and export skip forServer, because refuseWhereOptions has already turned away --driver and the
// rest.
int execute(const SetupCommandLine &commandLine)
{
    using Command = SetupCommandLine::Command;
    const QCommandLineParser &args = commandLine.options();
    if (commandLine.command() == Command::Account)
        return accountCommand(commandLine);
    if (args.isSet(QStringLiteral("from")))
        throw DbError(QStringLiteral("--from стосується лише команди account."));
    if (worksOnDataSource(commandLine.command()))
        refuseWhereOptions(args);
    const bool server = !worksOnDataSource(commandLine.command()) && forServer(commandLine.command(), args);
    switch (commandLine.command()) {
    case Command::Init:
        return server ? initOnServer(args) : init(args);
    case Command::Connect:
        return connectDesk(args, server);
    case Command::Index:
        return addIndex(args);
    case Command::Path:
        return printPath();
    case Command::Backup:
        return LibraryBackup::backupCommand(LibraryDataSource, commandLine.file());
    case Command::Restore:
        return LibraryBackup::restoreCommand(LibraryDataSource, commandLine.file());
    case Command::Migrate:
        return migrate(args, server);
    case Command::Import:
        return importFile(commandLine);
    case Command::Export:
        return exportFile(commandLine);
    case Command::Account:
        return accountCommand(commandLine);
    }
    return CommandFailed;
}

// The one place where errors of a command become text and a status: functions above throw, and the
// user sees the message on standard error, apart from results on standard output. DbError is
// caught first to show its own message; what() gives plain bytes, hence the conversion from the
// local encoding.
int run(const SetupCommandLine &commandLine)
{
    QTextStream err(stderr);
    try {
        return execute(commandLine);
    } catch (const DbError &error) {
        err << error.message() << '\n';
    } catch (const std::exception &error) {
        err << QString::fromLocal8Bit(error.what()) << '\n';
    }
    return CommandFailed;
}

} // namespace

// Reads the command line and either runs the command or answers on the spot. Help and version were
// asked for, so they go to standard output with status 0; usage and mistakes go to standard error
// with status 2, which leaves standard output empty for a script. The application object must come
// first, as arguments() depends on it.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("biblioteka-setup"));
    installUkrainianTranslations();

    SetupCommandLine commandLine;
    switch (commandLine.read(QCoreApplication::arguments())) {
    case SetupCommandLine::Request::RunCommand:
        return run(commandLine);
    case SetupCommandLine::Request::ShowHelp:
        QTextStream(stdout) << commandLine.help();
        return 0;
    case SetupCommandLine::Request::ShowVersion:
        QTextStream(stdout) << SetupCommandLine::version();
        return 0;
    case SetupCommandLine::Request::ShowUsage:
        QTextStream(stderr) << SetupCommandLine::usage();
        return WrongCommandLine;
    case SetupCommandLine::Request::Mistaken:
        QTextStream(stderr) << commandLine.mistake();
        return WrongCommandLine;
    }
    return WrongCommandLine;
}
