#include "datasource/dbquery.h"

#include "datasource/boundvalue.h"
#include "datasource/dbconnection.h"
#include "datasource/dberror.h"
#include "datasource/sqlitehandle.h"

#include <QSqlError>

#include <sqlite3.h>

#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// A list over one source in the order of key: the statement as written, and the forms that
// read it a batch at a time, the key in one more column. The first batch reads from the
// start without a bound on the key, which the full-text index would otherwise have to
// seek to in every term's list of rows.
ListSql listOverOneSource(const QString &select, const QString &source, const QString &condition, const QString &key,
                          bool orderWritten)
{
    const QString where = condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition;
    const QString order = QStringLiteral(" ORDER BY ") + key + QLatin1Char(';');
    const QString keyed = select + QStringLiteral(", ") + key + QStringLiteral(" FROM ") + source;
    const QString fromKey = key + QStringLiteral(" >= ") + ListSql::KeyParameter;
    ListSql list;
    list.sql = select + QStringLiteral(" FROM ") + source + where + (orderWritten ? order : QStringLiteral(";"));
    list.firstBatch = keyed + where + order;
    list.nextBatch = keyed + QStringLiteral(" WHERE ")
        + (condition.isEmpty() ? fromKey : QLatin1Char('(') + condition + QStringLiteral(") AND ") + fromKey) + order;
    return list;
}

// The heap keeps what a long list freed for later use, so a desk that once scrolled a very
// large list would hold that memory all day. Once the lists have let go of such rows, the
// free memory goes back to the system. Small lists are left to the allocator.
void returnFreedMemory(size_t droppedBytes)
{
#ifdef __GLIBC__
    constexpr size_t Worthwhile = 16 * 1024 * 1024;
    if (droppedBytes >= Worthwhile)
        malloc_trim(0);
#else
    Q_UNUSED(droppedBytes);
#endif
}

} // namespace

ListSql ListSql::inTableOrder(const QString &select, const QString &source, const QString &condition, const QString &key)
{
    return listOverOneSource(select, source, condition, key, false);
}

ListSql ListSql::orderedBy(const QString &select, const QString &source, const QString &condition, const QString &key)
{
    return listOverOneSource(select, source, condition, key, true);
}

DbQuery::DbQuery(DbConnection *connection, const QString &objectName, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    setObjectName(objectName);
    // The engine cannot close its handle while one of its statements lives.
    connect(connection, &DbConnection::aboutToCloseHandle, this, [this] { releaseStatement(); });
}

DbQuery::~DbQuery()
{
    finalizeStatement();
}

bool DbQuery::embedded() const
{
    return m_connection->driver() == DataSourceConfig::Driver::Sqlite;
}

void DbQuery::finalizeStatement()
{
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

void DbQuery::run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        const DbError error = m_connection->errorFrom(query.lastError());
        // Found dropped (a server restart, an idle timeout) before anything ran: the
        // statement goes once more, on a fresh connection.
        if (!m_connection->mayRetryOnFreshConnection(error))
            throw error;
        query = QSqlQuery(m_connection->handle());
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw m_connection->errorFrom(query.lastError());
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw m_connection->errorFrom(query.lastError());
}

