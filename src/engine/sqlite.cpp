/*
 * Opens SQLite databases, prepares and steps statements, and carries values in and out by the
 * engine's storage classes. Database and Statement each own one engine handle through a unique_ptr
 * whose deleter closes or finalizes it. A statement is bound, stepped while rows come, and reset
 * before it is bound again; the column readers work on the row of the last step. Methods that
 * throw build their DbError through error(), while tryRun and stepCode hand the raw result code to
 * the caller.
 */
#include "engine/sqlite.h"

#include <QFile>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

#include <utility>

namespace Sqlite {

// columnType and the switches on it cast the engine's number straight to StorageClass, so the two
// numberings must agree.
static_assert(int(StorageClass::Integer) == SQLITE_INTEGER && int(StorageClass::Float) == SQLITE_FLOAT
                  && int(StorageClass::Text) == SQLITE_TEXT && int(StorageClass::Blob) == SQLITE_BLOB
                  && int(StorageClass::Null) == SQLITE_NULL,
              "the storage classes carry the engine's own codes");

namespace {

// SQLITE_TRANSIENT makes the engine copy the bytes before the bind returns. SQLITE_STATIC makes it
// keep the caller's pointer, so the bytes must stay in place and unchanged while they are bound.
sqlite3_destructor_type destructorFor(Statement::Lifetime lifetime)
{
    return lifetime == Statement::Lifetime::Static ? SQLITE_STATIC : SQLITE_TRANSIENT;
}

QString leadingText(const QString &what, const QString &text)
{
    return what.isEmpty() ? text : QStringLiteral("%1: %2").arg(what, text);
}

// The extended code of the handle's last failure when it is the failure at hand: a handle
// gives primary codes only, unless asked otherwise, and only an extended one tells a unique
// index's refusal from the other constraints'.
int extendedCode(sqlite3 *db, int resultCode)
{
    const int extended = db ? sqlite3_extended_errcode(db) : resultCode;
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xff is 19, SQLITE_CONSTRAINT. If the low bytes differ, the handle is reporting some
    // other failure, and resultCode is kept.
    return (extended & 0xff) == (resultCode & 0xff) ? extended : resultCode;
}

} // namespace

// --- Value

Value Value::ofInteger(qint64 n)
{
    Value v;
    v.kind = StorageClass::Integer;
    v.integer = n;
    return v;
}

Value Value::ofReal(double d)
{
    Value v;
    v.kind = StorageClass::Float;
    v.real = d;
    return v;
}

Value Value::ofText(const QByteArray &utf8)
{
    Value v;
    v.kind = StorageClass::Text;
    v.bytes = utf8;
    return v;
}

Value Value::ofBlob(const QByteArray &data)
{
    Value v;
    v.kind = StorageClass::Blob;
    v.bytes = data;
    return v;
}

QByteArray Value::textForm() const
{
    switch (kind) {
    case StorageClass::Null:
        return {};
    case StorageClass::Integer:
        return QByteArray::number(integer);
    case StorageClass::Float:
        // QString::number ignores the user's locale, so the separator is always a point. A real
        // 1.0 gives "1", the same text as the integer 1.
        return QString::number(real, 'g', QLocale::FloatingPointShortest).toLatin1();
    case StorageClass::Text:
    case StorageClass::Blob:
        return bytes;
    }
    return {};
}

// --- errors

DbError::Kind kindOf(int resultCode)
{
    // Compared before the mask below, which would reduce both to plain SQLITE_CONSTRAINT. Other
    // constraints, such as NOT NULL, end as Failure.
    if (resultCode == SQLITE_CONSTRAINT_UNIQUE || resultCode == SQLITE_CONSTRAINT_PRIMARYKEY)
        return DbError::Kind::UniqueViolation;
    switch (resultCode & 0xff) { // the primary code of an extended one
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError::Kind::Busy;
    case SQLITE_READONLY:
        return DbError::Kind::ReadOnly;
    default:
        return DbError::Kind::Failure;
    }
}

DbError error(int resultCode, const QString &engineText, const QString &what)
{
    const QString text = engineText.isEmpty() ? QString::fromUtf8(sqlite3_errstr(resultCode)) : engineText;
    return DbError(leadingText(what, text), kindOf(resultCode));
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    // Each Qt driver puts its own pointer type in the variant, so the type name is checked before
    // the cast. The handle still belongs to the Qt connection: it must not be closed by the caller
    // or used after that connection closes.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// --- Database

Database::Database(const QString &path, int flags, const QString &what)
{
    open(QFile::encodeName(path), flags, path, what);
}

Database Database::atUri(const QString &path, const QString &query, int flags, const QString &what)
{
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QLatin1Char('?') + query;
    Database db;
    db.open(uri.toUtf8(), flags | SQLITE_OPEN_URI, path, what);
    return db;
}

// name is what the engine opens, path what a failure names.
void Database::open(const QByteArray &name, int flags, const QString &path, const QString &what)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    // Taken over before rc is checked, so that a handle from a failed open is closed too.
    m_db.reset(db);
    if (rc == SQLITE_OK)
        return;
    // A handle comes back even from most failed opens, and only it has the detailed text.
    const QString why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    close();
    throw error(rc, why, QStringLiteral("Не вдалося відкрити %1 %2").arg(what, path));
}

void Database::setBusyTimeout(int ms)
{
    sqlite3_busy_timeout(raw(), ms);
}

void Database::Close::operator()(sqlite3 *db) const
{
    sqlite3_close_v2(db);
}

void Database::close()
{
    m_db.reset();
}

QString Database::lastMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(raw()));
}

