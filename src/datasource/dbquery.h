#pragma once

#include <QObject>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

class DbConnection;

// A statement on the window's connection, and for a SELECT its rows with a current row.
// Rows arrive in batches as the list views ask for them, so opening a long list fetches
// only its first screen. Every failure throws DbError with the engine's message.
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
    bool isOpen() const { return m_open; }
    // Open with no rows at all: there is no current row to read.
    bool isEmpty() const { return m_open && m_rows.isEmpty(); }

    void first();
    // Columns of the current row by label, ignoring letter case by the locale.
    // Throws DbError "Field '%s' not found". An empty value reads as "" or 0.
    QString fieldText(const QString &label) const;
    qint32 fieldInt(const QString &label) const;

    // For the list views.
    int columnCount() const { return m_labels.size(); }
    QString columnLabel(int column) const { return m_labels.value(column); }
    int fetchedRowCount() const { return m_rows.size(); }
    QVariant value(int row, int column) const { return m_rows.value(row).value(column); }
    bool canFetchMore() const { return m_open && !m_atEnd; }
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
    void run(QSqlQuery &query, const QString &sql, const QVariantList &values);
    int columnIndex(const QString &label) const;
    QVariant currentValue(const QString &label) const;
    void fetchInto(QVector<QVector<QVariant>> &rows, int count);

    DbConnection *m_connection;
    QString m_text;
    std::unique_ptr<QSqlQuery> m_cursor;
    QStringList m_labels;
    QVector<QVector<QVariant>> m_rows;
    int m_current = -1;
    bool m_open = false;
    bool m_atEnd = true;
};
