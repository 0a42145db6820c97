/*
 * Moves a library's rows between two database engines and hashes them on the way. copyTable drives
 * it: the source's readRows hands over rows in key order, each is hashed and buffered, and full
 * buffers go to the target's writeRows through statements prepared once per table and batch size.
 * The embedded engine is used through its native handle, the server through Qt queries, and both
 * share the SQL builders and the Row form. No transaction is opened by the copy itself, so the
 * caller runs beginSnapshot or begin first and ends with commit or rollback. Failures travel as
 * DbError.
 */
#include "librarycopy.h"

#include "datasource/dbconnection.h"
#include "engine/dberror.h"
#include "datasource/secret.h"
#include "engine/sqlite.h"
#include "datasource/sqlrun.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUtf8StringView>
#include <QUrl>
#include <QUuid>


namespace LibraryCopy {

namespace {

// A marker byte before each value, so that NULL, empty text and the end of a row can
// never be mistaken for one another.
constexpr char NullMarker = 'N';
constexpr char ValueMarker = 'V';
constexpr char RowEnd = '\n';
constexpr int DigestHexDigits = 16;

// Rows per insert statement, and the smaller statements that write what is left over. A
// batch is written early once its texts pass BatchBytes, which keeps every statement well
// inside the server's packet limit.
constexpr int BatchSizes[] = {RowsPerBatch, 100, 10, 1};
constexpr qsizetype BatchBytes = 4 * 1024 * 1024;

// Qt keeps connections in a table shared by the whole process, and adding a name that is taken
// replaces the older connection. The UUID lets several libraries be open at once.
QString newConnectionName(const char *role)
{
    return QStringLiteral("migrate-%1-").arg(QLatin1String(role)) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString placeholders(int columns)
{
    QStringList marks;
    for (int i = 0; i < columns; ++i)
        marks << QStringLiteral("?");
    return QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

// The length before each text keeps neighbouring values apart, even when a text holds a marker or
// a line feed. A row of the texts 7 and ab with a NULL between them is hashed as V1:7NV2:ab and a
// line feed.
void TableHasher::add(const Row &row)
{
    for (const Cell &cell : row) {
        if (cell.isNull()) {
            m_hash.addData(QByteArrayView(&NullMarker, 1));
            continue;
        }
        const QByteArray text = cell.textForm();
        m_hash.addData(QByteArrayView(&ValueMarker, 1));
        m_hash.addData(QByteArray::number(text.size()) + ':');
        m_hash.addData(text);
    }
    m_hash.addData(QByteArrayView(&RowEnd, 1));
    ++m_rows;
}

TableSum TableHasher::sum() const
{
    // SHA-256 gives 64 hex digits; the 16 kept stand for its first 8 bytes.
    return {m_rows, QString::fromLatin1(m_hash.result().toHex().left(DigestHexDigits))};
}

QString serverPlace(const DataSourceConfig &config)
{
    const QString server = config.socket.isEmpty() ? QStringLiteral("%1:%2").arg(config.host).arg(config.port) : config.socket;
    return server + QLatin1Char('/') + config.database;
}

// The first column is taken to be the key, here as in copyTable's check for NULL keys. Both
// engines must return the same order, or equal tables would get different sums.
QString selectInKeyOrder(const Schema::Table &table)
{
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3;")
        .arg(Schema::columnList(table), table.name, table.columns.first());
}

// Makes one mark for each cell, row after row: 2 rows of 3 columns give (?, ?, ?), (?, ?, ?). Both
// writeRows bind in that order, so a row must have exactly as many cells as the table has columns.
QString insertRows(const Schema::Table &table, int rows)
{
    QStringList values;
    const QString one = placeholders(int(table.columns.size()));
    for (int i = 0; i < rows; ++i)
        values << one;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3;")
        .arg(table.name, Schema::columnList(table), values.join(QStringLiteral(", ")));
}

namespace {

// An estimate for the BatchBytes limit only. The flat 8 for each cell makes numbers and NULLs
// count too.
qsizetype bytesOf(const Row &row)
{
    qsizetype bytes = 0;
    for (const Cell &cell : row)
        bytes += cell.bytes.size() + 8;
    return bytes;
}

// Writes rows with the fewest statements of the sizes in BatchSizes.
void writeInBatches(Library &to, const Schema::Table &table, std::vector<Row> &rows)
{
    // The sizes are tried from largest to smallest: 1234 rows go out as one statement of 1000, two
    // of 100, three of 10 and four of 1. The list must stay in falling order and end with 1, or
    // rows would be left unwritten and then cleared.
    size_t next = 0;
    for (int size : BatchSizes) {
        while (rows.size() - next >= size_t(size)) {
            const Row *batch = rows.data() + next;
            try {
                to.writeRows(table, batch, size);
            } catch (const DbError &error) {
                throw DbError(QStringLiteral("не вдалося записати до таблиці %1 рядки з ключами від %2 до %3: %4")
                                  .arg(table.name, QString::fromLatin1(batch[0].front().textForm()),
                                       QString::fromLatin1(batch[size - 1].front().textForm()), error.message()));
            }
            next += size_t(size);
        }
    }
    // Clearing keeps the vector's capacity, so the space copyTable reserved serves the next batch
    // as well.
    rows.clear();
}

} // namespace

TableSum copyTable(Library &from, Library &to, const Schema::Table &table,
                   const std::function<void(qint64 rows, bool lastOfTable)> &beforeBatch)
{
    // The last call may come with no rows: an empty table still gets one beforeBatch(0, true), and
    // a table of exactly 1000 small rows gets (1000, false) and then (0, true).
    const auto write = [&](std::vector<Row> &pending, bool last) {
        if (beforeBatch)
            beforeBatch(qint64(pending.size()), last);
        writeInBatches(to, table, pending);
    };
    TableHasher sum;
    std::vector<Row> pending;
    pending.reserve(size_t(RowsPerBatch));
    qsizetype pendingBytes = 0;
    from.readRows(table, [&](const Row &row) {
        if (row.front().isNull())
            throw DbError(QStringLiteral("у таблиці %1 є рядок без ключа (%2 IS NULL): нова база дала б йому інший ключ")
                              .arg(table.name, table.columns.first()));
        sum.add(row);
        // The reader reuses one Row for the whole table, so the buffer needs its own copy.
        pending.push_back(row);
        pendingBytes += bytesOf(row);
        // Tested after the row is added, so a batch can pass BatchBytes by part of its last row.
        // Four rows of 1 MiB each reach the limit and are written as four single-row statements.
        if (pending.size() == size_t(RowsPerBatch) || pendingBytes >= BatchBytes) {
            write(pending, false);
            pendingBytes = 0;
        }
    });
    write(pending, true);
    // The sum covers what was read, not what the target stored. To compare the two, the target's
    // rows have to be read and hashed as well.
    return sum.sum();
}

// --- Library

Library::Library(const QString &driver) : m_connectionName(newConnectionName("copy"))
{
    m_db = QSqlDatabase::addDatabase(driver, m_connectionName);
}

Library::~Library()
{
    closeConnection();
}

// The order matters: Qt wants no QSqlDatabase object or query left on a connection when it is
// removed, so m_db is replaced by an empty one first. The cleared name marks the work as done,
// which lets the destructor run after an explicit close.
void Library::closeConnection()
{
    if (m_connectionName.isEmpty())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

void Library::run(const QString &sql, const QVariantList &values)
{
    SqlRun::runShowingSql(m_db, sql, values);
}

void Library::begin()
{
    if (!m_db.transaction())
        throw DbError(DbConnection::engineMessage(m_db.lastError()));
}

void Library::commit()
{
    if (!m_db.commit())
        throw DbError(DbConnection::engineMessage(m_db.lastError()));
}

// Reports no failure, unlike begin and commit, so it can be called while another error is being
// handled.
void Library::rollback()
{
    m_db.rollback();
}

// --- EmbeddedFile

EmbeddedFile::EmbeddedFile(const QString &path, Mode mode) : Library(QStringLiteral("QSQLITE")), m_path(path)
{
    if (mode == Mode::ReadOnly) {
        // mode=ro: the engine neither writes to the file nor creates one in place of a
        // missing one.
        m_db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro"));
        // QSQLITE_OPEN_URI makes the engine read ?mode=ro as a parameter instead of a part of the
        // file name. The timeout is in milliseconds: a lock held by another process is waited for
        // up to 5 seconds.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        // Creates the file when it is missing and opens an existing one as it is.
        m_db.setDatabaseName(path);
    }
    if (!m_db.open())
        throw DbError(QStringLiteral("Не вдалося відкрити файл %1: %2").arg(path, DbConnection::engineMessage(m_db.lastError())));
}

EmbeddedFile::~EmbeddedFile()
{
    close();
}

// The cached statements belong to the connection's handle and have to be finalized before it
// closes. Calling this twice does no harm, but the object can't be used for reading or writing
// afterwards.
void EmbeddedFile::close()
{
    m_inserts.clear();
    closeConnection();
}

sqlite3 *EmbeddedFile::handle()
{
    return Sqlite::handleOf(m_db);
}

QStringList EmbeddedFile::columnsOf(const QString &table)
{
    QStringList names;
    QSqlQuery columns = SqlRun::run(m_db, QStringLiteral("SELECT name FROM pragma_table_info(?);"), {table});
    while (columns.next())
        names << columns.value(0).toString();
    return names;
}

qint64 EmbeddedFile::countRows(const Schema::Table &table)
{
    return SqlRun::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM %1;").arg(table.name)).toLongLong();
}

void EmbeddedFile::readRows(const Schema::Table &table, const std::function<void(const Row &)> &each)
{
    const QString sql = selectInKeyOrder(table);
    Sqlite::Statement select(handle(), sql.toUtf8(), sql);
    const int columns = select.columnCount();
    // One Row is filled again for every step, so the reference given to each holds its values only
    // until the callback returns.
    Row row(columns);
    while (select.step()) {
        for (int i = 0; i < columns; ++i)
            row[i] = select.value(i);
        each(row);
    }
}

// Prepares a statement at the first use of a table and row count, then returns the kept one. The
// reference stays valid while others are added, because a std::map does not move its elements.
Sqlite::Statement &EmbeddedFile::insertStatement(const Schema::Table &table, int rows)
{
    const auto key = std::make_pair(QString(table.name), rows);
    const auto found = m_inserts.find(key);
    if (found != m_inserts.end())
        return found->second;
    Sqlite::Statement insert(handle(), insertRows(table, rows).toUtf8(), QStringLiteral("INSERT INTO %1").arg(table.name));
    return m_inserts.emplace(key, std::move(insert)).first->second;
}

// The rows' bytes stay where they are until the step: the statement binds them in place.
void EmbeddedFile::writeRows(const Schema::Table &table, const Row *rows, int count)
{
    Sqlite::Statement &insert = insertStatement(table, count);
    // SQLite numbers parameters from 1, across all rows: with 3 columns, the second row starts at
    // 4.
    int index = 1;
    try {
        for (const Row *row = rows; row != rows + count; ++row) {
            for (const Cell &cell : *row)
                insert.bind(index++, cell, Sqlite::Statement::Lifetime::Static);
        }
        insert.step();
    } catch (const DbError &) {
        // Needed on failure as on success: the statement outlives this call, while its bindings
        // point into the caller's rows, which are freed or reused soon after. Without the reset it
        // could not be bound again.
        insert.reset();
        insert.clearBindings();
        throw;
    }
    insert.reset();
    insert.clearBindings();
}

void EmbeddedFile::beginSnapshot()
{
    // The first read of a transaction fixes what every later read of it sees.
    begin();
    // SQLite's plain BEGIN takes no snapshot by itself. sqlite_master is there in every database,
    // so this read works whatever tables the file has.
    SqlRun::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master;"));
}

bool serverCanHold(const Cell &cell)
{
    return !cell.holdsBytes() || QUtf8StringView(cell.bytes).isValidUtf8();
}

// Shows the first 64 bytes in hex, since they may not be readable as text and a blob may be long.
QString describeCell(const Schema::Table &table, const Row &row, size_t column)
{
    return QStringLiteral("таблиця %1, ключ %2, стовпець %3: %4")
        .arg(table.name, QString::fromLatin1(row.front().textForm()), table.columns.at(qsizetype(column)),
             QString::fromLatin1(row[column].bytes.left(64).toHex(' ').toUpper()));
}

// --- ServerDatabase

namespace {

// Thrown before the statement runs; writeInBatches then puts the batch's table and key range in
// front of this message.
QString serverText(const Schema::Table &table, const Row &row, size_t column)
{
    if (!serverCanHold(row[column]))
        throw DbError(QStringLiteral("%1: сервер зберігає текст лише в UTF-8").arg(describeCell(table, row, column)));
    return QString::fromUtf8(row[column].bytes);
}

QVariant serverValue(const Schema::Table &table, const Row &row, size_t column)
{
    const Cell &cell = row[column];
    switch (cell.kind) {
    case Sqlite::StorageClass::Null:
        return QVariant();
    case Sqlite::StorageClass::Integer:
        return QVariant(qlonglong(cell.integer));
    case Sqlite::StorageClass::Float:
        // Sent as the same text form that TableHasher sums.
        return QString::fromLatin1(cell.textForm());
    case Sqlite::StorageClass::Text:
    case Sqlite::StorageClass::Blob:
        // A blob goes the same way as text, so it too must be valid UTF-8.
        return serverText(table, row, column);
    }
    return QVariant();
}

// The way back from serverValue. NULL is tested before the type, because a NULL from the driver
// can still carry its column's type.
Cell cellOf(const QVariant &value)
{
    if (value.isNull())
        return Cell();
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        return Cell::ofInteger(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Cell::ofReal(value.toDouble());
    case QMetaType::QByteArray:
        return Cell::ofBlob(value.toByteArray());
    default: // text, and what the server gives as text (an unsigned 64-bit number, a date)
        return Cell::ofText(value.toString().toUtf8());
    }
}

} // namespace

ServerDatabase::ServerDatabase(const DataSourceConfig &config, const QString &user, const QByteArray &password)
    : Library(QStringLiteral("QMYSQL")), m_config(config)
{
    SqlRun::setServerOptions(m_db, config);
    m_db.setDatabaseName(config.database); // empty: the server itself, no database
    QString text = QString::fromUtf8(password);
    // Overwrites the decoded password on every way out of the constructor, the throw below
    // included.
    const Wipe::OnExit decoded(text);
    const bool opened = m_db.open(user, text);
    // Done before the result is looked at, so that a refused login leaves no copy behind either.
    Wipe::serverClientCopy(m_db);
    // With ssl= asked for, a line that is not encrypted as asked is refused and closed.
    const QSqlError failure = SqlRun::openedLineError(m_db, config, m_db.hostName(), opened);
    if (failure.type() != QSqlError::NoError)
        throw DbError(QStringLiteral("Не вдалося увійти на сервер MariaDB %1 як %2: %3")
                          .arg(serverPlace(config), user, DbConnection::engineMessage(failure)));
    SqlRun::runUnprepared(m_db, QStringLiteral("SET NAMES utf8mb4;"));
}

// The prepared queries use the connection that ~Library removes, so they go first.
ServerDatabase::~ServerDatabase()
{
    m_inserts.clear();
}

QString ServerDatabase::place() const
{
    return serverPlace(m_config);
}

QStringList ServerDatabase::columnsOf(const QString &table)
{
    QStringList names;
    QSqlQuery columns = SqlRun::run(m_db,
                                    QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? "
                                                   "AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION;"),
                                    {m_config.database, table});
    while (columns.next())
        names << columns.value(0).toString();
    return names;
}

QStringList ServerDatabase::tableNames()
{
    QStringList names;
    QSqlQuery tables = SqlRun::run(m_db, QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?;"),
                                   {m_config.database});
    while (tables.next())
        names << tables.value(0).toString();
    return names;
}

qint64 ServerDatabase::countRows(const Schema::Table &table)
{
    return SqlRun::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM %1;").arg(table.name)).toLongLong();
}

void ServerDatabase::readRows(const Schema::Table &table, const std::function<void(const Row &)> &each)
{
    // Forward only: the rows come from the server as they are read, not all at once.
    QSqlQuery select(m_db);
    // Has to be set before exec, where the driver chooses how to fetch. While rows are still
    // coming, the connection is busy, so the callback must not run statements on this same
    // library; copyTable writes to the other one.
    select.setForwardOnly(true);
    if (!select.exec(selectInKeyOrder(table)))
        throw DbError(QStringLiteral("%1 (%2)").arg(DbConnection::engineMessage(select.lastError()), selectInKeyOrder(table)));
    const int columns = select.record().count();
    Row row(columns);
    while (select.next()) {
        for (int i = 0; i < columns; ++i)
            row[i] = cellOf(select.value(i));
        each(row);
    }
    // next() returns false at the end and on a lost connection alike. Without this check a table
    // cut short would pass for a whole one.
    if (select.lastError().isValid())
        throw DbError(QStringLiteral("%1 (%2)").arg(DbConnection::engineMessage(select.lastError()), selectInKeyOrder(table)));
}

QSqlQuery &ServerDatabase::insertStatement(const Schema::Table &table, int rows)
{
    const auto key = std::make_pair(QString(table.name), rows);
    const auto found = m_inserts.find(key);
    if (found != m_inserts.end())
        return *found->second;
    auto statement = std::make_unique<QSqlQuery>(m_db);
    if (!statement->prepare(insertRows(table, rows)))
        throw DbError(QStringLiteral("%1 (INSERT INTO %2)").arg(DbConnection::engineMessage(statement->lastError()), table.name));
    // Kept only once prepare has succeeded, so a failed one is tried anew at the next call.
    return *m_inserts.emplace(key, std::move(statement)).first->second;
}

void ServerDatabase::writeRows(const Schema::Table &table, const Row *rows, int count)
{
    QSqlQuery &insert = insertStatement(table, count);
    // Qt counts positions from 0, where SQLite's own API starts at 1. Each call binds every
    // position again and the query holds its own copies, so nothing is cleared afterwards.
    int index = 0;
    for (const Row *row = rows; row != rows + count; ++row) {
        for (size_t column = 0; column < row->size(); ++column)
            insert.bindValue(index++, serverValue(table, *row, column));
    }
    if (!insert.exec())
        throw DbError(DbConnection::engineMessage(insert.lastError()));
}

void ServerDatabase::beginSnapshot()
{
    // Comes first because the server honours WITH CONSISTENT SNAPSHOT only at this isolation
    // level. The level stays set for the session after rollback; READ ONLY makes the server refuse
    // writes to the tables until then.
    SqlRun::runUnprepared(m_db, QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ;"));
    SqlRun::runUnprepared(m_db, QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY;"));
}

} // namespace LibraryCopy
