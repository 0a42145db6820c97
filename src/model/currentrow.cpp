#include "model/currentrow.h"

#include <QIdentityProxyModel>

CurrentRow *CurrentRow::of(QAbstractItemModel *model)
{
    // An identity proxy shows its source's rows, row for row: its current row is the source's.
    if (auto *proxy = qobject_cast<QIdentityProxyModel *>(model); proxy && proxy->sourceModel())
        return of(proxy->sourceModel());
    if (auto *own = model->findChild<CurrentRow *>(QString(), Qt::FindDirectChildrenOnly))
        return own;
    auto *made = new CurrentRow(model);
    made->keepOnARowOfTheModel();
    return made;
}

// Whenever the model has rows one of them is current: the first after a reset, and through
// insertions and removals the same row as before, or the nearest one left. Made before any
// view connects to the model, so a view's own handlers read the row as it is afterwards.
void CurrentRow::keepOnARowOfTheModel()
{
    m_row = m_model->rowCount() > 0 ? 0 : -1;
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_row = m_model->rowCount() > 0 ? 0 : -1;
        emit changed(m_row);
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        if (parent.isValid())
            return;
        if (m_row < 0)
            setRow(0);
        else if (m_row >= first)
            moveTo(m_row + last - first + 1);
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        if (parent.isValid() || m_row < first)
            return;
        if (m_row > last)
            moveTo(m_row - (last - first + 1));
        else
            moveTo(qMin(first, m_model->rowCount() - 1));
    });
}

// The row's number changes with the rows before it; the views have moved their cells already.
void CurrentRow::moveTo(int row)
{
    m_row = row;
    markRow(row);
    emit changed(row);
}

CurrentRow::CurrentRow(QAbstractItemModel *model)
    : QObject(model)
    , m_model(model)
{
}

void CurrentRow::setRow(int row)
{
    if (row < -1 || row >= m_model->rowCount() || row == m_row)
        return;
    const int previous = m_row;
    m_row = row;
    markRow(previous);
    markRow(row);
    emit changed(row);
}

void CurrentRow::markRow(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        emit m_model->headerDataChanged(Qt::Vertical, row, row);
}

// Qt's header cell reads the shown text to a screen reader whenever the accessible text
// is empty, so every row has a name.
QVariant CurrentRow::rowHeader(int section, int role) const
{
    const bool current = section == m_row;
    if (role == Qt::DisplayRole)
        return current ? QString::fromUtf16(Marker) : QString();
    if (role != Qt::AccessibleTextRole || section < 0 || section >= m_model->rowCount())
        return QVariant();
    const QString name = QStringLiteral("Рядок %1").arg(section + 1);
    return current ? name + QStringLiteral(", поточний") : name;
}
