#pragma once

#include "datasource/datasourceconfig.h"
#include "engine/dberror.h"
#include "datasource/passwordhash.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

// Creates a new, empty library database with its one user. The window program itself
// creates no tables.
namespace LibrarySetup {

// The login dialog takes no longer password.
constexpr int MaxPasswordLength = 31;

// Throws DbError when something is at path already, or a journal that the engine would
// take for the new database's own.
void refuseExisting(const QString &path);

// Opens a connection of its own to the embedded file (databaseName: a path, or a URI when
// options has QSQLITE_OPEN_URI), runs steps on it and closes it again. Returns what went
// wrong, empty when steps went through; steps report failures by throwing DbError.
QString onEmbeddedFile(const QString &databaseName, const QString &options,
                       const std::function<void(QSqlDatabase &)> &steps);

// Throws DbError unless the password is one that the login dialog can take: not empty,
// UTF-8 text, at most MaxPasswordLength characters.
void checkPassword(const QByteArray &password);

// Creates the embedded database file at path: the four tables, their indexes, the vars
// row, the grams search index and the stored login of user. Refuses an existing file, changing nothing; the new
// file is readable by its owner only. Throws DbError.
void createEmbedded(const QString &path, const QString &user, const QByteArray &password,
                    PasswordHash::Cost cost = PasswordHash::Cost::Interactive);

// Creates the grams index (SearchIndex::BooksGrams) of books' titles and authors,
// readers' names and loans, with the triggers that keep it in step, and fills it from the
// tables. Throws DbError.
void createGramIndex(QSqlDatabase &db);

// Adds the grams index to the existing embedded database at path, in one transaction, and
// takes the older trigram index away where the file has it. Refuses, changing nothing, when
// the file is missing, holds no library or has the grams index already. Throws DbError.
void addSearchIndex(const QString &path);

// Creates the library's database on the MariaDB server that target names (host and port,
// or socket; database), logged in as user: the database itself when missing (utf8mb4,
// Schema::ServerCollation), the four tables with generated keys, the unique identifier indexes,
// the loan indexes, the vars row and the grams search index (SearchSchema::createServerGramIndex).
// The server checks the login; no account is stored. Refuses, changing nothing, when any of
// the four tables or of the index's exists; a failure half-way takes away what it made.
// Throws DbError.
// With ServerIndex::Later the index is left for addServerSearchIndex, once the rows are
// in: a bulk load through its triggers, row by row, would take many times longer.
enum class ServerIndex { Now, Later };
void createOnServer(const DataSourceConfig &target, const QString &user, const QByteArray &password,
                    ServerIndex index = ServerIndex::Now);

// Adds the grams search index to the library's database on the server that target names,
// made before it, and fills it from the rows there (about 8 minutes for 1,000,000 books);
// desks may go on working meanwhile. Refuses, changing nothing, when the database has the
// index already, has no library tables, or texts in a collation other than
// Schema::ServerCollation; a failure half-way takes away what it made, and one cut short
// (the program stopped) is finished by running it again. Throws DbError.
void addServerSearchIndex(const DataSourceConfig &target, const QString &user, const QByteArray &password);

// Throws DbError unless name can be a database name on the server.
void checkServerDatabaseName(const QString &name);

// Writes the desk's data source section for target into the configuration file (driver,
// host and port or socket, database; never a password). Refuses, changing nothing, when
// the file has the section already. Throws DbError.
void writeServerDataSource(const DataSourceConfig &target);

// A connection to the server a data source names (not to a database on it), logged in as
// user, on the line the data source asks for; closed when the object goes. The password
// goes to the client library for the moment of connecting only. Throws DbError naming the
// server and the user.
class ServerConnection
{
public:
    ServerConnection(const DataSourceConfig &target, const QString &user, const QByteArray &password);
    ~ServerConnection();
    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// Where the data source's server is, for messages: its socket, or host:port.
QString serverPlace(const DataSourceConfig &target);

} // namespace LibrarySetup
