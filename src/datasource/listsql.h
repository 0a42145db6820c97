#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

#include <limits>

// A list statement in the forms a list is read in. The embedded engine reads a batch at a
// time, each batch a read of its own that ends before the rows are shown, so that a list
// left on the screen holds nothing on the file: other desks write meanwhile, and this
// desk's next write starts from the file as it is then. The server reads the same batches,
// each with LIMIT, where the database has the library's own tables (an older program's may
// lack the keys); otherwise the rows wait behind a cursor. Each batch goes on from the key the last one ended at, so a list read while
// other desks add and delete rows shows no row twice and leaves out none that stayed.
// A statement that is not a list has only its text: the batch forms stay empty.
struct ListSql
{
    // Where a batch's statement takes the key to start at.
    static constexpr QLatin1String KeyParameter{":from"};

    QString sql;        // as written: the statement the server runs, and the text of the query
    QString firstBatch; // the same rows in the same order, each with its key as one more,
                        // last column: an integer that never decreases from row to row (a rowid)
    QString nextBatch;  // the same from the first row whose key is at least KeyParameter

    // "select FROM source [WHERE condition];", whose rows come in the order of key, the rowid
    // of the table the engine reads first.
    static ListSql inTableOrder(const QString &select, const QString &source, const QString &condition,
                                const QString &key);
    // The same with "ORDER BY key" written out.
    static ListSql orderedBy(const QString &select, const QString &source, const QString &condition,
                             const QString &key);

    // A statement read as it is, in one read.
    static ListSql plain(const QString &sql) { return ListSql{sql, QString(), QString()}; }
    bool readInBatches() const { return !firstBatch.isEmpty(); }
};

// Where a list read in batches stands: the last key read and how many of the list's rows
// have it (more than one where a join gives several rows for one row of the table read
// first). A batch starts again at that key, so its first rows may be rows the list holds
// already: they are passed over. Rows other desks deleted meanwhile are simply not there,
// and rows they added come with larger keys.
class BatchPosition
{
public:
    void restart() { *this = BatchPosition(); }
    void beginBatch() { m_toPass = m_rowsAtKey; }
    qint64 key() const { return m_key; }
    int rowsAtKey() const { return m_rowsAtKey; }

    // False for a row the list holds already; otherwise the row is noted as the last read.
    bool takes(qint64 key)
    {
        if (m_toPass > 0 && key == m_key) {
            --m_toPass;
            return false;
        }
        m_toPass = 0;
        if (m_rowsAtKey > 0 && key == m_key) {
            ++m_rowsAtKey;
        } else {
            m_key = key;
            m_rowsAtKey = 1;
        }
        return true;
    }

private:
    qint64 m_key = std::numeric_limits<qint64>::min(); // below every key
    int m_rowsAtKey = 0;
    int m_toPass = 0;
};