// Prepares the statement and binds its values. With keyParameter, the statement may have
// one more parameter, the key a list's batch starts at: the values go to the others, in
// order, and keyParameter receives its index (0: none).
sqlite3_stmt *DbQuery::runEmbedded(const QString &sql, const QVariantList &values, int *keyParameter)
{
    sqlite3 *db = sqliteHandle(m_connection->handle());
    if (!db)
        throw DbError(QStringLiteral("Невідома помилка бази даних."));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &statement, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw m_connection->errorFromEmbedded(rc);
    }
    if (!statement) // only blanks or comments
        throw m_connection->errorFromEmbedded(SQLITE_MISUSE, QStringLiteral("No query"));
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        sqlite3_finalize(statement);
        throw m_connection->errorFromEmbedded(SQLITE_MISUSE, QStringLiteral("Unable to execute multiple statements at a time"));
    }
    const int keyIndex = keyParameter ? sqlite3_bind_parameter_index(statement, ListSql::KeyParameter.data()) : 0;
    const int parameters = sqlite3_bind_parameter_count(statement);
    if (parameters != values.size() + (keyIndex > 0 ? 1 : 0)) {
        sqlite3_finalize(statement);
        throw m_connection->errorFromEmbedded(SQLITE_RANGE, QStringLiteral("Parameter count mismatch"));
    }
    int next = 0;
    for (int index = 1; index <= parameters; ++index) {
        if (index == keyIndex)
            continue;
        rc = bindValue(statement, index, values.at(next++));
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw m_connection->errorFromEmbedded(rc);
        }
    }
    if (keyParameter)
        *keyParameter = keyIndex;
    return statement;
}

void DbQuery::open(const QString &sql, const QVariantList &values)
{
    openQuery(sql, nullptr, values);
}

void DbQuery::open(const ListSql &list, const QVariantList &values)
{
    openQuery(list.sql, &list, values);
}

// The rows on show stay until the new ones are ready, so every list of the query is reset
// once per opening rather than once for the closing and again for the opening.
void DbQuery::openQuery(const QString &sql, const ListSql *list, const QVariantList &values)
{
    releaseStatement();
    m_shownEmpty = m_open && rowCount() == 0;
    m_open = false; // nothing more is fetched into the old rows
    m_text = sql;
    m_values = values;
    try {
        if (!embedded())
            openOnServer(sql, values);
        else if (!list)
            openEmbedded(sql, values);
        else
            openEmbeddedList(*list, values);
    } catch (...) {
        close();
        throw;
    }
}

void DbQuery::openEmbedded(const QString &sql, const QVariantList &values)
{
    m_statement = runEmbedded(sql, values);
    m_keyColumn = -1;
    m_keyParameter = 0;
    m_nextBatch.clear();
    const int columns = sqlite3_column_count(m_statement);
    const QStringList labels = embeddedLabels(columns);
    CompactRows rows;
    rows.rows = fetchCompact(rows, columns, FetchBatch);
    showNewRows(labels, std::move(rows));
}

// The key is the last column, and is not shown; the first batch starts below every key. The
// statement for the batches after it is in place before the views hear of the rows, since
// they may ask for more at once.
void DbQuery::openEmbeddedList(const ListSql &list, const QVariantList &values)
{
    m_statement = runEmbedded(list.firstBatch, values, &m_keyParameter);
    m_keyColumn = sqlite3_column_count(m_statement) - 1;
    m_keyFrom = std::numeric_limits<qint64>::min();
    m_rowsAtKey = 0;
    m_nextBatch.clear();
    const QStringList labels = embeddedLabels(m_keyColumn);
    CompactRows rows;
    rows.rows = fetchCompact(rows, m_keyColumn, FetchBatch);
    m_nextBatch = list.nextBatch;
    showNewRows(labels, std::move(rows));
}

QStringList DbQuery::embeddedLabels(int columns) const
{
    QStringList labels;
    for (int c = 0; c < columns; ++c)
        labels << QString::fromUtf8(sqlite3_column_name(m_statement, c)).remove(QLatin1Char('"'));
    return labels;
}

void DbQuery::openOnServer(const QString &sql, const QVariantList &values)
{
    m_server = openServerCursor(sql, values);
    const QStringList labels = m_server->labels();
    CompactRows rows;
    rows.rows = fetchFromServer(rows, FetchBatch);
    showNewRows(labels, std::move(rows));
}

