#pragma once

#include "engine/dberror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// The embedded engine through its own C interface, for what Qt's driver does not offer:
// exact stored bytes, the online page copy, traces, a reader's own handle. Every failure
// becomes a DbError through Sqlite::error, so that a caller tells a busy file or a unique
// index's refusal from other trouble the same way whichever code met it.
namespace Sqlite {

// The engine's storage classes, by the engine's own codes (SQLITE_INTEGER ... SQLITE_NULL).
enum class StorageClass : unsigned char { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

// One stored value as the engine gave it or is to take it: a number, or the bytes of a text
// or a blob exactly as stored (an embedded file may hold bytes that are not UTF-8 in any
// column).
struct Value
{
    StorageClass kind = StorageClass::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // Text and Blob

    static Value ofInteger(qint64 n);
    static Value ofReal(double d);
    static Value ofText(const QByteArray &utf8);
    static Value ofBlob(const QByteArray &data);

    bool isNull() const { return kind == StorageClass::Null; }
    bool holdsBytes() const { return kind == StorageClass::Text || kind == StorageClass::Blob; }
    // The value as text, the same for either engine: a number in decimal, a real in the
    // fewest digits that read back as the same number, text and blobs by their bytes.
    QByteArray textForm() const;
};

// What a result code says happened: a unique index refused (extended codes), another
// desk holds the file, the file takes no changes, or another failure.
DbError::Kind kindOf(int resultCode);
// The one converter: the engine's text (what leads it, when given) and the kind of its code.
DbError error(int resultCode, const QString &engineText, const QString &what = QString());

// The engine's own handle behind an embedded Qt connection, for what Qt's driver does not
// offer; null for a connection to another engine.
sqlite3 *handleOf(const QSqlDatabase &db);

class Statement;

// An owning connection, closed when it goes (or by close()).
class Database
{
public:
    // Opens path (a file name, or a file: URI with SQLITE_OPEN_URI among the flags) with the
    // engine's open flags. Throws DbError "Не вдалося відкрити <what> <path>: <why>".
    Database(const QString &path, int flags, const QString &what);
    // Opens path as a file: URI with the given query ("mode=rw": never create a missing
    // file); SQLITE_OPEN_URI is added to the flags. Its failure names path, not the URI.
    static Database atUri(const QString &path, const QString &query, int flags, const QString &what);

    sqlite3 *raw() const { return m_db.get(); }
    void setBusyTimeout(int ms);
    void close();

    // The last failure on this handle as a DbError, led by what when given.
    DbError failure(int resultCode, const QString &what = QString()) const;
    QString lastMessage() const;

    Statement prepare(QByteArrayView sql, const QString &what = QString()) const;
    // One or more statements without values (pragmas, BEGIN, COMMIT); throws on failure.
    void run(QByteArrayView sql) const;
    // The same, giving the engine's result code for callers that tell failures apart.
    int tryRun(QByteArrayView sql) const;
    // The first column of every row, as text.
    QStringList column(QByteArrayView sql) const;

private:
    Database() = default;
    void open(const QByteArray &name, int flags, const QString &path, const QString &what);

    // _v2: statements still open keep the engine's connection until they are finalized.
    struct Close
    {
        void operator()(sqlite3 *db) const;
    };
    std::unique_ptr<sqlite3, Close> m_db;
};

// A prepared statement, finalized when it goes. Parameters are 1-based, columns 0-based.
class Statement
{
public:
    // Prepares the first statement of sql on db. Its failures are the engine's text, led by
    // what when given (the statement, or what it does). Throws DbError.
    Statement(sqlite3 *db, QByteArrayView sql, const QString &what = QString());
    Statement() = default;

    sqlite3_stmt *raw() const { return m_statement.get(); }
    explicit operator bool() const { return m_statement != nullptr; }
    void finalize();

    int parameterCount() const;
    // The index of ":name" (or "@name", "$name"), 0 when the statement has none.
    int parameterIndex(const char *name) const;
    // Bound values are copied when the engine needs them (text and blobs stay the caller's
    // with Lifetime::Static, which must then outlive the step).
    enum class Lifetime { Copied, Static };
    void bind(int index, const Value &value, Lifetime lifetime = Lifetime::Copied);
    void bind(const char *name, const Value &value, Lifetime lifetime = Lifetime::Copied);
    void bindInteger(int index, qint64 value);
    void bindText(int index, QByteArrayView utf8, Lifetime lifetime = Lifetime::Copied);

    // True at a row, false once the rows are all read; throws DbError on a failure.
    bool step();
    // The engine's own result code of a step, for callers that handle it themselves.
    int stepCode();
    void reset();
    void clearBindings();

    int columnCount() const;
    QString columnName(int column) const;
    StorageClass columnType(int column) const;
    Value value(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // A text's or a blob's bytes, valid until the next step, reset or finalize.
    QByteArrayView bytes(int column) const;
    QString text(int column) const;

    DbError failure(int resultCode) const;

private:
    struct Finalize
    {
        void operator()(sqlite3_stmt *statement) const;
    };
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
    QString m_what; // what leads the messages
};

} // namespace Sqlite
