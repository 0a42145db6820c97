#include "datasource/serverstatement.h"

#include "datasource/boundvalue.h"
#include "datasource/dbconnection.h"
#include "datasource/serverhandle.h"

#include <errmsg.h>
#include <mysql.h>

#include <cstring>
#include <limits>

namespace {

// A value up to this long arrives with its row; a longer one is read again at its length.
constexpr unsigned long ValueBuffer = 256;
// The character set number the server gives columns of bytes rather than text.
constexpr unsigned int BinaryCharset = 63;

bool isIntegerField(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

bool isBytesField(const MYSQL_FIELD &field)
{
    switch (field.type) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
        return field.charsetnr == BinaryCharset; // TEXT and CHAR columns hold text
    default:
        return false;
    }
}

// A batch form as the server takes it: the key parameter as one more "?", and LIMIT ? after
// the order. keyParameter is the key's place among the parameters (-1: the form has none).
struct BatchText
{
    QString sql;
    int keyParameter;
};

BatchText batchText(const QString &form)
{
    QString text = form.trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text = text.chopped(1).trimmed();
    int keyParameter = -1;
    const qsizetype at = text.indexOf(ListSql::KeyParameter);
    if (at >= 0) {
        keyParameter = static_cast<int>(text.left(at).count(QLatin1Char('?')));
        text.replace(at, ListSql::KeyParameter.size(), QLatin1Char('?'));
    }
    return {text + QStringLiteral(" LIMIT ?"), keyParameter};
}

} // namespace

// The bound values with the storage their bindings point at, alive until the statement ran.
struct ServerStatement::Parameters
{
    std::vector<MYSQL_BIND> bind;
    std::vector<long long> integers;
    std::vector<double> floats;
    std::vector<QByteArray> bytes;
    std::vector<unsigned long> lengths;

    explicit Parameters(const QVariantList &values)
        : bind(static_cast<size_t>(values.size()))
    {
        // Reserved up front: the bindings keep pointers into these vectors.
        integers.reserve(bind.size());
        floats.reserve(bind.size());
        bytes.reserve(bind.size());
        lengths.reserve(bind.size());
        for (size_t i = 0; i < bind.size(); ++i)
            add(bind[i], values.at(static_cast<qsizetype>(i)));
    }

    void add(MYSQL_BIND &b, const QVariant &value)
    {
        std::memset(&b, 0, sizeof b);
        switch (BoundValue::kindOf(value)) {
        case BoundValue::Kind::Null:
            b.buffer_type = MYSQL_TYPE_NULL;
            return;
        case BoundValue::Kind::Integer:
            integers.push_back(value.toLongLong());
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &integers.back();
            return;
        case BoundValue::Kind::Float:
            floats.push_back(value.toDouble());
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &floats.back();
            return;
        case BoundValue::Kind::Bytes:
            b.buffer_type = MYSQL_TYPE_BLOB;
            break;
        case BoundValue::Kind::Text:
            b.buffer_type = MYSQL_TYPE_STRING;
            break;
        }
        bytes.push_back(BoundValue::bytesOf(value));
        lengths.push_back(static_cast<unsigned long>(bytes.back().size()));
        b.buffer = bytes.back().data();
        b.buffer_length = lengths.back();
        b.length = &lengths.back();
    }
};

ServerStatement::ServerStatement(DbConnection &connection, st_mysql *handle)
    : m_connection(connection)
    , m_handle(handle)
{
}

ServerStatement::~ServerStatement()
{
    close();
}

void ServerStatement::close()
{
    release();
    m_parameters.reset();
    m_done = true;
    m_batchHeld = false;
}

// Lets go of the server's statement, and with it of a batch the client holds.
void ServerStatement::release()
{
    if (m_statement)
        mysql_stmt_close(m_statement);
    m_statement = nullptr;
}

