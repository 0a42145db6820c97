#pragma once

#include "datasource/compactrows.h"
#include "datasource/listsql.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class DbConnection;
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
    bool canFetchMore() const { return m_open && m_statement; }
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
    int columnIndex(const QString &label) const;
    QVariant currentValue(const QString &label) const;
    void openQuery(const ListSql &statement, const QVariantList &values);
    std::unique_ptr<Statement> prepared(const ListSql &statement, const QVariantList &values);
    int fetchInto(CompactRows &rows, int count);
    void showNewRows(const QStringList &labels, CompactRows &&rows);
    void releaseStatement();
    size_t rowBytes() const;

    DbConnection *m_connection;
    QString m_text;
    QVariantList m_values;
    QStringList m_labels;
    std::unique_ptr<Statement> m_statement; // the rows still to read
    CompactRows m_compact;
    int m_current = -1;
    bool m_open = false;
    bool m_shownEmpty = false; // at the start of an opening: open, with no rows
};