// After close() there is no handle: resultCode is then used as given, and error() supplies the
// engine's general text for it.
DbError Database::failure(int resultCode, const QString &what) const
{
    return error(extendedCode(raw(), resultCode), raw() ? lastMessage() : QString(), what);
}

Statement Database::prepare(QByteArrayView sql, const QString &what) const
{
    return Statement(raw(), sql, what);
}

// Statements run in order up to the first failure; the earlier ones stay done unless the caller
// rolls back a transaction around them. Rows are dropped, as no callback is given.
int Database::tryRun(QByteArrayView sql) const
{
    const QByteArray text = sql.toByteArray(); // the engine wants it ended by a zero byte
    return sqlite3_exec(raw(), text.constData(), nullptr, nullptr, nullptr);
}

void Database::run(QByteArrayView sql) const
{
    const int rc = tryRun(sql);
    if (rc != SQLITE_OK)
        throw failure(rc);
}

QStringList Database::column(QByteArrayView sql) const
{
    Statement statement = prepare(sql);
    QStringList out;
    // A NULL becomes an empty string here, the same as an empty text.
    while (statement.step())
        out << statement.text(0);
    return out;
}

// --- Statement

Statement::Statement(sqlite3 *db, QByteArrayView sql, const QString &what)
    : m_what(what)
{
    sqlite3_stmt *statement = nullptr;
    // The length is passed, so sql needs no zero byte at its end. Text after the first statement
    // is ignored, as no tail pointer is given. Text holding only a comment succeeds with no
    // statement, which operator bool shows as false.
    const int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &statement, nullptr);
    m_statement.reset(statement);
    if (rc != SQLITE_OK) {
        finalize();
        throw error(rc, QString::fromUtf8(sqlite3_errmsg(db)), m_what);
    }
}

void Statement::Finalize::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

void Statement::finalize()
{
    m_statement.reset();
}

DbError Statement::failure(int resultCode) const
{
    sqlite3 *db = raw() ? sqlite3_db_handle(raw()) : nullptr;
    return error(extendedCode(db, resultCode), db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString(), m_what);
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(raw());
}

int Statement::parameterIndex(const char *name) const
{
    return sqlite3_bind_parameter_index(raw(), name);
}