// A list's batch forms need the library's own tables, whose keys they read by: a database an
// older program made may lack them, and its lists keep the cursor. A failure here leaves
// nothing open on the server, so the statement can be prepared again on a fresh connection.
void ServerStatement::prepare(const ListSql &statement, const QVariantList &values)
{
    close();
    m_keyed = statement.readInBatches() && m_connection.hasGramIndex();
    m_values = values;
    m_nextBatch = m_keyed ? statement.nextBatch : QString();
    m_position.restart();
    m_labels.clear();
    m_kinds.clear();
    if (!m_keyed) {
        prepareText(statement.sql, static_cast<unsigned long>(values.size()));
        bindParameters(values);
        return;
    }
    const BatchText first = batchText(statement.firstBatch);
    m_keyParameter = first.keyParameter;
    prepareText(first.sql, static_cast<unsigned long>(values.size()) + (m_keyParameter >= 0 ? 2 : 1));
}

std::optional<BatchPosition> ServerStatement::position() const
{
    if (!m_keyed || m_done)
        return std::nullopt;
    return m_position;
}

// The form that starts at a key serves from the first batch on: its columns are those of the
// list, so the first batch binds them as a list's first batch does.
void ServerStatement::prepareFrom(const ListSql &statement, const QVariantList &values, const BatchPosition &position)
{
    ListSql onward = statement;
    onward.firstBatch = statement.nextBatch;
    onward.nextBatch.clear();
    prepare(onward, values);
    if (!m_keyed)
        refuse(m_connection.errorFromServer(CR_UNKNOWN_ERROR, QStringLiteral("The list cannot be read on in batches")));
    m_position = position;
}

