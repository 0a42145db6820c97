#include "datasource/dbquery.h"

#include "datasource/dbconnection.h"
#include "datasource/dberror.h"
#include "datasource/sqlitehandle.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlRecord>
#include <QTime>

#include <sqlite3.h>

#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <functional>
#include <limits>

namespace {

// A bound value the driver would send as NULL: no value, or a null text, bytes or date.
bool isNullValue(const QVariant &value)
{
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate *>(value.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime *>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime *>(value.constData())->isNull();
    default:
        return false;
    }
}

// Binds as the driver does: numbers as numbers, bytes as a blob, everything else as text.
int bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (isNullValue(value))
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    default: {
        QString text;
        if (value.typeId() == QMetaType::QDateTime)
            text = value.toDateTime().toString(Qt::ISODateWithMs);
        else if (value.typeId() == QMetaType::QTime)
            text = value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
        else
            text = value.toString();
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text64(statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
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

DbQuery::DbQuery(DbConnection *connection, const QString &objectName, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    setObjectName(objectName);
    // The engine cannot close its handle while one of its statements lives.
    connect(connection, &DbConnection::aboutToCloseHandle, this, [this] {
        finalizeStatement();
    });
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

// Prepares, binds and takes the first step; the statement is left on its first row, if any.
// Returns null when the statement is already done.
sqlite3_stmt *DbQuery::runEmbedded(const QString &sql, const QVariantList &values)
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
    if (sqlite3_bind_parameter_count(statement) != values.size()) {
        sqlite3_finalize(statement);
        throw m_connection->errorFromEmbedded(SQLITE_RANGE, QStringLiteral("Parameter count mismatch"));
    }
    for (int i = 0; i < values.size(); ++i) {
        rc = bindValue(statement, i + 1, values.at(i));
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw m_connection->errorFromEmbedded(rc);
        }
    }
    return statement;
}

// The rows on show stay until the new ones are ready, so every list of the query is reset
// once per opening rather than once for the closing and again for the opening.
void DbQuery::open(const QString &sql, const QVariantList &values)
{
    releaseStatement();
    m_open = false; // nothing more is fetched into the old rows
    m_text = sql;
    m_values = values;
    try {
        if (embedded())
            openEmbedded(sql, values);
        else
            openOnServer(sql, values);
    } catch (...) {
        releaseStatement();
        close();
        throw;
    }
}

void DbQuery::openEmbedded(const QString &sql, const QVariantList &values)
{
    m_statement = runEmbedded(sql, values);
    QStringList labels;
    const int columns = sqlite3_column_count(m_statement);
    for (int c = 0; c < columns; ++c)
        labels << QString::fromUtf8(sqlite3_column_name(m_statement, c)).remove(QLatin1Char('"'));
    CompactRows rows;
    rows.rows = fetchCompact(rows, columns, FetchBatch);
    showNewRows(labels, [&] {
        m_compact = std::move(rows);
        m_rows.clear();
    });
}

void DbQuery::openOnServer(const QString &sql, const QVariantList &values)
{
    auto cursor = std::make_unique<QSqlQuery>(m_connection->handle());
    run(*cursor, sql, values);
    QStringList labels;
    const QSqlRecord record = cursor->record();
    for (int i = 0; i < record.count(); ++i)
        labels << record.fieldName(i);
    m_cursor = std::move(cursor);
    QVector<QVector<QVariant>> rows;
    fetchInto(rows, labels.size(), FetchBatch);
    showNewRows(labels, [&] {
        m_rows = std::move(rows);
        m_compact.clear();
    });
}

// Tells the views, swaps in the rows the opening fetched, and makes the first row current.
void DbQuery::showNewRows(const QStringList &labels, const std::function<void()> &swapRows)
{
    const size_t dropped = rowBytes();
    emit aboutToReset();
    swapRows();
    m_labels = labels;
    m_open = true;
    m_current = rowCount() == 0 ? -1 : 0;
    emit reset();
    emit currentRowChanged(m_current);
    returnFreedMemory(dropped);
}

// About what the rows take, with what the views keep for each of them.
size_t DbQuery::rowBytes() const
{
    constexpr size_t PerRowInViews = 16;
    constexpr size_t PerValueAsVariant = 48;
    const size_t columns = static_cast<size_t>(m_labels.size());
    return m_compact.bytes.size() + m_compact.ends.size() * sizeof(quint32) + m_compact.types.size()
        + static_cast<size_t>(m_rows.size()) * (columns * PerValueAsVariant + PerRowInViews)
        + static_cast<size_t>(m_compact.rows) * PerRowInViews;
}

void DbQuery::releaseStatement()
{
    m_cursor.reset();
    finalizeStatement();
}

// Steps up to count rows into store after the rows already counted there, and returns
// how many it added; the caller counts them in once the views are told. At the end of the
// rows, or on a failure, the statement is released.
int DbQuery::fetchCompact(CompactRows &store, int columns, int count)
{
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
        const size_t rowStart = store.bytes.size();
        for (int c = 0; c < columns; ++c) {
            const int type = sqlite3_column_type(m_statement, c);
            switch (type) {
            case SQLITE_INTEGER: {
                const sqlite3_int64 n = sqlite3_column_int64(m_statement, c);
                store.bytes.append(reinterpret_cast<const char *>(&n), sizeof n);
                break;
            }
            case SQLITE_FLOAT: {
                const double d = sqlite3_column_double(m_statement, c);
                store.bytes.append(reinterpret_cast<const char *>(&d), sizeof d);
                break;
            }
            case SQLITE_BLOB: {
                const void *blob = sqlite3_column_blob(m_statement, c);
                store.bytes.append(static_cast<const char *>(blob), static_cast<size_t>(sqlite3_column_bytes(m_statement, c)));
                break;
            }
            case SQLITE_TEXT: {
                const unsigned char *text = sqlite3_column_text(m_statement, c);
                store.bytes.append(reinterpret_cast<const char *>(text), static_cast<size_t>(sqlite3_column_bytes(m_statement, c)));
                break;
            }
            default:
                break;
            }
            store.ends.push_back(static_cast<quint32>(store.bytes.size()));
            store.types.push_back(static_cast<unsigned char>(type));
        }
        if (store.bytes.size() > std::numeric_limits<quint32>::max()) {
            // Offsets are 32-bit: the list ends before the row that would not fit.
            store.bytes.resize(rowStart);
            store.ends.resize(store.ends.size() - static_cast<size_t>(columns));
            store.types.resize(store.types.size() - static_cast<size_t>(columns));
            finalizeStatement();
            throw DbError(QStringLiteral("Список завеликий, щоб показати його повністю."));
        }
        ++added;
    }
    return added;
}

void DbQuery::CompactRows::clear()
{
    bytes = std::string();
    ends = std::vector<quint32>();
    types = std::vector<unsigned char>();
    rows = 0;
}

QVariant DbQuery::CompactRows::value(int row, int column, int columns) const
{
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        return QVariant();
    const size_t i = static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column);
    const quint32 begin = i == 0 ? 0 : ends[i - 1];
    const char *data = bytes.data() + begin;
    const qsizetype size = static_cast<qsizetype>(ends[i] - begin);
    switch (types[i]) {
    case SQLITE_INTEGER: {
        qlonglong n = 0;
        std::memcpy(&n, data, sizeof n);
        return n;
    }
    case SQLITE_FLOAT: {
        double d = 0;
        std::memcpy(&d, data, sizeof d);
        return d;
    }
    case SQLITE_BLOB:
        return QByteArray(data, size);
    case SQLITE_TEXT:
        return QString::fromUtf8(data, size);
    default: // NULL, which the driver also reads as a null text
        return QVariant(QMetaType::fromType<QString>());
    }
}

