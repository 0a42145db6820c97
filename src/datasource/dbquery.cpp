#include "datasource/dbquery.h"

#include "datasource/dbconnection.h"
#include "engine/dberror.h"
#include "datasource/listreader.h"
#include "datasource/statement.h"

#include <QItemSelectionModel>

#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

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

// A list's first batch as the reader read it, for the window's thread to show.
struct DbQuery::Opening
{
    QStringList labels;
    CompactRows rows;
    std::unique_ptr<Statement> statement; // the rows still to read, on the reader's handle
    std::optional<DbError> error;
};

DbQuery::DbQuery(DbConnection *connection, const QString &objectName, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    setObjectName(objectName);
    // The engine cannot close its handle while one of its statements lives.
    connect(connection, &DbConnection::aboutToCloseHandle, this, &DbQuery::letGoOfHandle);
    connect(&m_opening, &QFutureWatcherBase::finished, this, &DbQuery::finishReading);
}

// The connection closes its handle: on closing, or to reconnect after the server was lost.
// The statements on it go, and so does the reader, whose server may change with it. A list
// read in batches that had rows still to read reads on from where it stood, with a
// statement of its own on the fresh connection; one whose rows waited behind a cursor is
// noted as read only in part, so that a save or print of it refuses rather than passing
// the rows read so far for the whole list. An opening still being read is asked for again
// on the fresh connection once the window's thread is free: the search in the box then
// shows its own rows, not the older ones left on show.
void DbQuery::letGoOfHandle()
{
    const bool wasReading = m_reading;
    stopReading();
    std::optional<BatchPosition> readOnFrom;
    if (m_open && m_statement) {
        readOnFrom = m_statement->position();
        if (!readOnFrom)
            m_fetchFailure = DbError(QStringLiteral("З'єднання з базою даних перервалося і відновилося, поки список ще "
                                                    "читався: показано лише рядки, прочитані до того. Відкрийте список "
                                                    "знову, щоб побачити його повністю."),
                                     DbError::Kind::ConnectionLost);
    }
    releaseStatement();
    m_readOnFrom = readOnFrom;
    m_reader.reset();
    if (!wasReading)
        return;
    const quint64 stopped = m_openings;
    QMetaObject::invokeMethod(this, [this, stopped] { reopenStopped(stopped); }, Qt::QueuedConnection);
}

// The opening stopped by a reconnect, unless the list was opened or closed since.
void DbQuery::reopenStopped(quint64 stopped)
{
    if (m_openings != stopped || m_reading || m_open || !m_connection->isOpen())
        return;
    try {
        open(m_list, m_values);
    } catch (const DbError &error) {
        emit failed(error);
    }
}

DbQuery::~DbQuery()
{
    stopReading();
    releaseStatement();
}

void DbQuery::open(const QString &sql, const QVariantList &values)
{
    openQuery(ListSql::plain(sql), values);
}

void DbQuery::open(const ListSql &list, const QVariantList &values)
{
    if (readsInBackground(list))
        openInBackground(list, values);
    else
        openQuery(list, values);
}

// Lists, outside a transaction; the reader is made at the first of them.
bool DbQuery::readsInBackground(const ListSql &list)
{
    if (!m_inBackground || !list.readInBatches() || m_connection->isInTransaction())
        return false;
    if (!m_reader)
        m_reader = m_connection->newListReader();
    return m_reader != nullptr;
}

// The rows on show stay until the new ones are ready. The opening still being read is
// stopped in the engine first, so that letting go of its statements never waits for it.
// The window lets go of the older opening before the newer one is asked for: one read and
// not shown goes here while nothing else uses the reader's connection, and one still being
// read goes on the reader's thread.
void DbQuery::openInBackground(const ListSql &statement, const QVariantList &values)
{
    m_reader->cancel();
    m_opening.setFuture({});
    releaseStatement();
    if (!m_reading)
        m_shownEmpty = m_open && rowCount() == 0;
    m_open = false; // nothing more is fetched into the old rows
    m_list = statement;
    m_values = values;
    m_reading = true;
    ++m_openings;
    DbConnection *connection = m_connection;
    m_opening.setFuture(m_reader->run([connection, statement, values](ListReader &reader, const ListReader::Superseded &superseded) {
        return readOpening(*connection, reader, statement, values, superseded);
    }));
}

