#include "librarycopy.h"

#include "datasource/dbconnection.h"
#include "datasource/dberror.h"
#include "datasource/secret.h"
#include "datasource/sqlrun.h"

#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUtf8StringView>
#include <QUrl>
#include <QUuid>

#include <sqlite3.h>

namespace LibraryCopy {

namespace {

// A marker byte before each value, so that NULL, empty text and the end of a row can
// never be mistaken for one another.
constexpr char NullMarker = 'N';
constexpr char ValueMarker = 'V';
constexpr char RowEnd = '\n';
constexpr int DigestHexDigits = 16;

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

QByteArray Cell::textForm() const
{
    switch (kind) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return QByteArray::number(integer);
    case Kind::Real:
        return QString::number(real, 'g', QLocale::FloatingPointShortest).toLatin1();
    case Kind::Text:
    case Kind::Blob:
        return bytes;
    }
    return {};
}

void TableHasher::add(const Row &row)
{
    for (const Cell &cell : row) {
        if (cell.kind == Cell::Kind::Null) {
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
    return {m_rows, QString::fromLatin1(m_hash.result().toHex().left(DigestHexDigits))};
}

QString serverPlace(const DataSourceConfig &config)
{
    const QString server = config.socket.isEmpty() ? QStringLiteral("%1:%2").arg(config.host).arg(config.port) : config.socket;
    return server + QLatin1Char('/') + config.database;
}

QString selectInKeyOrder(const Schema::Table &table)
{
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3;")
        .arg(Schema::columnList(table), table.name, table.columns.first());
}

QString insertRows(const Schema::Table &table, int rows)
{
    QStringList values;
    const QString one = placeholders(int(table.columns.size()));
    for (int i = 0; i < rows; ++i)
        values << one;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3;")
        .arg(table.name, Schema::columnList(table), values.join(QStringLiteral(", ")));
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

void Library::rollback()
{
    m_db.rollback();
}

// --- EmbeddedFile

namespace {

Cell cellAt(sqlite3_stmt *statement, int column)
{
    Cell cell;
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        cell.kind = Cell::Kind::Integer;
        cell.integer = sqlite3_column_int64(statement, column);
        break;
    case SQLITE_FLOAT:
        cell.kind = Cell::Kind::Real;
        cell.real = sqlite3_column_double(statement, column);
        break;
    case SQLITE_TEXT:
        cell.kind = Cell::Kind::Text;
        // The stored bytes, whatever they are: the engine does not check them.
        cell.bytes = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                sqlite3_column_bytes(statement, column));
        break;
    case SQLITE_BLOB:
        cell.kind = Cell::Kind::Blob;
        cell.bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                                sqlite3_column_bytes(statement, column));
        break;
    default:
        break;
    }
    return cell;
}

int bindCell(sqlite3_stmt *statement, int index, const Cell &cell)
{
    switch (cell.kind) {
    case Cell::Kind::Null:
        return sqlite3_bind_null(statement, index);
    case Cell::Kind::Integer:
        return sqlite3_bind_int64(statement, index, cell.integer);
    case Cell::Kind::Real:
        return sqlite3_bind_double(statement, index, cell.real);
    case Cell::Kind::Text:
        return sqlite3_bind_text(statement, index, cell.bytes.constData(), int(cell.bytes.size()), SQLITE_STATIC);
    case Cell::Kind::Blob:
        return sqlite3_bind_blob(statement, index, cell.bytes.constData(), int(cell.bytes.size()), SQLITE_STATIC);
    }
    return SQLITE_MISUSE;
}

// A statement of the engine's API, finalized however the scope ends.
struct Prepared
{
    sqlite3_stmt *statement = nullptr;
    ~Prepared() { sqlite3_finalize(statement); }
};

} // namespace

EmbeddedFile::EmbeddedFile(const QString &path, Mode mode) : Library(QStringLiteral("QSQLITE")), m_path(path)
{
    if (mode == Mode::ReadOnly) {
        // mode=ro: the engine neither writes to the file nor creates one in place of a
        // missing one.
        m_db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro"));
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        m_db.setDatabaseName(path);
    }
    if (!m_db.open())
        throw DbError(QStringLiteral("Не вдалося відкрити файл %1: %2").arg(path, DbConnection::engineMessage(m_db.lastError())));
}

EmbeddedFile::~EmbeddedFile()
{
    close();
}

void EmbeddedFile::close()
{
    finalizeStatements();
    closeConnection();
}

void EmbeddedFile::finalizeStatements()
{
    for (auto &entry : m_inserts)
        sqlite3_finalize(entry.second);
    m_inserts.clear();
}

sqlite3 *EmbeddedFile::handle()
{
    QVariant v = m_db.driver()->handle();
    return *static_cast<sqlite3 **>(v.data());
}

void EmbeddedFile::fail(const QString &what)
{
    throw DbError(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(handle()))));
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
    Prepared select;
    const QByteArray sql = selectInKeyOrder(table).toUtf8();
    if (sqlite3_prepare_v2(handle(), sql.constData(), -1, &select.statement, nullptr) != SQLITE_OK)
        fail(QString::fromUtf8(sql));
    const int columns = sqlite3_column_count(select.statement);
    Row row(columns);
    int rc;
    while ((rc = sqlite3_step(select.statement)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i)
            row[i] = cellAt(select.statement, i);
        each(row);
    }
    if (rc != SQLITE_DONE)
        fail(QString::fromUtf8(sql));
}