// A statement found dropped before it ran (a server restart, an idle timeout) goes once
// more, on a fresh connection.
std::unique_ptr<ServerCursor> DbQuery::openServerCursor(const QString &sql, const QVariantList &values)
{
    try {
        return std::make_unique<ServerCursor>(serverHandle(m_connection->handle()), sql, values, FetchBatch);
    } catch (const ServerCursor::Failure &failure) {
        const DbError error = m_connection->errorFromServer(failure.code, failure.message);
        if (!failure.beforeRunning || !m_connection->mayRetryOnFreshConnection(error))
            throw error;
    }
    try {
        return std::make_unique<ServerCursor>(serverHandle(m_connection->handle()), sql, values, FetchBatch);
    } catch (const ServerCursor::Failure &failure) {
        throw m_connection->errorFromServer(failure.code, failure.message);
    }
}

// Reads up to count rows from the server's cursor into store, and lets go of the cursor
// once the server has no more or fails.
int DbQuery::fetchFromServer(CompactRows &store, int count)
{
    try {
        const int added = m_server->fetchInto(store, count);
        if (m_server->done())
            m_server.reset();
        return added;
    } catch (const ServerCursor::Failure &failure) {
        m_server.reset();
        throw m_connection->errorFromServer(failure.code, failure.message);
    }
}

// Tells the views, swaps in the rows the opening fetched, and makes the first row current.
void DbQuery::showNewRows(const QStringList &labels, CompactRows &&rows)
{
    if (m_shownEmpty && rows.rows == 0 && labels == m_labels) {
        // The same columns and no rows, before and after: nothing the views show changes,
        // so they are not made to start over (typing on after nothing matched).
        m_compact = std::move(rows);
        m_open = true;
        m_current = -1;
        emit opened();
        return;
    }
    const size_t dropped = rowBytes();
    emit aboutToReset();
    m_compact = std::move(rows);
    m_labels = labels;
    m_open = true;
    m_current = rowCount() == 0 ? -1 : 0;
    emit reset();
    emit currentRowChanged(m_current);
    emit opened();
    returnFreedMemory(dropped);
}

// About what the rows take, with what the views keep for each of them.
size_t DbQuery::rowBytes() const
{
    constexpr size_t PerRowInViews = 16;
    return m_compact.memoryBytes() + static_cast<size_t>(m_compact.rows) * PerRowInViews;
}

void DbQuery::releaseStatement()
{
    m_server.reset();
    finalizeStatement();
}

