/*
 * Reads a statement's rows in batches and serves them to a Qt view as a table model. open()
 * prepares the statement and loads the first batch, and fetchMore() steps it further as the view
 * scrolls. Both go through fetch(), which fills a Batch without touching the model's rows, and
 * append(), which joins that batch to the shared buffers. A non-null m_stmt means that rows may
 * still be waiting.
 */
#include "compactrows.h"

#include <sqlite3.h>

#include <stdexcept>

CompactRows::CompactRows(sqlite3 *db)
    : m_db(db)
{
}

CompactRows::~CompactRows()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void CompactRows::open(const std::string &sql, const std::vector<std::string> &texts)
{
    beginResetModel();
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_arena.clear();
    m_ends.clear();
    m_types.clear();
    m_labels.clear();
    m_rows = 0;
    // The bindings below use SQLITE_STATIC, so SQLite keeps pointers into these strings. They must
    // be copied here before binding and stay unchanged while the statement lives.
    m_texts = texts;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK) {
        m_stmt = nullptr;
        endResetModel();
        throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    int i = 1;
    for (const std::string &t : m_texts)
        sqlite3_bind_text(m_stmt, i++, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    m_columns = sqlite3_column_count(m_stmt);
    for (int c = 0; c < m_columns; ++c)
        m_labels.push_back(QString::fromUtf8(sqlite3_column_name(m_stmt, c)));
    append(fetch(FetchBatch));
    endResetModel();
}

void CompactRows::close()
{
    beginResetModel();
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_arena.clear();
    m_arena.shrink_to_fit();
    m_ends.clear();
    m_ends.shrink_to_fit();
    m_types.clear();
    m_types.shrink_to_fit();
    m_rows = 0;
    endResetModel();
}

CompactRows::Batch CompactRows::fetch(int count)
{
    Batch b;
    while (m_stmt && b.rows < count) {
        const int rc = sqlite3_step(m_stmt);
        // The statement is finalized as soon as it stops giving rows, and the null pointer then
        // makes canFetchMore() false.
        if (rc != SQLITE_ROW) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            if (rc != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(m_db));
            break;
        }
        for (int c = 0; c < m_columns; ++c) {
            // The type is read before the text, because sqlite3_column_text() may convert the
            // value and leave the type undefined.
            const int type = sqlite3_column_type(m_stmt, c);
            if (type != SQLITE_NULL) {
                const unsigned char *text = sqlite3_column_text(m_stmt, c);
                b.bytes.append(reinterpret_cast<const char *>(text), static_cast<size_t>(sqlite3_column_bytes(m_stmt, c)));
            }
            // A NULL adds no bytes but still gets an end and a type, so each row fills exactly
            // m_columns slots.
            b.ends.push_back(static_cast<quint32>(b.bytes.size()));
            b.types.push_back(static_cast<unsigned char>(type));
        }
        ++b.rows;
    }
    return b;
}

void CompactRows::append(const Batch &batch)
{
    // Batch ends count from the batch's own start. With 500 bytes already held, a batch end of 12
    // is stored as 512.
    const quint32 base = static_cast<quint32>(m_arena.size());
    m_arena += batch.bytes;
    for (quint32 end : batch.ends)
        m_ends.push_back(base + end);
    m_types.insert(m_types.end(), batch.types.begin(), batch.types.end());
    m_rows += batch.rows;
}

int CompactRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int CompactRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant CompactRows::value(int row, int column) const
{
    // With 3 columns, row 2 column 1 is slot 7, and its bytes run from m_ends[6] to m_ends[7].
    const size_t i = static_cast<size_t>(row) * static_cast<size_t>(m_columns) + static_cast<size_t>(column);
    if (i >= m_ends.size() || m_types[i] == SQLITE_NULL)
        return QVariant();
    const quint32 begin = i == 0 ? 0 : m_ends[i - 1];
    const QString text = QString::fromUtf8(m_arena.data() + begin, static_cast<qsizetype>(m_ends[i] - begin));
    if (m_types[i] == SQLITE_INTEGER)
        return text.toLongLong();
    if (m_types[i] == SQLITE_FLOAT)
        return text.toDouble();
    return text;
}

QVariant CompactRows::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const QVariant v = value(index.row(), index.column());
    return v.isNull() ? QString() : v.toString();
}

QVariant CompactRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section < static_cast<int>(m_labels.size()) ? m_labels[static_cast<size_t>(section)] : QString();
    return QString();
}

bool CompactRows::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_stmt;
}

void CompactRows::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_stmt)
        return;
    const Batch batch = fetch(FetchBatch);
    // A result of exactly 256 rows leaves the statement open after the first batch. The next fetch
    // then finds nothing, and an empty range must not be announced to the view.
    if (batch.rows == 0)
        return;
    beginInsertRows(QModelIndex(), m_rows, m_rows + batch.rows - 1);
    append(batch);
    endInsertRows();
}

size_t CompactRows::bytesHeld() const
{
    return m_arena.capacity() + m_ends.capacity() * sizeof(quint32) + m_types.capacity();
}
