#pragma once

#include "datasource/compactrows.h"
#include "datasource/servercursor.h"

#include <QObject>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <memory>

class DbConnection;
struct sqlite3_stmt;

// A list statement in the forms a list is read in. On the server the rows wait behind a
// cursor; the embedded engine reads a batch at a time, each batch a read of its own that
// ends before the rows are shown, so that a list left on the screen holds nothing on the
// file: other desks write meanwhile, and this desk's next write starts from the file as it
// is then. Each batch goes on from the key the last one ended at, so a list read while
// other desks add and delete rows shows no row twice and leaves out none that stayed.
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
};

// A statement on the window's connection, and for a SELECT its rows with a current row.
// Rows arrive in batches as the list views ask for them, so opening a long list fetches
// only its first screen. Every failure throws DbError with the engine's message.
// The statement runs through the engine's own interface and the rows are kept as their
// bytes in one buffer; a value becomes a QVariant only when read. On the server the rows
// wait behind a server-side cursor, so the client holds no more than the rows fetched.
class DbQuery : public QObject
{
    Q_OBJECT
public:
    static constexpr int FetchBatch = 256;

    DbQuery(DbConnection *connection, const QString &objectName, QObject *parent);
    ~DbQuery() override;

    // Closes the query if open, replaces the text, runs it; the first row becomes current.
    // A failed open leaves the query closed. A statement opened this way keeps its read of
    // the embedded file open until its last row is read: lists are opened as ListSql.
    void open(const QString &sql, const QVariantList &values = {});
    // The same for a list: values are the statement's own, without the key.
    void open(const ListSql &list, const QVariantList &values = {});
    void close();
    // Replaces the text and runs it as a statement that returns no rows.
    void execute(const QString &sql, const QVariantList &values = {});
    void clearText();

    QString text() const { return m_text; }
    QVariantList values() const { return m_values; } // bound to the text, in order
    bool isOpen() const { return m_open; }
    // Open with no rows at all: there is no current row to read.
    bool isEmpty() const { return m_open && rowCount() == 0; }

    void first();
    // Columns of the current row by label, ignoring letter case by the locale.
    // Throws DbError "Field '%s' not found". An empty value reads as "" or 0.
    QString fieldText(const QString &label) const;
    qint32 fieldInt(const QString &label) const;

    // For the list views.
    int columnCount() const { return m_labels.size(); }
    QString columnLabel(int column) const { return m_labels.value(column); }
    int fetchedRowCount() const { return rowCount(); }
    QVariant value(int row, int column) const;
    bool canFetchMore() const { return m_open && (m_statement || m_server); }
    void fetchMore(int count = FetchBatch);
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);

signals:
    void aboutToReset();
    void reset();
    void aboutToAppend(int first, int last);
    void appended();
    void currentRowChanged(int row);
    void opened(); // after every successful opening, whether or not the lists had to change

private:
    int rowCount() const { return m_compact.rows; }
    bool embedded() const;
    void run(QSqlQuery &query, const QString &sql, const QVariantList &values);
    sqlite3_stmt *runEmbedded(const QString &sql, const QVariantList &values, int *keyParameter = nullptr);
    void finalizeStatement();
    int columnIndex(const QString &label) const;
    QVariant currentValue(const QString &label) const;
    void openQuery(const QString &sql, const ListSql *list, const QVariantList &values);
    void openEmbedded(const QString &sql, const QVariantList &values);
    void openEmbeddedList(const ListSql &list, const QVariantList &values);
    QStringList embeddedLabels(int columns) const;
    void openOnServer(const QString &sql, const QVariantList &values);
    void showNewRows(const QStringList &labels, CompactRows &&rows);
    void releaseStatement();
    size_t rowBytes() const;
    int fetchCompact(CompactRows &store, int columns, int count);
    void startBatch();
    bool alreadyHeld(qint64 key, int *toPass) const;
    void noteKey(qint64 key);
    std::unique_ptr<ServerCursor> openServerCursor(const QString &sql, const QVariantList &values);
    int fetchFromServer(CompactRows &store, int count);

    DbConnection *m_connection;
    QString m_text;
    QVariantList m_values;
    QStringList m_labels;
    sqlite3_stmt *m_statement = nullptr;     // the embedded engine's rows still to read
    // A list's key on the embedded engine: its column (none: -1) and parameter (none: 0);
    // the statement of the batches after the first, prepared when the second one is read;
    // the key the next batch starts at, and how many rows of that key the list holds already.
    int m_keyColumn = -1;
    int m_keyParameter = 0;
    QString m_nextBatch;
    qint64 m_keyFrom = 0;
    int m_rowsAtKey = 0;
    std::unique_ptr<ServerCursor> m_server;  // the server's rows still to read
    CompactRows m_compact;
    int m_current = -1;
    bool m_open = false;
    bool m_shownEmpty = false; // at the start of an opening: open, with no rows
};
