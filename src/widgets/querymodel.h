#pragma once

#include <QAbstractTableModel>

class DbQuery;

// Shows a query's rows to list views, read-only. The vertical header marks the query's
// current row, so every view of the query agrees on which row the page's actions read;
// a screen reader hears the row's number there («Рядок 5, поточний») instead of the marker.
class QueryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr auto CurrentRowMarker = u"\u25B6";

    QueryModel(DbQuery *query, const QString &objectName, QObject *parent);
    DbQuery *query() const { return m_query; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    QVariant rowName(int section) const;

    DbQuery *m_query;
    int m_markedRow = -1;
};
