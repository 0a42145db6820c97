#pragma once

#include "datasource/datasourceconfig.h"
#include "engine/sqlite.h"
#include "engine/schema.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// The rows of a library's tables as either engine stores them, read in key order and
// written in batches, and the checksum that compares one engine's rows with the other's.
// The migrate command is built from these.
namespace LibraryCopy {

// One stored value, as the engine gave it: an embedded file keeps a number, a blob or
// bytes that are not UTF-8 in any column, and they are carried as they are.
using Cell = Sqlite::Value;
using Row = std::vector<Cell>;

// Row count and checksum of one table.
struct TableSum
{
    qint64 rows = 0;
    QString digest; // the first 16 hex digits of SHA-256, enough to tell tables apart at a glance
    bool operator==(const TableSum &other) const { return rows == other.rows && digest == other.digest; }
    bool operator!=(const TableSum &other) const { return !(*this == other); }
};

// Sums a table's rows as they are read: SHA-256 over every value's text form, its length
// first, NULL told apart from empty text. The same rows in the same order give the same
// sum whichever engine they were read through.
class TableHasher
{
public:
    void add(const Row &row);
    qint64 rows() const { return m_rows; }
    TableSum sum() const;

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_rows = 0;
};

// A library's database on one engine, through one connection of its own.
class Library
{
public:
    virtual ~Library();

    virtual Schema::Engine engine() const = 0;
    // Where it is, for messages: a file, or server and database.
    virtual QString place() const = 0;
    // The table's columns in table order; empty when the table is missing.
    virtual QStringList columnsOf(const QString &table) = 0;
    virtual qint64 countRows(const Schema::Table &table) = 0;
    // Every row, its columns in table order, in the order of the key.
    virtual void readRows(const Schema::Table &table, const std::function<void(const Row &)> &each) = 0;
    // Inserts the rows as they are, keys included: one statement, prepared once for each
    // batch size.
    virtual void writeRows(const Schema::Table &table, const Row *rows, int count) = 0;

    // All that is read from here on comes from one moment of the database, whatever desks
    // write meanwhile.
    // Ended by rollback().
    virtual void beginSnapshot() = 0;
    void begin();
    void commit();
    void rollback();

    void run(const QString &sql, const QVariantList &values = {});
    QSqlDatabase &db() { return m_db; }

protected:
    // A connection of its own, not yet open, through the Qt driver named.
    explicit Library(const QString &driver);
    void closeConnection();

    QSqlDatabase m_db;

private:
    QString m_connectionName;
};

// An embedded file through the engine's own API beside QSQLITE: stored bytes are read and
// bound exactly, whatever they are.
class EmbeddedFile : public Library
{
public:
    enum class Mode { ReadOnly, NewFile };
    EmbeddedFile(const QString &path, Mode mode);
    ~EmbeddedFile() override;

    Schema::Engine engine() const override { return Schema::Engine::Embedded; }
    QString place() const override { return m_path; }
    QStringList columnsOf(const QString &table) override;
    qint64 countRows(const Schema::Table &table) override;
    void readRows(const Schema::Table &table, const std::function<void(const Row &)> &each) override;
    void writeRows(const Schema::Table &table, const Row *rows, int count) override;
    void beginSnapshot() override;

    void close();

private:
    sqlite3 *handle();
    Sqlite::Statement &insertStatement(const Schema::Table &table, int rows);

    QString m_path;
    std::map<std::pair<QString, int>, Sqlite::Statement> m_inserts;
};

// A database on a MariaDB server, logged in with the password given (never kept); with an
// empty config.database, the server itself.
class ServerDatabase : public Library
{
public:
    ServerDatabase(const DataSourceConfig &config, const QString &user, const QByteArray &password);
    ~ServerDatabase() override;

    Schema::Engine engine() const override { return Schema::Engine::Server; }
    QString place() const override;
    QStringList columnsOf(const QString &table) override;
    qint64 countRows(const Schema::Table &table) override;
    void readRows(const Schema::Table &table, const std::function<void(const Row &)> &each) override;
    void writeRows(const Schema::Table &table, const Row *rows, int count) override;
    void beginSnapshot() override;

    // The tables of the database now.
    QStringList tableNames();

private:
    QSqlQuery &insertStatement(const Schema::Table &table, int rows);

    DataSourceConfig m_config;
    std::map<std::pair<QString, int>, std::unique_ptr<QSqlQuery>> m_inserts;
};

// Whether a server's UTF-8 columns can keep the value as it is: always, unless it is text
// or a blob whose bytes are not UTF-8.
bool serverCanHold(const Cell &cell);
// "таблиця user, ключ 5, стовпець name: D0 A8 80", for messages about one stored value.
QString describeCell(const Schema::Table &table, const Row &row, size_t column);

// Copies every row of table in key order from one library into another, in batches of
// the fewest statements (each well inside a server's packet limit), and returns the sum of
// the rows as read. A row without a key is refused: the target would give it another.
// beforeBatch, when given, is called before each batch is written, with its rows and whether
// it is the table's last (to show progress, to stop between batches by throwing).
constexpr int RowsPerBatch = 1000;
TableSum copyTable(Library &from, Library &to, const Schema::Table &table,
                   const std::function<void(qint64 rows, bool lastOfTable)> &beforeBatch = {});

// "server:port/database" or "socket/database".
QString serverPlace(const DataSourceConfig &config);

// "SELECT id, klient, ... FROM user ORDER BY id;"
QString selectInKeyOrder(const Schema::Table &table);
// "INSERT INTO user (id, ...) VALUES (?, ...), (?, ...);" for rows rows, keys given.
QString insertRows(const Schema::Table &table, int rows);

} // namespace LibraryCopy
