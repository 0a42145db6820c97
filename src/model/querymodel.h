#pragma once

#include <QAbstractTableModel>

class CurrentRow;
class DbQuery;

// Shows a query's rows to list views, read-only, as Qt's model: the data library's side of
// the lists, which know only that model. The query's current row and the model's
// CurrentRow are kept in step both ways, so every view of the query agrees on the row the
// page's actions read; the vertical header marks it.
class QueryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    QueryModel(DbQuery *query, const QString &objectName, QObject *parent);
    DbQuery *query() const { return m_query; }
    // The query model a list shows, directly or through identity proxies; nullptr for none.
    static QueryModel *behind(const QAbstractItemModel *model);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    void followQueryRow(int row);

    DbQuery *m_query;
    CurrentRow *m_currentRow;
};
