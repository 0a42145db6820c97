#include "model/querymodel.h"

#include "datasource/dbquery.h"
#include "model/currentrow.h"

#include <QIdentityProxyModel>

QueryModel::QueryModel(DbQuery *query, const QString &objectName, QObject *parent)
    : QAbstractTableModel(parent)
    , m_query(query)
    , m_currentRow(new CurrentRow(this))
{
    setObjectName(objectName);
    connect(query, &DbQuery::aboutToReset, this, [this] { beginResetModel(); });
    connect(query, &DbQuery::reset, this, [this] {
        m_currentRow->resetTo(m_query->currentRow());
        endResetModel();
    });
    connect(query, &DbQuery::aboutToAppend, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(query, &DbQuery::appended, this, [this] { endInsertRows(); });
    // Connected before any view's: a row a view picks is the query's before the other views follow.
    connect(m_currentRow, &CurrentRow::changed, query, &DbQuery::setCurrentRow);
    connect(query, &DbQuery::currentRowChanged, this, &QueryModel::followQueryRow);
}

// An opening tells the row again right after the reset that gave it: the row header hears
// of it all the same, and lays out its marker again before the page fits the list's columns
// to what the list shows.
void QueryModel::followQueryRow(int row)
{
    if (row != m_currentRow->row())
        m_currentRow->setRow(row);
    else if (row >= 0 && row < rowCount())
        emit headerDataChanged(Qt::Vertical, row, row);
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
    return v.isNull() ? QString() : v.toString();
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return m_currentRow->rowHeader(section, role);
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
    while (const auto *proxy = qobject_cast<const QIdentityProxyModel *>(model))
        model = proxy->sourceModel();
    return qobject_cast<QueryModel *>(const_cast<QAbstractItemModel *>(model));
}
