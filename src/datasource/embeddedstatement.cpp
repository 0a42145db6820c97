#include "datasource/embeddedstatement.h"

#include "datasource/boundvalue.h"
#include "datasource/dbconnection.h"
#include "engine/sqlite.h"

#include <sqlite3.h>

#include <limits>

namespace {

// Binds as the driver does: numbers as numbers, bytes as a blob, everything else as text.
int bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    switch (BoundValue::kindOf(value)) {
    case BoundValue::Kind::Null:
        return sqlite3_bind_null(statement, index);
    case BoundValue::Kind::Integer:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case BoundValue::Kind::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case BoundValue::Kind::Bytes: {
        const QByteArray bytes = BoundValue::bytesOf(value);
        return sqlite3_bind_blob64(statement, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    case BoundValue::Kind::Text:
        break;
    }
    const QByteArray utf8 = BoundValue::bytesOf(value);
    return sqlite3_bind_text64(statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
}

// One value of the statement's current row, kept as the engine holds it.
void appendColumn(CompactRows &store, sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        store.appendInteger(sqlite3_column_int64(statement, column));
        break;
    case SQLITE_FLOAT:
        store.appendFloat(sqlite3_column_double(statement, column));
        break;
    case SQLITE_BLOB: {
        const void *blob = sqlite3_column_blob(statement, column);
        store.appendBytes(CompactRows::Blob, static_cast<const char *>(blob),
                          static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        break;
    }
    case SQLITE_TEXT: {
        const unsigned char *text = sqlite3_column_text(statement, column);
        store.appendBytes(CompactRows::Text, reinterpret_cast<const char *>(text),
                          static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        break;
    }
    default:
        store.appendNull();
        break;
    }
}

} // namespace

EmbeddedStatement::EmbeddedStatement(DbConnection &connection, sqlite3 *handle)
    : m_connection(connection)
    , m_handle(handle)
{
}

sqlite3 *EmbeddedStatement::db() const
{
    return m_handle ? m_handle : Sqlite::handleOf(m_connection.handle());
}

// The connection's text for the failure, with the engine's message from the handle the
// statement ran on.
DbError EmbeddedStatement::failure(int resultCode, const QString &text) const
{
    if (text.isEmpty() && m_handle)
        return m_connection.errorFromEmbedded(resultCode, QString::fromUtf8(sqlite3_errmsg(m_handle)));
    return m_connection.errorFromEmbedded(resultCode, text);
}

EmbeddedStatement::~EmbeddedStatement()
{
    finalize();
}

void EmbeddedStatement::finalize()
{
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

// A list's key is its last column, and is not shown; the first batch starts below every
// key and has no key parameter.
void EmbeddedStatement::prepare(const ListSql &statement, const QVariantList &values)
{
    finalize();
    m_values = values;
    const bool keyed = statement.readInBatches();
    m_statement = prepared(keyed ? statement.firstBatch : statement.sql, keyed);
    const int columns = sqlite3_column_count(m_statement);
    m_keyColumn = keyed ? columns - 1 : -1;
    m_columns = keyed ? columns - 1 : columns;
    m_nextBatch = statement.nextBatch;
    m_batchRead = false;
    m_position.restart();
}

// Prepares the statement and binds the values. A list's batch may have one more
// parameter, the key it starts at: the values go to the others, in order, and
// m_keyParameter receives its index (0: none).
sqlite3_stmt *EmbeddedStatement::prepared(const QString &sql, bool keyed)
{
    sqlite3 *db = this->db();
    if (!db)
        throw DbError(QStringLiteral("Невідома помилка бази даних."));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &statement, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw failure(rc);
    }
    if (!statement) // only blanks or comments
        throw failure(SQLITE_MISUSE, QStringLiteral("No query"));
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        sqlite3_finalize(statement);
        throw failure(SQLITE_MISUSE, QStringLiteral("Unable to execute multiple statements at a time"));
    }
    const int keyIndex = keyed ? sqlite3_bind_parameter_index(statement, ListSql::KeyParameter.data()) : 0;
    const int parameters = sqlite3_bind_parameter_count(statement);
    if (parameters != m_values.size() + (keyIndex > 0 ? 1 : 0)) {
        sqlite3_finalize(statement);
        throw failure(SQLITE_RANGE, QStringLiteral("Parameter count mismatch"));
    }
    int next = 0;
    for (int index = 1; index <= parameters; ++index) {
        if (index == keyIndex)
            continue;
        rc = bindValue(statement, index, m_values.at(next++));
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw failure(rc);
        }
    }
    m_keyParameter = keyIndex;
    return statement;
}

// The engine runs a statement as its rows are stepped to: the labels are all there is to
// do before the first batch.
QStringList EmbeddedStatement::open(int)
{
    QStringList labels;
    for (int c = 0; c < m_columns; ++c)
        labels << QString::fromUtf8(sqlite3_column_name(m_statement, c)).remove(QLatin1Char('"'));
    return labels;
}

// Steps up to count rows into store. At the end of the rows, or on a failure, the
// statement is let go. A list's statement is reset after its batch, which ends its read of
// the file; the next batch goes on from the last key.
int EmbeddedStatement::fetchInto(CompactRows &store, int count)
{
    const bool keyed = m_keyColumn >= 0;
    if (keyed && m_statement)
        startBatch();
    m_position.beginBatch();
    int added = 0;
    while (added < count && m_statement) {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_DONE) {
            finalize(); // let go of the engine's statement as soon as the rows are all read
            break;
        }
        if (rc != SQLITE_ROW) {
            const DbError error = failure(rc);
            finalize();
            throw error;
        }
        if (keyed) {
            const qint64 key = sqlite3_column_int64(m_statement, m_keyColumn);
            if (!m_position.takes(key))
                continue;
        }
        const size_t rowStart = store.types.size();
        for (int c = 0; c < m_columns; ++c)
            appendColumn(store, m_statement, c);
        if (store.overflowed()) {
            // Offsets are 32-bit: the list ends before the row that would not fit.
            store.truncateValues(rowStart);
            finalize();
            throw DbError(QStringLiteral("Список завеликий, щоб показати його повністю."));
        }
        ++added;
    }
    if (keyed && m_statement)
        sqlite3_reset(m_statement);
    return added;
}

// The batches after the first run the statement that starts at a key, prepared once, at
// the second batch; the key goes in before every batch that has one.
void EmbeddedStatement::startBatch()
{
    if (m_batchRead && !m_nextBatch.isEmpty()) {
        finalize();
        m_statement = prepared(m_nextBatch, true);
        m_nextBatch.clear();
    }
    m_batchRead = true;
    const int rc = m_keyParameter > 0 ? sqlite3_bind_int64(m_statement, m_keyParameter, m_position.key()) : SQLITE_OK;
    if (rc != SQLITE_OK) {
        const DbError error = failure(rc);
        finalize();
        throw error;
    }
}

// The rows the statement itself changed, not those its triggers changed besides.
qint64 EmbeddedStatement::execute()
{
    const int rc = sqlite3_step(m_statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const DbError error = failure(rc);
        finalize();
        throw error;
    }
    const qint64 changed = sqlite3_changes64(sqlite3_db_handle(m_statement));
    finalize();
    return changed;
}
