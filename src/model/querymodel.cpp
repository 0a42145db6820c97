/*
 * Presents the rows a DbQuery has fetched as a read-only Qt table and keeps no copy of them:
 * counts, cells and labels are asked of the query at each call. The query's signals drive the
 * model's begin and end calls, so the views follow its resets and appends. In the other direction,
 * a view's wish for more rows reaches the query through fetchMore, and the user's selection
 * through the QItemSelectionModel given to setRowSelection.
 */
#include "model/querymodel.h"

#include "datasource/dbquery.h"
#include "model/rowheader.h"

#include <QIdentityProxyModel>
#include <QItemSelectionModel>

QueryModel::QueryModel(DbQuery *query, const QString &objectName, QObject *parent)
    : QAbstractTableModel(parent)
    , m_query(query)
{
    setObjectName(objectName);
    // Qt needs the begin call before the rows change and the end call after it, so these signals
    // work in pairs. The row numbers are inclusive: 50 rows added to 100 are announced as 100 to
    // 149.
    connect(query, &DbQuery::aboutToReset, this, [this] { beginResetModel(); });
    connect(query, &DbQuery::reset, this, [this] { endResetModel(); });
    connect(query, &DbQuery::aboutToAppend, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(query, &DbQuery::appended, this, [this] { endInsertRows(); });
    connect(query, &DbQuery::currentRowChanged, this, &QueryModel::markRows);
}

QItemSelectionModel *QueryModel::shareSelection(QAbstractItemModel *shown)
{
    // Built on shown rather than on this model, because a selection's indexes must belong to the
    // model its views display, and a proxy has indexes of its own.
    auto *rows = new QItemSelectionModel(shown, shown);
    if (!m_query->rowSelection())
        m_query->setRowSelection(rows);
    return rows;
}

void QueryModel::showRowsIn(QAbstractItemModel *shown)
{
    // With no selection made for shown by shareSelection, the query keeps the one it has.
    if (auto *rows = shown->findChild<QItemSelectionModel *>(QString(), Qt::FindDirectChildrenOnly))
        m_query->setRowSelection(rows);
}

// The marker moves: both rows' headers are told. An opening makes its first row current
// right after the reset that gave it, so the row header lays out its marker before the
// page fits the list's columns to what the list shows.
void QueryModel::markRows(int row, int previous)
{
    for (const int marked : {previous, row}) {
        // Either number may be -1 for no row, or lie past the end of a shorter result: with 3
        // rows, a move from 7 to 0 tells row 0 alone.
        if (marked >= 0 && marked < rowCount())
            emit headerDataChanged(Qt::Vertical, marked, marked);
    }
}

int QueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_query->fetchedRowCount();
}

int QueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_query->columnCount();
}

QVariant QueryModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const QVariant v = m_query->value(index.row(), index.column());
    // A database null becomes an empty text, so the cell is blank.
    return v.isNull() ? QString() : v.toString();
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return RowHeader::data(section, role, m_query->currentRow(), rowCount());
    return role == Qt::DisplayRole ? QVariant(m_query->columnLabel(section)) : QVariant();
}

Qt::ItemFlags QueryModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

bool QueryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_query->canFetchMore();
}

void QueryModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        m_query->fetchMore();
}

QueryModel *QueryModel::behind(const QAbstractItemModel *model)
{
    // Stacked proxies are unwrapped one by one; a proxy without a source gives nullptr, which ends
    // the loop and is returned.
    while (const auto *proxy = qobject_cast<const QIdentityProxyModel *>(model))
        model = proxy->sourceModel();
    return qobject_cast<QueryModel *>(const_cast<QAbstractItemModel *>(model));
}
