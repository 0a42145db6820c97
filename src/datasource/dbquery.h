#pragma once

#include <QObject>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DbConnection;
struct sqlite3_stmt;

// A statement on the window's connection, and for a SELECT its rows with a current row.
// Rows arrive in batches as the list views ask for them, so opening a long list fetches
// only its first screen. Every failure throws DbError with the engine's message.
// On the embedded engine the statement runs through the engine's own interface and the
// rows are kept as their bytes in one buffer; a value becomes a QVariant only when read.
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
    bool canFetchMore() const { return m_open && (m_statement || m_cursor); }
    void fetchMore(int count = FetchBatch);
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);

signals:
    void aboutToReset();
    void reset();
    void aboutToAppend(int first, int last);
    void appended();
    void currentRowChanged(int row);

private:
    // Rows kept as the engine gave them: each value's bytes one after another in one
    // buffer (UTF-8 text, blobs, numbers in their binary form), its end offset and its type.
    struct CompactRows
    {
        std::string bytes;
        std::vector<quint32> ends;
        std::vector<unsigned char> types;
        int rows = 0;
        void clear();
        QVariant value(int row, int column, int columns) const;
    };

    int rowCount() const { return m_rows.size() + m_compact.rows; } // one of the two is empty
    bool embedded() const;
    void run(QSqlQuery &query, const QString &sql, const QVariantList &values);
    sqlite3_stmt *runEmbedded(const QString &sql, const QVariantList &values);
    void finalizeStatement();
    int columnIndex(const QString &label) const;
    QVariant currentValue(const QString &label) const;
    void openEmbedded(const QString &sql, const QVariantList &values);
    void openOnServer(const QString &sql, const QVariantList &values);
    void showNewRows(const QStringList &labels, const std::function<void()> &swapRows);
    void releaseStatement();
    size_t rowBytes() const;
    void fetchInto(QVector<QVector<QVariant>> &rows, int columns, int count);
    int fetchCompact(CompactRows &store, int columns, int count);

    DbConnection *m_connection;
    QString m_text;
    QVariantList m_values;
    std::unique_ptr<QSqlQuery> m_cursor;
    QStringList m_labels;
    QVector<QVector<QVariant>> m_rows;
    sqlite3_stmt *m_statement = nullptr;
    CompactRows m_compact;
    int m_current = -1;
    bool m_open = false;
};