// On the reader's thread: the engine's statement and the first batch. A superseded opening
// goes no further than the step it is in: the reader drops it.
std::unique_ptr<DbQuery::Opening> DbQuery::readOpening(DbConnection &connection, ListReader &reader, const ListSql &statement,
                                                       const QVariantList &values, const std::atomic<bool> &superseded)
{
    auto opening = std::make_unique<Opening>();
    try {
        std::unique_ptr<Statement> reading = reader.prepared(connection, statement, values);
        if (superseded)
            return opening;
        opening->labels = reading->open(FetchBatch);
        if (superseded)
            return opening;
        opening->rows.rows = reading->fetchInto(opening->rows, FetchBatch);
        if (!reading->atEnd())
            opening->statement = std::move(reading);
    } catch (const DbError &error) {
        opening->error = error;
    }
    return opening;
}

// Shows the opening read, as the opening on the window's thread shows its rows: told by the
// reader's future, or at once by settle(), whichever comes first.
void DbQuery::finishReading()
{
    if (!m_reading || !m_opening.future().isFinished())
        return;
    m_reading = false;
    const std::unique_ptr<Opening> opening = m_opening.future().takeResult();
    if (!opening)
        return;
    if (opening->error) {
        close();
        emit failed(*opening->error);
        return;
    }
    m_statement = std::move(opening->statement);
    showNewRows(opening->labels, std::move(opening->rows));
}

void DbQuery::settle()
{
    if (!m_reading)
        return;
    m_reader->waitIdle();
    finishReading();
}

// The row readers are const to their callers; the rows they wait for are the query's own.
void DbQuery::settleForReading() const
{
    const_cast<DbQuery *>(this)->settle();
}

// Stops the opening being read, if any, and forgets it: nothing of it will show.
void DbQuery::stopReading()
{
    if (!m_reader)
        return;
    m_reader->cancel();
    m_reader->waitIdle();
    m_opening.setFuture({});
    ++m_openings;
    m_reading = false;
}

// A query whose list is being read counts as open, as it is once a synchronous opening
// returned: a handler that closes an open query then stops the reading instead of waiting.
bool DbQuery::isOpen() const
{
    return m_open || m_reading;
}

bool DbQuery::isEmpty() const
{
    settleForReading();
    return m_open && rowCount() == 0;
}

bool DbQuery::showsCurrentRow() const
{
    const int row = currentRow();
    return row >= 0 && row < rowCount();
}

// The rows on show stay until the new ones are ready, so every list of the query is reset
// once per opening rather than once for the closing and again for the opening. The labels
// are taken before the first batch, which lets go of a statement whose rows it read to the
// end.
void DbQuery::openQuery(const ListSql &statement, const QVariantList &values)
{
    stopReading();
    releaseStatement();
    m_shownEmpty = m_open && rowCount() == 0;
    m_open = false; // nothing more is fetched into the old rows
    m_list = statement;
    m_values = values;
    try {
        std::unique_ptr<Statement> opening = prepared(statement, values);
        const QStringList labels = opening->open(FetchBatch);
        m_statement = std::move(opening);
        CompactRows rows;
        rows.rows = fetchInto(rows, FetchBatch);
        showNewRows(labels, std::move(rows));
    } catch (...) {
        close();
        throw;
    }
}

// A statement found dropped before it ran (a server restart, an idle timeout) goes once
// more, on a fresh connection. It is held here until it runs: reconnecting lets go of the
// statements on the old connection, this query's own among them.
std::unique_ptr<Statement> DbQuery::prepared(const ListSql &statement, const QVariantList &values)
{
    std::unique_ptr<Statement> made;
    m_connection->retryOnFreshConnection([&] {
        made = m_connection->newStatement();
        made->prepare(statement, values);
    });
    return made;
}

