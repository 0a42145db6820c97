/*
 * Adapts a query to Qt's table model without copying any rows: counts, labels and values are read
 * from the query at each call. The query's signals, connected in the constructor, are passed on as
 * the model's reset, insert and header notices. The only state kept here is the marked row, which
 * follows the query's current row and decides which vertical header cell shows the marker.
 */
#include "widgets/querymodel.h"

#include "datasource/dbquery.h"

QueryModel::QueryModel(DbQuery *query, const QString &objectName, QObject *parent)
    : QAbstractTableModel(parent)
    , m_query(query)
{
    setObjectName(objectName);
    connect(query, &DbQuery::aboutToReset, this, [this] { beginResetModel(); });
    connect(query, &DbQuery::reset, this, [this] {
        // Taken before endResetModel(), because views read the headers again as soon as the reset
        // ends.
        m_markedRow = m_query->currentRow();
        endResetModel();
    });
    // Qt requires this notice before rowCount() grows and the matching end after it, so the query
    // must send its two signals around the change.
    connect(query, &DbQuery::aboutToAppend, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(query, &DbQuery::appended, this, [this] { endInsertRows(); });
    connect(query, &DbQuery::currentRowChanged, this, [this](int row) {
        const int previous = m_markedRow;
        // Stored before the notices below, so that a view repainting at once finds the marker in
        // its new place. Either row may be -1 or beyond the fetched rows, and is then skipped.
        m_markedRow = row;
        if (previous >= 0 && previous < rowCount())
            emit headerDataChanged(Qt::Vertical, previous, previous);
        if (row >= 0 && row < rowCount())
            emit headerDataChanged(Qt::Vertical, row, row);
    });
}

int QueryModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so any valid parent has none.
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
    // Must come before the DisplayRole test, which would turn this role away.
    if (orientation == Qt::Vertical && role == Qt::AccessibleTextRole)
        return rowName(section);
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return m_query->columnLabel(section);
    return section == m_markedRow ? QString::fromUtf16(CurrentRowMarker) : QString();
}

// What a screen reader reads for the row header instead of the marker glyph. Qt's header
// cell reads the shown text whenever this is empty, so every row has one.
QVariant QueryModel::rowName(int section) const
{
    if (section < 0 || section >= rowCount())
        return QVariant();
    const QString name = QStringLiteral("Рядок %1").arg(section + 1);
    return section == m_markedRow ? name + QStringLiteral(", поточний") : name;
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
    // Inserts nothing itself; rows are announced to the views only by the handlers connected in
    // the constructor.
    if (!parent.isValid())
        m_query->fetchMore();
}
