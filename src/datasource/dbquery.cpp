#include "datasource/dbquery.h"

#include "datasource/dbconnection.h"
#include "datasource/dberror.h"

#include <QSqlError>
#include <QSqlRecord>

DbQuery::DbQuery(DbConnection *connection, const QString &objectName, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    setObjectName(objectName);
}

DbQuery::~DbQuery() = default;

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

void DbQuery::open(const QString &sql, const QVariantList &values)
{
    close();
    m_text = sql;

    auto cursor = std::make_unique<QSqlQuery>(m_connection->handle());
    run(*cursor, sql, values);

    QStringList labels;
    const QSqlRecord record = cursor->record();
    for (int i = 0; i < record.count(); ++i)
        labels << record.fieldName(i);

    // Fetch the first screen before anyone sees the query open, so a failing fetch
    // also leaves it closed.
    QVector<QVector<QVariant>> rows;
    m_cursor = std::move(cursor);
    m_atEnd = false;
    m_labels = labels;
    try {
        fetchInto(rows, FetchBatch);
    } catch (...) {
        m_cursor.reset();
        m_labels.clear();
        m_atEnd = true;
        throw;
    }

    emit aboutToReset();
    m_rows = std::move(rows);
    m_open = true;
    m_current = m_rows.isEmpty() ? -1 : 0;
    emit reset();
    emit currentRowChanged(m_current);
}

void DbQuery::fetchInto(QVector<QVector<QVariant>> &rows, int count)
{
    const int columns = m_labels.size();
    for (int n = 0; n < count; ++n) {
        if (!m_cursor->next()) {
            m_atEnd = true;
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
    QVector<QVector<QVariant>> rows;
    try {
        fetchInto(rows, count);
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
    const bool hadRows = m_open || !m_rows.isEmpty();
    if (hadRows)
        emit aboutToReset();
    m_cursor.reset();
    m_rows.clear();
    m_labels.clear();
    m_open = false;
    m_atEnd = true;
    m_current = -1;
    if (hadRows) {
        emit reset();
        emit currentRowChanged(m_current);
    }
}

void DbQuery::execute(const QString &sql, const QVariantList &values)
{
    close();
    m_text = sql;
    QSqlQuery statement(m_connection->handle());
    run(statement, sql, values);
}

void DbQuery::clearText()
{
    close();
    m_text.clear();
}

void DbQuery::first()
{
    setCurrentRow(m_rows.isEmpty() ? -1 : 0);
}

void DbQuery::setCurrentRow(int row)
{
    if (row < -1 || row >= m_rows.size() || row == m_current)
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
    return m_rows.at(m_current).at(column);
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
