#pragma once

#include "datasource/datasourceconfig.h"
#include "engine/dberror.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The librarians' own accounts on the MariaDB server of a library: each may read and write
// the rows of that one library's database (SELECT, INSERT, UPDATE, DELETE) and nothing else;
// no definitions, no other database, no rights to hand on. The triggers of the search index
// run with the rights of the administrator who made them, so an account needs none beyond
// these. On a cluster the statements are definitions, and every node gets the account.
namespace Accounts {

// The host part an account is made for when none is named: any host.
inline const QString AnyHost = QStringLiteral("%");

struct Account
{
    QString name;
    QString host;
};

// Throw DbError unless the text can be an account's name (letters, digits, "_", "-", ".",
// 1 to 80 characters) or its host part (a name, an address, or a pattern of them with "%"
// and "_").
void checkName(const QString &name);
void checkHost(const QString &host);

// 'name'@'host', for the statements that cannot take them as bound values; checked first.
QString quotedAccount(const QString &name, const QString &host);

// The database name as a grant's pattern: "_" written as "\_", so that a grant on t_1 does
// not also cover tX1.
QString databasePattern(const QString &database);

// The one grant an account of database gets.
QString grantStatement(const QString &database, const QString &name, const QString &host);

// The statements run, logged in as admin on the server that library names (its database:
// library.database). Each throws DbError and leaves nothing half-made.
void add(const DataSourceConfig &library, const QString &admin, const QByteArray &adminPassword,
         const Account &account, const QByteArray &password);
// The accounts that have rights on the library's database, sorted; never their password hashes.
QList<Account> list(const DataSourceConfig &library, const QString &admin, const QByteArray &adminPassword);
void changePassword(const DataSourceConfig &library, const QString &admin, const QByteArray &adminPassword,
                    const Account &account, const QByteArray &password);
void remove(const DataSourceConfig &library, const QString &admin, const QByteArray &adminPassword,
            const Account &account);

// What a command needs of the account it logs in as, on the database it works on.
enum class Work {
    CreateLibrary, // init and migrate onto the server
    AddIndex,      // index
    ManageAccounts // account add, password, remove
};
QStringList rightsFor(Work work);

// Throws DbError, naming the account and the first right it lacks, unless user (logged in
// with password on target's server) holds every right the work needs on target.database,
// granted on every database or on that one. Run before the work starts: nothing changes.
void refuseWithoutRights(const DataSourceConfig &target, const QString &user, const QByteArray &password, Work work);

} // namespace Accounts
