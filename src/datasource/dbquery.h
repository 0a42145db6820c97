#pragma once

#include "datasource/compactrows.h"
#include "engine/dberror.h"
#include "datasource/listsql.h"

#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

class DbConnection;
class ListReader;
class Statement;

// A statement on the window's connection, and for a SELECT its rows with a current row.
// Rows arrive in batches as the list views ask for them, so opening a long list fetches
// only its first screen. Every failure throws DbError with the engine's message.
// The statement runs through the engine's own interface (a Statement of the kind the
// connection chose for its engine) and the rows are kept as their bytes in one buffer; a
// value becomes a QVariant only when read. On the server the rows wait behind a
// server-side cursor, so the client holds no more than the rows fetched.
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
    // The same for a list: values are the statement's own, without the key. A list is read
    // in the background (see setReadsInBackground) and the call returns at once: the rows
    // show when they are read, a newer opening stops the one still reading, and a failure
    // closes the query and is told by failed().
    void open(const ListSql &list, const QVariantList &values = {});
    void close();
    // Replaces the text and runs it as a statement that returns no rows; returns how many
    // rows it changed (for a DELETE, the rows it found).
    qint64 execute(const QString &sql, const QVariantList &values = {});
    void clearText();

    QString text() const { return m_list.sql; }
    QVariantList values() const { return m_values; } // bound to the text, in order
    // The statement with its batch forms, as last opened: for running it again as the
    // engine ran it (the benchmark's floor).
    const ListSql &listText() const { return m_list; }
    // Open, or being opened in the background.
    bool isOpen() const;
    // Open with no rows at all: there is no current row to read. Waits first for an opening
    // still being read.
    bool isEmpty() const;
    // The views show a current row: the one the user sees and acts on. While a newer
    // opening is read in the background the views still show the older rows, and a click
    // makes one of them current; that row is the user's choice until the new rows show.
    bool showsCurrentRow() const;

    // Lists opened from now on are read in the background, on either engine, except inside
    // a transaction, whose changes only the window's connection sees; off by default: a
    // query of the window's lists turns it on.
    void setReadsInBackground(bool on) { m_inBackground = on; }

    // True while an opening is read in the background and its rows are not shown yet.
    bool isReading() const { return m_reading; }
    // Waits for the opening being read and shows its rows (or tells its failure).
    void settle();

    void first();
    // Columns of the current row by label, ignoring letter case by the locale: the row on
    // show, never waiting for a newer opening, so that an action reads the row the user
    // chose. Throws DbError "Field '%s' not found". An empty value reads as "" or 0.
    QString fieldText(const QString &label) const;
    qint32 fieldInt(const QString &label) const;

    // For the list views.
    int columnCount() const { return m_labels.size(); }
    QString columnLabel(int column) const { return m_labels.value(column); }
    int fetchedRowCount() const { return rowCount(); }
    QVariant value(int row, int column) const;
    bool canFetchMore() const { return m_open && (m_statement || m_readOnFrom); }
    // Reads up to count more rows. A failed read keeps the rows read so far on show (a list
    // scrolled on a lost server shows what it has) and is kept for fetchFailure().
    void fetchMore(int count = FetchBatch);
    // Why the last fetchMore() since the query was opened could not read its rows; nullptr
    // when none failed. A caller that needs the whole list asks before taking it as whole.
    const DbError *fetchFailure() const { return m_fetchFailure ? &*m_fetchFailure : nullptr; }
    // The views' row: never waits. A query shown in lists has it as the row selected in the
    // selection they share (setRowSelection); one shown nowhere keeps its own.
    int currentRow() const;
    void setCurrentRow(int row);
    // From now on the current row is the row selected in rows, whose model shows this
    // query's rows row for row; an opening selects its first row there. The row current
    // until now is selected in rows as it changes hands.
    void setRowSelection(QItemSelectionModel *rows);
    QItemSelectionModel *rowSelection() const { return m_rowSelection; }

signals:
    void aboutToReset();
    void reset();
    void aboutToAppend(int first, int last);
    void appended();
    void currentRowChanged(int row, int previous);
    void opened(); // after every successful opening, whether or not the lists had to change
    // An opening read in the background failed; the query is closed.
    void failed(const DbError &error);

private:
    struct Opening;
    bool readsInBackground(const ListSql &list);
    void openInBackground(const ListSql &statement, const QVariantList &values);
    static std::unique_ptr<Opening> readOpening(DbConnection &connection, ListReader &reader, const ListSql &statement,
                                                const QVariantList &values, const std::atomic<bool> &superseded);
    void finishReading();
    void stopReading();
    void letGoOfHandle();
    void reopenStopped(quint64 stopped);
    void settleForReading() const;
    int rowCount() const { return m_compact.rows; }
    int columnIndex(const QString &label) const;
    QVariant currentValue(const QString &label) const;
    void openQuery(const ListSql &statement, const QVariantList &values);
    std::unique_ptr<Statement> prepared(const ListSql &statement, const QVariantList &values);
    int fetchInto(CompactRows &rows, int count);
    void showNewRows(const QStringList &labels, CompactRows &&rows);
    void releaseStatement();
    void readOnAfterReconnect();
    size_t rowBytes() const;

    DbConnection *m_connection;
    ListSql m_list;
    QVariantList m_values;
    QStringList m_labels;
    std::unique_ptr<Statement> m_statement; // the rows still to read
    std::optional<BatchPosition> m_readOnFrom; // where to read on once its statement went with its connection
    CompactRows m_compact;
    QPointer<QItemSelectionModel> m_rowSelection; // the lists' row, when shown in lists
    int m_current = -1;                           // the row of a query shown nowhere
    bool m_open = false;
    std::optional<DbError> m_fetchFailure;
    bool m_shownEmpty = false; // at the start of an opening: open, with no rows
    // The background reading: the reader (made at the first list), the opening it reads,
    // told to the window's thread when read, and the number of openings asked for or stopped.
    std::unique_ptr<ListReader> m_reader;
    QFutureWatcher<std::unique_ptr<Opening>> m_opening;
    quint64 m_openings = 0;
    bool m_reading = false;
    bool m_inBackground = false;
};