// Reads up to count rows into rows, and lets go of the statement once it has no more or
// fails.
int DbQuery::fetchInto(CompactRows &rows, int count)
{
    try {
        const int added = m_statement->fetchInto(rows, count);
        if (m_statement->atEnd())
            m_statement.reset();
        return added;
    } catch (...) {
        m_statement.reset();
        throw;
    }
}

// Tells the views, swaps in the rows the opening fetched, and makes the first row current.
void DbQuery::showNewRows(const QStringList &labels, CompactRows &&rows)
{
    m_fetchFailure.reset();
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
    m_current = -1; // the reset clears the lists' selection too
    emit reset();
    first();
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
    m_statement.reset();
    m_readOnFrom.reset();
}

// A list whose statement went with its connection goes on where it stood, on the
// connection as it is now.
void DbQuery::readOnAfterReconnect()
{
    if (m_statement || !m_readOnFrom)
        return;
    const BatchPosition from = *m_readOnFrom;
    m_readOnFrom.reset();
    m_connection->retryOnFreshConnection([&] {
        std::unique_ptr<Statement> onward = m_connection->newStatement();
        onward->prepareFrom(m_list, m_values, from);
        onward->open(FetchBatch);
        m_statement = std::move(onward);
    });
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
        readOnAfterReconnect();
        added = fetchInto(m_compact, count);
        m_fetchFailure.reset();
    } catch (const DbError &error) {
        m_fetchFailure = error;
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
    stopReading();
    m_fetchFailure.reset();
    // Anything the views show: rows, or the columns of an empty opening.
    const bool hadRows = m_open || rowCount() > 0 || !m_labels.isEmpty();
    const size_t dropped = rowBytes();
    if (hadRows)
        emit aboutToReset();
    releaseStatement();
    m_compact.clear();
    m_labels.clear();
    m_open = false;
    m_current = -1; // the reset clears the lists' selection too
    if (hadRows)
        emit reset();
    returnFreedMemory(dropped);
}

qint64 DbQuery::execute(const QString &sql, const QVariantList &values)
{
    close();
    m_list = ListSql::plain(sql);
    m_values = values;
    return prepared(m_list, values)->execute();
}

void DbQuery::clearText()
{
    close();
    m_list = ListSql();
    m_values.clear();
}

void DbQuery::first()
{
    setCurrentRow(rowCount() == 0 ? -1 : 0);
}

namespace {

// The first row of a single row's selection, -1 for none.
int topRow(const QItemSelection &rows)
{
    return rows.isEmpty() ? -1 : rows.constFirst().top();
}

} // namespace

int DbQuery::currentRow() const
{
    return m_rowSelection ? topRow(m_rowSelection->selection()) : m_current;
}

// The lists tell a row picked there through the selection's own signal.
void DbQuery::setCurrentRow(int row)
{
    const int previous = currentRow();
    if (row < -1 || row >= rowCount() || row == previous)
        return;
    if (!m_rowSelection) {
        m_current = row;
        emit currentRowChanged(row, previous);
    } else if (row < 0) {
        m_rowSelection->clearSelection();
    } else {
        m_rowSelection->select(m_rowSelection->model()->index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void DbQuery::setRowSelection(QItemSelectionModel *rows)
{
    if (rows == m_rowSelection)
        return;
    const int row = currentRow();
    if (m_rowSelection)
        disconnect(m_rowSelection, nullptr, this, nullptr);
    m_rowSelection = rows;
    connect(rows, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                emit currentRowChanged(topRow(selected), topRow(deselected));
            });
    if (currentRow() != row)
        setCurrentRow(row);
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
    const int row = currentRow();
    if (row < 0)
        return QVariant();
    return value(row, column);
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
