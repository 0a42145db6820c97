/*
 * Manages the accounts that may use one library's database on a MariaDB server, and tests
 * beforehand whether a login has the rights for a job. What a statement cannot take as a bound
 * value (account, database pattern, password hash) is matched against a strict pattern first and
 * then put into its text; the rest is bound. Adding goes from checked texts to hash, CREATE USER
 * and GRANT. Changing a password and removing first look in mysql.db for the account's grant on
 * this library, the same rows that the listing reads.
 */
#include "accounts.h"

#include "datasource/dbconnection.h"
#include "datasource/secret.h"
#include "datasource/sqlrun.h"
#include "librarysetup.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <mysqld_error.h>

namespace Accounts {

namespace {

// What the desk does on its library's rows, and all it does.
const QStringList DeskRights = {QStringLiteral("SELECT"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                                QStringLiteral("DELETE")};

// The server's answer (ER_CANNOT_USER) to CREATE USER for an account that exists, and to
// ALTER or DROP USER for one that does not.
constexpr int AccountOperationFailed = ER_CANNOT_USER;

using LibrarySetup::serverPlace;
using AdminConnection = LibrarySetup::ServerConnection;

// The server's hash of the password, made from a bound value, so that the password itself
// never stands in a statement's text (nor in the server's logs of statements).
QString passwordHash(const QSqlDatabase &db, const QByteArray &password)
{
    QString text = QString::fromUtf8(password);
    // Declared after text, so it is destroyed first, while text still exists, and that also holds
    // when the query or the shape check throws.
    const Wipe::OnExit decoded(text);
    const QString hash = SqlRun::scalar(db, QStringLiteral("SELECT PASSWORD(?);"), {text}).toString();
    // The hash goes between quotes into CREATE USER and ALTER USER, so its form is tested before
    // use: a star and 40 uppercase hex digits. A null answer becomes an empty string here and is
    // refused, and so is the empty hash the server gives for an empty password.
    static const QRegularExpression shape(QStringLiteral("^\\*[0-9A-F]{40}$"));
    if (!shape.match(hash).hasMatch())
        throw DbError(QStringLiteral("Сервер не дав хешу пароля; нічого не змінено."));
    return hash;
}

QString describe(const Account &account)
{
    return quotedAccount(account.name, account.host);
}

// mysql.db stores the database as the pattern that was granted, so the comparison must use the
// escaped form: for lib_1 the row holds lib\_1. An account whose rights are all global has no row
// there and does not count.
bool isLibraryAccount(const QSqlDatabase &db, const QString &database, const Account &account)
{
    return SqlRun::scalar(db, QStringLiteral("SELECT COUNT(*) FROM mysql.db WHERE Db = ? AND User = ? AND Host = ?;"),
                          {databasePattern(database), account.name, account.host})
               .toInt()
        > 0;
}

// An administrator could alter or drop every account on the server, root included; this check
// keeps password changes and removals to accounts with a grant on this library. It must run before
// the statement it guards.
void refuseForeignAccount(const QSqlDatabase &db, const QString &database, const Account &account)
{
    if (!isLibraryAccount(db, database, account))
        throw DbError(QStringLiteral("Обліковий запис %1 не є обліковим записом бібліотеки «%2» (biblioteka-setup "
                                     "account list показує їх); нічого не змінено.")
                          .arg(describe(account), database));
}

// Runs a statement about an account; its "operation failed" answer told in words.
void runAbout(const QSqlDatabase &db, const QString &sql, const QString &whenRefused)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return;
    const QSqlError error = query.lastError();
    // The code alone does not say whether the account exists or is missing; that depends on the
    // verb, so the caller passes the fitting sentence. An error code that is not a number turns
    // into 0 and takes the general branch below.
    if (error.nativeErrorCode().toInt() == AccountOperationFailed)
        throw DbError(whenRefused);
    throw DbError(QStringLiteral("Сервер відмовив: %1; нічого не змінено.").arg(DbConnection::engineMessage(error)));
}

// The current login as information_schema writes its grantees: 'name'@'host'.
const char *const CurrentGrantee = "CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''', "
                                   "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')";

} // namespace

// Quotes, backslashes, spaces and "@" are outside the set, and quotedAccount relies on that.
// Letters of any script count: "Каса-2" passes with 6 characters, while an empty name or one of 81
// is refused.
void checkName(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[\\p{L}\\p{Nd}_.-]{1,80}$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!allowed.match(name).hasMatch())
        throw DbError(QStringLiteral("Ім'я облікового запису «%1» не підходить: дозволено від 1 до 80 літер, цифр і "
                                     "знаків «_», «-», «.».")
                          .arg(name));
}