// Steps up to count rows into store after the rows already counted there, and returns
// how many it added; the caller counts them in once the views are told. At the end of the
// rows, or on a failure, the statement is released. A list's statement is reset after its
// batch, which ends its read of the file; the next batch goes on from the last key.
int DbQuery::fetchCompact(CompactRows &store, int columns, int count)
{
    const bool keyed = m_keyColumn >= 0;
    if (keyed)
        startBatch();
    int toPass = m_rowsAtKey;
    int added = 0;
    while (added < count && m_statement) {
        const int rc = sqlite3_step(m_statement);
        if (rc != SQLITE_ROW) {
            const DbError error = rc != SQLITE_DONE ? m_connection->errorFromEmbedded(rc) : DbError(QString());
            finalizeStatement(); // release the engine's statement as soon as the rows are all read
            if (rc != SQLITE_DONE)
                throw error;
            break;
        }
        if (keyed) {
            const qint64 key = sqlite3_column_int64(m_statement, m_keyColumn);
            if (alreadyHeld(key, &toPass))
                continue;
            noteKey(key);
        }
        const size_t rowStart = store.types.size();
        for (int c = 0; c < columns; ++c)
            appendColumn(store, m_statement, c);
        if (store.overflowed()) {
            // Offsets are 32-bit: the list ends before the row that would not fit.
            store.truncateValues(rowStart);
            finalizeStatement();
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
void DbQuery::startBatch()
{
    if (!m_nextBatch.isEmpty()) {
        finalizeStatement();
        m_statement = runEmbedded(m_nextBatch, m_values, &m_keyParameter);
        m_nextBatch.clear();
    }
    const int rc = m_keyParameter > 0 ? sqlite3_bind_int64(m_statement, m_keyParameter, m_keyFrom) : SQLITE_OK;
    if (rc != SQLITE_OK) {
        const DbError error = m_connection->errorFromEmbedded(rc);
        finalizeStatement();
        throw error;
    }
}

// A batch starts at the key the last one ended at, so its first rows may be rows the list
// holds already: toPass counts them down.
bool DbQuery::alreadyHeld(qint64 key, int *toPass) const
{
    if (*toPass > 0 && key == m_keyFrom) {
        --*toPass;
        return true;
    }
    *toPass = 0;
    return false;
}

// Where the next batch starts: the last key read, and how many of its rows the list holds
// (more than one where a join gives several rows for one row of the table it reads first).
void DbQuery::noteKey(qint64 key)
{
    if (m_rowsAtKey > 0 && key == m_keyFrom) {
        ++m_rowsAtKey;
        return;
    }
    m_keyFrom = key;
    m_rowsAtKey = 1;
}

QVariant DbQuery::value(int row, int column) const
{
    return m_compact.value(row, column, m_labels.size());
}

// A list view asks for more rows while it is scrolled; there is no handler to report a
// failure to, so the list simply ends where the engine stopped. The values read so far
// make whole rows, since a failing row leaves none of its values behind.
void DbQuery::fetchMore(int count)
{
    if (!canFetchMore())
        return;
    const int first = m_compact.rows;
    const int columns = m_labels.size();
    int added = 0;
    try {
        added = m_statement ? fetchCompact(m_compact, columns, count) : fetchFromServer(m_compact, count);
    } catch (const DbError &) {
        added = static_cast<int>(m_compact.types.size() / static_cast<size_t>(qMax(1, columns))) - first;
    }
    if (added <= 0)
        return;
    emit aboutToAppend(first, first + added - 1);
    m_compact.rows += added;
    emit appended();
}

void DbQuery::close()
{
    // Anything the views show: rows, or the columns of an empty opening.
    const bool hadRows = m_open || rowCount() > 0 || !m_labels.isEmpty();
    const size_t dropped = rowBytes();
    if (hadRows)
        emit aboutToReset();
    releaseStatement();
    m_compact.clear();
    m_labels.clear();
    m_open = false;
    m_current = -1;
    if (hadRows) {
        emit reset();
        emit currentRowChanged(m_current);
    }
    returnFreedMemory(dropped);
}

void DbQuery::execute(const QString &sql, const QVariantList &values)
{
    close();
    m_text = sql;
    m_values = values;
    if (embedded()) {
        sqlite3_stmt *statement = runEmbedded(sql, values);
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            const DbError error = m_connection->errorFromEmbedded(rc);
            sqlite3_finalize(statement);
            throw error;
        }
        sqlite3_finalize(statement);
        return;
    }
    QSqlQuery statement(m_connection->handle());
    run(statement, sql, values);
}

void DbQuery::clearText()
{
    close();
    m_text.clear();
    m_values.clear();
}

void DbQuery::first()
{
    setCurrentRow(rowCount() == 0 ? -1 : 0);
}

void DbQuery::setCurrentRow(int row)
{
    if (row < -1 || row >= rowCount() || row == m_current)
        return;
    m_current = row;
    emit currentRowChanged(row);
}

int DbQuery::columnIndex(const QString &label) const
{
    const QString wanted = label.toCaseFolded();
    for (int i = 0; i < m_labels.size(); ++i) {
        if (m_labels.at(i).toCaseFolded() == wanted)
            return i;
    }
    throw DbError(QStringLiteral("Field '%1' not found").arg(label));
}

QVariant DbQuery::currentValue(const QString &label) const
{
    const int column = columnIndex(label);
    if (m_current < 0)
        return QVariant();
    return value(m_current, column);
}

QString DbQuery::fieldText(const QString &label) const
{
    const QVariant v = currentValue(label);
    return v.isNull() ? QString() : v.toString();
}

qint32 DbQuery::fieldInt(const QString &label) const
{
    const QVariant v = currentValue(label);
    if (v.isNull())
        return 0;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok) {
        if (v.toString().trimmed().isEmpty())
            return 0;
        throw DbError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    }
    return static_cast<qint32>(n);
}
