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
    // A failed open leaves the query closed.
    void open(const QString &sql, const QVariantList &values = {});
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
    sqlite3_stmt *runEmbedded(const QString &sql, const QVariantList &values);
    void finalizeStatement();
    int columnIndex(const QString &label) const;
    QVariant currentValue(const QString &label) const;
    void openEmbedded(const QString &sql, const QVariantList &values);
    void openOnServer(const QString &sql, const QVariantList &values);
    void showNewRows(const QStringList &labels, CompactRows &&rows);
    void releaseStatement();
    size_t rowBytes() const;
    int fetchCompact(CompactRows &store, int columns, int count);
    std::unique_ptr<ServerCursor> openServerCursor(const QString &sql, const QVariantList &values);
    int fetchFromServer(CompactRows &store, int count);

    DbConnection *m_connection;
    QString m_text;
    QVariantList m_values;
    QStringList m_labels;
    sqlite3_stmt *m_statement = nullptr;     // the embedded engine's rows still to read
    std::unique_ptr<ServerCursor> m_server;  // the server's rows still to read
    CompactRows m_compact;
    int m_current = -1;
    bool m_open = false;
    bool m_shownEmpty = false; // at the start of an opening: open, with no rows
};