// The statement must be new or reset: the engine answers a bind after a step with SQLITE_MISUSE,
// which is thrown. A bound value survives reset() until it is replaced or cleared.
void Statement::bind(int index, const Value &value, Lifetime lifetime)
{
    int rc = SQLITE_MISUSE;
    switch (value.kind) {
    case StorageClass::Null:
        rc = sqlite3_bind_null(raw(), index);
        break;
    case StorageClass::Integer:
        rc = sqlite3_bind_int64(raw(), index, value.integer);
        break;
    case StorageClass::Float:
        rc = sqlite3_bind_double(raw(), index, value.real);
        break;
    case StorageClass::Text:
        // constData() is not null even for an empty array, so empty bytes are bound as an empty
        // text; a null pointer would bind NULL.
        rc = sqlite3_bind_text64(raw(), index, value.bytes.constData(), sqlite3_uint64(value.bytes.size()),
                                 destructorFor(lifetime), SQLITE_UTF8);
        break;
    case StorageClass::Blob:
        rc = sqlite3_bind_blob64(raw(), index, value.bytes.constData(), sqlite3_uint64(value.bytes.size()),
                                 destructorFor(lifetime));
        break;
    }
    if (rc != SQLITE_OK)
        throw failure(rc);
}

void Statement::bind(const char *name, const Value &value, Lifetime lifetime)
{
    const int index = parameterIndex(name);
    // Parameters count from 1, so 0 means the statement has no such name. The name includes its
    // prefix: ":id", not "id".
    if (index == 0)
        throw failure(SQLITE_RANGE);
    bind(index, value, lifetime);
}

void Statement::bindInteger(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(raw(), index, value);
    if (rc != SQLITE_OK)
        throw failure(rc);
}

void Statement::bindText(int index, QByteArrayView utf8, Lifetime lifetime)
{
    // A view over a null pointer is bound as NULL, one of size zero over a real address as an
    // empty text.
    const int rc = sqlite3_bind_text64(raw(), index, utf8.data(), sqlite3_uint64(utf8.size()),
                                       destructorFor(lifetime), SQLITE_UTF8);
    if (rc != SQLITE_OK)
        throw failure(rc);
}

int Statement::stepCode()
{
    return sqlite3_step(raw());
}

bool Statement::step()
{
    const int rc = stepCode();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // SQLITE_BUSY lands here too and reaches the caller as DbError::Kind::Busy.
    throw failure(rc);
}

void Statement::reset()
{
    // The result is dropped because it only repeats the failure of the last step. Bound values
    // stay; clearBindings() sets them to NULL.
    sqlite3_reset(raw());
}

void Statement::clearBindings()
{
    sqlite3_clear_bindings(raw());
}

int Statement::columnCount() const
{
    return sqlite3_column_count(raw());
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(raw(), column));
}

// Ask before reading the column in another form: once the engine has converted a value, the type
// it reports is undefined.
StorageClass Statement::columnType(int column) const
{
    return StorageClass(sqlite3_column_type(raw(), column));
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(raw(), column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(raw(), column);
}

// The pointer first, then the size: the engine's rule for reading a value's bytes.
QByteArrayView Statement::bytes(int column) const
{
    // Asking a blob for its text would make the engine convert it, so blobs have their own call. A
    // number arrives in its text form; NULL gives a null pointer and size 0, an empty view.
    const void *data = columnType(column) == StorageClass::Blob ? sqlite3_column_blob(raw(), column)
                                                                : static_cast<const void *>(sqlite3_column_text(raw(), column));
    return QByteArrayView(static_cast<const char *>(data), sqlite3_column_bytes(raw(), column));
}

QString Statement::text(int column) const
{
    const QByteArrayView utf8 = bytes(column);
    // Bytes that are not valid UTF-8 turn into replacement characters here; bytes() and value()
    // keep them exact.
    return QString::fromUtf8(utf8.data(), utf8.size());
}

Value Statement::value(int column) const
{
    // The type is read first and only the matching reader called, so nothing is converted. Texts
    // and blobs are copied, so the Value outlives the next step.
    switch (columnType(column)) {
    case StorageClass::Integer:
        return Value::ofInteger(integer(column));
    case StorageClass::Float:
        return Value::ofReal(real(column));
    case StorageClass::Text:
        return Value::ofText(bytes(column).toByteArray());
    case StorageClass::Blob:
        return Value::ofBlob(bytes(column).toByteArray());
    case StorageClass::Null:
        break;
    }
    return Value();
}

} // namespace Sqlite
