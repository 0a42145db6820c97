#pragma once

#include "datasource/datasourceconfig.h"
#include "db/schema.h"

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

struct sqlite3;
struct sqlite3_stmt;

// The rows of a library's tables as either engine stores them, read in key order and
// written in batches, and the checksum that compares one engine's rows with the other's.
// The migrate command is built from these.
namespace LibraryCopy {

// One stored value, as the engine gave it: an embedded file keeps a number, a blob or
// bytes that are not UTF-8 in any column, and they are carried as they are.
struct Cell
{
    enum class Kind : quint8 { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // Text and Blob: the stored bytes

    // The value as text, the same for both engines: a number in decimal, a real in the
    // fewest digits that read back as the same number, text and blobs by their bytes.
    QByteArray textForm() const;
};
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
    sqlite3_stmt *insertStatement(const Schema::Table &table, int rows);
    void finalizeStatements();
    [[noreturn]] void fail(const QString &what);

    QString m_path;
    std::map<std::pair<QString, int>, sqlite3_stmt *> m_inserts;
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

// "server:port/database" or "socket/database".
QString serverPlace(const DataSourceConfig &config);

// "SELECT id, klient, ... FROM user ORDER BY id;"
QString selectInKeyOrder(const Schema::Table &table);
// "INSERT INTO user (id, ...) VALUES (?, ...), (?, ...);" for rows rows, keys given.
QString insertRows(const Schema::Table &table, int rows);

} // namespace LibraryCopy
