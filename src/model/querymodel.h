#pragma once

#include <QAbstractTableModel>

class DbQuery;
class QItemSelectionModel;

// Shows a query's rows to list views, read-only, as Qt's model: the data library's side of
// the lists, which know only that model. The query's current row is the row selected in the
// selection its lists on show share (shareSelection, showRowsIn), so the row the page's
// actions read is the one the user sees; the vertical header marks it.
class QueryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    QueryModel(DbQuery *query, const QString &objectName, QObject *parent);
    DbQuery *query() const { return m_query; }
    // The query model a list shows, directly or through identity proxies; nullptr for none.
    static QueryModel *behind(const QAbstractItemModel *model);
    // Makes the selection the lists of shown (this model or an identity proxy over it) share,
    // as shown's child, where the lists find it. The first is the query's from the start.
    QItemSelectionModel *shareSelection(QAbstractItemModel *shown);
    // The lists of shown are on show: the query's current row is the row selected in their
    // selection from now on. Only one model's lists are on show at a time.
    void showRowsIn(QAbstractItemModel *shown);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    void markRows(int row, int previous);

    DbQuery *m_query;
};