sqlite3_stmt *EmbeddedFile::insertStatement(const Schema::Table &table, int rows)
{
    const auto key = std::make_pair(QString(table.name), rows);
    const auto found = m_inserts.find(key);
    if (found != m_inserts.end())
        return found->second;
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = insertRows(table, rows).toUtf8();
    if (sqlite3_prepare_v2(handle(), sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
        fail(QStringLiteral("INSERT INTO %1").arg(table.name));
    m_inserts.emplace(key, statement);
    return statement;
}

void EmbeddedFile::writeRows(const Schema::Table &table, const Row *rows, int count)
{
    sqlite3_stmt *insert = insertStatement(table, count);
    int index = 1;
    for (const Row *row = rows; row != rows + count; ++row) {
        for (const Cell &cell : *row) {
            if (bindCell(insert, index++, cell) != SQLITE_OK)
                fail(QStringLiteral("INSERT INTO %1").arg(table.name));
        }
    }
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("INSERT INTO %1").arg(table.name));
}

void EmbeddedFile::beginSnapshot()
{
    // The first read of a transaction fixes what every later read of it sees.
    begin();
    SqlRun::scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master;"));
}

bool serverCanHold(const Cell &cell)
{
    return (cell.kind != Cell::Kind::Text && cell.kind != Cell::Kind::Blob) || QUtf8StringView(cell.bytes).isValidUtf8();
}

QString describeCell(const Schema::Table &table, const Row &row, size_t column)
{
    return QStringLiteral("таблиця %1, ключ %2, стовпець %3: %4")
        .arg(table.name, QString::fromLatin1(row.front().textForm()), table.columns.at(qsizetype(column)),
             QString::fromLatin1(row[column].bytes.left(64).toHex(' ').toUpper()));
}

// --- ServerDatabase

namespace {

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
    case Cell::Kind::Null:
        return QVariant();
    case Cell::Kind::Integer:
        return QVariant(qlonglong(cell.integer));
    case Cell::Kind::Real:
        return QString::fromLatin1(cell.textForm());
    case Cell::Kind::Text:
    case Cell::Kind::Blob:
        return serverText(table, row, column);
    }
    return QVariant();
}

Cell cellOf(const QVariant &value)
{
    Cell cell;
    if (value.isNull())
        return cell;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        cell.kind = Cell::Kind::Integer;
        cell.integer = value.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        cell.kind = Cell::Kind::Real;
        cell.real = value.toDouble();
        break;
    case QMetaType::QByteArray:
        cell.kind = Cell::Kind::Blob;
        cell.bytes = value.toByteArray();
        break;
    default: // text, and what the server gives as text (an unsigned 64-bit number, a date)
        cell.kind = Cell::Kind::Text;
        cell.bytes = value.toString().toUtf8();
        break;
    }
    return cell;
}

} // namespace

ServerDatabase::ServerDatabase(const DataSourceConfig &config, const QString &user, const QByteArray &password)
    : Library(QStringLiteral("QMYSQL")), m_config(config)
{
    SqlRun::setServerOptions(m_db, config);
    m_db.setDatabaseName(config.database); // empty: the server itself, no database
    QString text = QString::fromUtf8(password);
    const Wipe::OnExit decoded(text);
    const bool opened = m_db.open(user, text);
    Wipe::serverClientCopy(m_db);
    // With ssl= asked for, a line that is not encrypted as asked is refused and closed.
    const QSqlError failure = SqlRun::openedLineError(m_db, config, m_db.hostName(), opened);
    if (failure.type() != QSqlError::NoError)
        throw DbError(QStringLiteral("Не вдалося увійти на сервер MariaDB %1 як %2: %3")
                          .arg(serverPlace(config), user, DbConnection::engineMessage(failure)));
    SqlRun::runUnprepared(m_db, QStringLiteral("SET NAMES utf8mb4;"));
}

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
    return *m_inserts.emplace(key, std::move(statement)).first->second;
}

void ServerDatabase::writeRows(const Schema::Table &table, const Row *rows, int count)
{
    QSqlQuery &insert = insertStatement(table, count);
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
    SqlRun::runUnprepared(m_db, QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ;"));
    SqlRun::runUnprepared(m_db, QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY;"));
}

} // namespace LibraryCopy