QVariant DbQuery::value(int row, int column) const
{
    if (!m_rows.isEmpty())
        return m_rows.value(row).value(column);
    return m_compact.value(row, column, m_labels.size());
}

void DbQuery::fetchInto(QVector<QVector<QVariant>> &rows, int columns, int count)
{
    for (int n = 0; n < count; ++n) {
        if (!m_cursor->next()) {
            const QSqlError error = m_cursor->lastError();
            m_cursor.reset(); // release the engine's statement as soon as the rows are all read
            if (error.isValid())
                throw m_connection->errorFrom(error);
            return;
        }
        QVector<QVariant> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(m_cursor->value(c));
        rows.append(std::move(row));
    }
}

void DbQuery::fetchMore(int count)
{
    if (!canFetchMore())
        return;
    if (m_statement) {
        int added = 0;
        const int first = m_compact.rows;
        try {
            added = fetchCompact(m_compact, m_labels.size(), count);
        } catch (const DbError &) {
            // As below: the list ends where the engine stopped. The values stepped so far
            // make whole rows, since a row fails only at its step.
            added = static_cast<int>(m_compact.types.size() / static_cast<size_t>(qMax(1, m_labels.size()))) - first;
        }
        if (added <= 0)
            return;
        emit aboutToAppend(first, first + added - 1);
        m_compact.rows += added;
        emit appended();
        return;
    }
    QVector<QVector<QVariant>> rows;
    try {
        fetchInto(rows, m_labels.size(), count);
    } catch (const DbError &) {
        // A list view asked for more rows while scrolling; there is no handler to report
        // to, so the list simply ends where the engine stopped.
    }
    if (rows.isEmpty())
        return;
    const int first = m_rows.size();
    emit aboutToAppend(first, first + rows.size() - 1);
    m_rows += rows;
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
    m_rows.clear();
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