void ServerStatement::prepareText(const QString &sql, unsigned long parameters)
{
    MYSQL *connection = m_handle ? m_handle : serverHandle(m_connection.handle());
    if (!connection)
        throw m_connection.errorFromServer(CR_SERVER_GONE_ERROR, QStringLiteral("MySQL server has gone away"));
    m_statement = mysql_stmt_init(connection);
    if (!m_statement)
        throw m_connection.errorFromServer(CR_OUT_OF_MEMORY, QString::fromUtf8(mysql_error(connection)));
    const QByteArray text = sql.toUtf8();
    if (mysql_stmt_prepare(m_statement, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        refuse(failure());
    if (mysql_stmt_param_count(m_statement) != parameters)
        refuse(m_connection.errorFromServer(CR_PARAMS_NOT_BOUND, QStringLiteral("Parameter count mismatch")));
}

void ServerStatement::bindParameters(const QVariantList &values)
{
    m_parameters = std::make_unique<Parameters>(values);
    if (!m_parameters->bind.empty() && mysql_stmt_bind_param(m_statement, m_parameters->bind.data()) != 0)
        refuse(failure());
}

void ServerStatement::refuse(const DbError &error)
{
    close();
    throw error;
}

QStringList ServerStatement::open(int batch)
{
    if (m_keyed) {
        runBatch(batch);
        return m_labels;
    }
    const unsigned long cursor = CURSOR_TYPE_READ_ONLY;
    const unsigned long prefetch = static_cast<unsigned long>(batch);
    mysql_stmt_attr_set(m_statement, STMT_ATTR_CURSOR_TYPE, &cursor);
    mysql_stmt_attr_set(m_statement, STMT_ATTR_PREFETCH_ROWS, &prefetch);
    run();
    bindResult();
    m_columns = static_cast<unsigned int>(m_bind.size());
    return m_labels;
}

// Runs the next batch and stores its rows on the client: up to rows new ones, after the rows
// at the last key the list holds already. The batches after the first run the form that
// starts at a key, prepared once, at the second batch.
void ServerStatement::runBatch(int rows)
{
    const bool first = m_labels.isEmpty();
    if (!first && !m_nextBatch.isEmpty()) {
        release();
        const BatchText next = batchText(m_nextBatch);
        m_nextBatch.clear();
        m_keyParameter = next.keyParameter;
        prepareText(next.sql, static_cast<unsigned long>(m_values.size()) + (m_keyParameter >= 0 ? 2 : 1));
        if (mysql_stmt_bind_result(m_statement, m_bind.data()) != 0)
            refuse(failure());
    }
    QVariantList values = m_values;
    if (m_keyParameter >= 0)
        values.insert(m_keyParameter, m_position.key());
    m_batchLimit = static_cast<long long>(rows) + m_position.rowsAtKey();
    values << m_batchLimit;
    bindParameters(values);
    if (mysql_stmt_execute(m_statement) != 0)
        refuse(failure());
    m_parameters.reset();
    if (first) {
        bindResult();
        m_columns = static_cast<unsigned int>(m_bind.size()) - 1;
        m_labels.removeLast(); // the key, which is not shown
    }
    if (mysql_stmt_store_result(m_statement) != 0)
        refuse(failure());
    m_done = false;
    m_batchHeld = true;
    m_batchRows = 0;
    m_position.beginBatch();
}

// The server counts the rows found for a DELETE and the rows whose values changed for an
// UPDATE.
qint64 ServerStatement::execute()
{
    run();
    const my_ulonglong changed = mysql_stmt_affected_rows(m_statement);
    close();
    return changed == static_cast<my_ulonglong>(-1) ? 0 : static_cast<qint64>(changed);
}

void ServerStatement::run()
{
    if (mysql_stmt_execute(m_statement) != 0)
        throw failure();
    m_parameters.reset();
}

// A statement on the window's own handle tells its failure as the window's other statements
// do; a reader's is told without touching the window's connection.
DbError ServerStatement::failure() const
{
    QString text = QString::fromUtf8(mysql_stmt_error(m_statement));
    if (text.isEmpty())
        text = QStringLiteral("Невідома помилка бази даних.");
    const unsigned int code = mysql_stmt_errno(m_statement);
    return m_handle ? m_connection.errorFromServer(code, text) : m_connection.errorFromOwnServer(code, text);
}

void ServerStatement::bindResult()
{
    MYSQL_RES *metadata = mysql_stmt_result_metadata(m_statement);
    if (!metadata) { // a statement without rows
        m_done = true;
        return;
    }
    m_done = false;
    m_labels.clear();
    m_kinds.clear();
    const unsigned int columns = mysql_num_fields(metadata);
    const MYSQL_FIELD *fields = mysql_fetch_fields(metadata);
    m_bind.resize(columns);
    m_buffers.assign(columns, std::vector<char>(ValueBuffer));
    m_lengths.assign(columns, 0);
    m_nulls.assign(columns, 0);
    m_errors.assign(columns, 0);
    for (unsigned int c = 0; c < columns; ++c) {
        const MYSQL_FIELD &field = fields[c];
        m_labels << QString::fromUtf8(field.name, static_cast<qsizetype>(field.name_length));
        Kind kind = Kind::Text;
        if (isIntegerField(field.type))
            kind = (field.flags & UNSIGNED_FLAG) && field.type == MYSQL_TYPE_LONGLONG ? Kind::Unsigned : Kind::Integer;
        else if (field.type == MYSQL_TYPE_FLOAT || field.type == MYSQL_TYPE_DOUBLE)
            kind = Kind::Float;
        else if (isBytesField(field))
            kind = Kind::Bytes;
        m_kinds.push_back(kind);
        MYSQL_BIND &b = m_bind[c];
        std::memset(&b, 0, sizeof b);
        b.buffer_type = kind == Kind::Integer || kind == Kind::Unsigned ? MYSQL_TYPE_LONGLONG
                      : kind == Kind::Float                            ? MYSQL_TYPE_DOUBLE
                      : kind == Kind::Bytes                            ? MYSQL_TYPE_BLOB
                                                                       : MYSQL_TYPE_STRING;
        b.is_unsigned = kind == Kind::Unsigned;
        b.buffer = m_buffers[c].data();
        b.buffer_length = ValueBuffer;
        b.length = &m_lengths[c];
        b.is_null = reinterpret_cast<my_bool *>(&m_nulls[c]);
        b.error = reinterpret_cast<my_bool *>(&m_errors[c]);
    }
    mysql_free_result(metadata);
    if (mysql_stmt_bind_result(m_statement, m_bind.data()) != 0)
        throw failure();
}

// Reads up to count rows into rows. At the end of the rows, or on a failure, the statement
// is let go. A list read in batches lets go of the rest of its batch at the end: the next
// batch goes on from the last key, as the file is then.
int ServerStatement::fetchInto(CompactRows &rows, int count)
{
    int added = 0;
    while (added < count && !m_done) {
        if (!fetchRow(count - added))
            continue;
        if (m_keyed) {
            long long key = 0;
            std::memcpy(&key, m_buffers[m_columns].data(), sizeof key);
            if (!m_position.takes(key))
                continue;
        }
        appendRow(rows);
        ++added;
    }
    if (m_batchHeld) {
        mysql_stmt_free_result(m_statement);
        m_batchHeld = false;
    }
    return added;
}

// Steps to the next row: false where there is none yet, at the end of the rows (then the
// statement is let go) or of a batch that may have more after it. wanted is how many rows
// the next batch is to bring.
bool ServerStatement::fetchRow(int wanted)
{
    if (m_keyed && !m_batchHeld)
        runBatch(wanted);
    const int rc = mysql_stmt_fetch(m_statement);
    if (rc == MYSQL_NO_DATA) {
        if (m_keyed && m_batchRows == m_batchLimit) {
            mysql_stmt_free_result(m_statement); // a full batch: the next one may find more
            m_batchHeld = false;
            return false;
        }
        close(); // the server's statement goes as soon as the rows are all read
        return false;
    }
    if (rc == 1) {
        const DbError error = failure();
        close();
        throw error;
    }
    ++m_batchRows;
    return true;
}

void ServerStatement::appendRow(CompactRows &rows)
{
    const size_t rowStart = rows.types.size();
    try {
        for (unsigned int c = 0; c < m_columns; ++c)
            appendValue(rows, c);
    } catch (...) {
        rows.truncateValues(rowStart); // no part of a failed row stays
        close();
        throw;
    }
    if (rows.overflowed()) {
        rows.truncateValues(rowStart);
        close();
        throw DbError(QStringLiteral("Список завеликий, щоб показати його повністю."));
    }
}

void ServerStatement::appendValue(CompactRows &rows, unsigned int column)
{
    if (m_nulls[column]) {
        rows.appendNull();
        return;
    }
    const char *data = m_buffers[column].data();
    switch (m_kinds[column]) {
    case Kind::Integer:
    case Kind::Unsigned: {
        long long n = 0;
        std::memcpy(&n, data, sizeof n);
        rows.appendInteger(n);
        return;
    }
    case Kind::Float: {
        double d = 0;
        std::memcpy(&d, data, sizeof d);
        rows.appendFloat(d);
        return;
    }
    case Kind::Text:
    case Kind::Bytes:
        break;
    }
    const CompactRows::Type type = m_kinds[column] == Kind::Bytes ? CompactRows::Blob : CompactRows::Text;
    const unsigned long length = m_lengths[column];
    if (length <= ValueBuffer) {
        rows.appendBytes(type, data, length);
        return;
    }
    // Longer than the buffer: the rest of the value, read at its full length.
    std::vector<char> whole(length);
    MYSQL_BIND again;
    std::memset(&again, 0, sizeof again);
    again.buffer_type = m_bind[column].buffer_type;
    again.buffer = whole.data();
    again.buffer_length = length;
    unsigned long got = 0;
    again.length = &got;
    if (mysql_stmt_fetch_column(m_statement, &again, column, 0) != 0)
        throw failure();
    rows.appendBytes(type, whole.data(), length);
}