void checkHost(const QString &host)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.%:/-]{1,255}$"));
    if (!allowed.match(host).hasMatch())
        throw DbError(QStringLiteral("Адреса «%1» для --from не підходить: потрібна назва чи адреса комп'ютера або "
                                     "шаблон з «%» (наприклад 192.168.1.%), з латинських літер, цифр і знаків "
                                     "«.», «-», «_», «:», «/».")
                          .arg(host));
}

QString quotedAccount(const QString &name, const QString &host)
{
    checkName(name);
    checkHost(host);
    // Neither can hold a quote or a backslash once checked.
    return QStringLiteral("'%1'@'%2'").arg(name, host);
}

QString databasePattern(const QString &database)
{
    // replace() edits in place, hence the copy. Only "_" is escaped; the other wildcard, "%", is
    // kept out of grants by the name check in grantStatement.
    QString pattern = database;
    return pattern.replace(QLatin1Char('_'), QStringLiteral("\\_"));
}

QString grantStatement(const QString &database, const QString &name, const QString &host)
{
    // Without backticks in the name it can stand between them below. For lib_1, desk and % the
    // result is GRANT SELECT, INSERT, UPDATE, DELETE ON `lib\_1`.* TO 'desk'@'%'.
    static const QRegularExpression databaseName(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    if (!databaseName.match(database).hasMatch())
        throw DbError(QStringLiteral("Назва бази даних на сервері «%1» не підходить.").arg(database));
    return QStringLiteral("GRANT %1 ON `%2`.* TO %3")
        .arg(DeskRights.join(QStringLiteral(", ")), databasePattern(database), quotedAccount(name, host));
}

void add(const DataSourceConfig &library, const QString &admin, const QByteArray &adminPassword,
         const Account &account, const QByteArray &password)
{
    // Both texts are built before connecting, so a bad account or database name throws while the
    // server is still untouched.
    const QString who = quotedAccount(account.name, account.host);
    const QString grant = grantStatement(library.database, account.name, account.host);
    AdminConnection server(library, admin, adminPassword);
    const QSqlDatabase db = server.db();
    const QString hash = passwordHash(db, password);
    // There is no IF NOT EXISTS: an existing account must end the call here, or the DROP USER
    // below could hit an account this call did not make. Both values go in through one arg() call,
    // because a host such as 10.0.%2 would have its "%2" replaced by the hash if the calls were
    // chained.
    runAbout(db, QStringLiteral("CREATE USER %1 IDENTIFIED BY PASSWORD '%2'").arg(who, hash),
             QStringLiteral("Обліковий запис %1 на сервері вже є; нічого не змінено.").arg(who));
    try {
        SqlRun::runUnprepared(db, grant);
    } catch (const DbError &error) {
        // An account without its rights is of no use to anyone: it goes again.
        try {
            SqlRun::runUnprepared(db, QStringLiteral("DROP USER %1").arg(who));
        } catch (const DbError &) {
            throw DbError(QStringLiteral("Обліковий запис %1 створено, але права на базу «%2» надати не вдалося: %3. "
                                         "Видаліть його командою biblioteka-setup account remove.")
                              .arg(who, library.database, error.message()));
        }
        throw DbError(QStringLiteral("Не вдалося надати обліковому запису %1 права на базу «%2»: %3; нічого не змінено.")
                          .arg(who, library.database, error.message()));
    }
}

QList<Account> list(const DataSourceConfig &library, const QString &admin, const QByteArray &adminPassword)
{
    AdminConnection server(library, admin, adminPassword);
    QSqlQuery rows = SqlRun::run(server.db(),
                                 QStringLiteral("SELECT User, Host FROM mysql.db WHERE Db = ? ORDER BY User, Host;"),
                                 {databasePattern(library.database)});
    QList<Account> out;
    // Copies the rows into plain strings while the connection is still there. One name with two
    // hosts gives two entries, and no grants give an empty list.
    while (rows.next())
        out << Account{rows.value(0).toString(), rows.value(1).toString()};
    return out;
}

void changePassword(const DataSourceConfig &library, const QString &admin, const QByteArray &adminPassword,
                    const Account &account, const QByteArray &password)
{
    const QString who = quotedAccount(account.name, account.host);
    AdminConnection server(library, admin, adminPassword);
    const QSqlDatabase db = server.db();
    // Comes before the hash is made, so an account outside this library is refused without its new
    // password being sent to the server.
    refuseForeignAccount(db, library.database, account);
    const QString hash = passwordHash(db, password);
    // Replaces only the password; the account's grants stay. Should the account vanish after the
    // check above, the server's refusal is told with the sentence given here.
    runAbout(db, QStringLiteral("ALTER USER %1 IDENTIFIED BY PASSWORD '%2'").arg(who, hash),
             QStringLiteral("Облікового запису %1 на сервері немає; нічого не змінено.").arg(who));
}

void remove(const DataSourceConfig &library, const QString &admin, const QByteArray &adminPassword,
            const Account &account)
{
    const QString who = quotedAccount(account.name, account.host);
    AdminConnection server(library, admin, adminPassword);
    const QSqlDatabase db = server.db();
    refuseForeignAccount(db, library.database, account);
    // DROP USER takes away all the account's grants, those on other databases of the server too.
    runAbout(db, QStringLiteral("DROP USER %1").arg(who),
             QStringLiteral("Облікового запису %1 на сервері немає; нічого не змінено.").arg(who));
}

// The words must match PRIVILEGE_TYPE in information_schema, since refuseWithoutRights compares
// them as text. Their order decides which missing right is reported first.
QStringList rightsFor(Work work)
{
    switch (work) {
    case Work::CreateLibrary:
        return QStringList{QStringLiteral("CREATE"), QStringLiteral("DROP"), QStringLiteral("TRIGGER")} + DeskRights;
    case Work::AddIndex:
        return QStringList{QStringLiteral("CREATE"), QStringLiteral("DROP"), QStringLiteral("TRIGGER")} + DeskRights;
    // A GRANT can hand on only rights the grantor holds, so the four desk rights are needed here
    // besides GRANT OPTION.
    case Work::ManageAccounts:
        return QStringList{QStringLiteral("CREATE USER"), QStringLiteral("GRANT OPTION")} + DeskRights;
    }
    // Reached only by a value outside the enum. An empty list demands nothing, so a new kind of
    // work needs its own case above.
    return {};
}

void refuseWithoutRights(const DataSourceConfig &target, const QString &user, const QByteArray &password, Work work)
{
    AdminConnection server(target, user, password);
    // One arg() call fills both "%1" places. LIKE has the real name on its left because
    // TABLE_SCHEMA holds the granted pattern: lib_1 matches the rows lib\_1 and lib%.
    const QString sql = QStringLiteral("SELECT PRIVILEGE_TYPE, IS_GRANTABLE FROM information_schema.USER_PRIVILEGES "
                                       "WHERE GRANTEE = %1 "
                                       "UNION ALL SELECT PRIVILEGE_TYPE, IS_GRANTABLE FROM information_schema.SCHEMA_PRIVILEGES "
                                       "WHERE GRANTEE = %1 AND ? LIKE TABLE_SCHEMA;")
                            .arg(QString::fromLatin1(CurrentGrantee));
    QSqlQuery rows = SqlRun::run(server.db(), sql, {target.database});
    QStringList held;
    while (rows.next()) {
        held << rows.value(0).toString();
        // GRANT OPTION has no row of its own; it shows as a flag on the other rights. It may be
        // added several times, which does no harm to contains().
        if (rows.value(1).toString() == QLatin1String("YES"))
            held << QStringLiteral("GRANT OPTION");
    }
    for (const QString &right : rightsFor(work)) {
        if (!held.contains(right))
            throw DbError(QStringLiteral("Обліковий запис %1 не має на сервері %2 права %3 на базу «%4», потрібного для "
                                         "цієї команди; нічого не змінено. Запустіть її як root.")
                              .arg(user, serverPlace(target), right, target.database));
    }
}

} // namespace Accounts
