#include "model/overduemarking.h"

#include "datasource/overdue.h"

OverdueMarking::OverdueMarking(QAbstractItemModel *rows, int loanDays, const QString &objectName, QObject *parent)
    : QIdentityProxyModel(parent)
    , m_loanDays(loanDays)
{
    setObjectName(objectName);
    // Each opening may bring another statement: the loans, or another page's list.
    connect(this, &QAbstractItemModel::modelReset, this, &OverdueMarking::findDateColumn);
    setSourceModel(rows);
}

void OverdueMarking::findDateColumn()
{
    m_dateColumn = -1;
    for (int column = 0; column < columnCount(); ++column) {
        if (headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() == QStringLiteral("Видана"))
            m_dateColumn = column;
    }
}

QVariant OverdueMarking::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case DaysOverdueRole:
        return daysOverdue(index.row());
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        const int days = daysOverdue(index.row());
        return days > 0 ? QVariant(OverdueLoans::overdueText(days)) : QVariant();
    }
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

int OverdueMarking::daysOverdue(int row) const
{
    if (m_dateColumn < 0 || m_loanDays <= 0)
        return 0;
    const QString stored = sourceModel()->index(row, m_dateColumn).data(Qt::DisplayRole).toString();
    return OverdueLoans::daysOverdue(OverdueLoans::issueDate(stored), today(), m_loanDays);
}

// The local calendar date, read again once a second: a desk left open over midnight marks by
// the new day from its next repaint. Reading the local time takes microseconds, and every
// painted cell asks.
QDate OverdueMarking::today() const
{
    if (!m_todayRead.isValid() || m_todayRead.elapsed() >= 1000) {
        m_today = QDate::currentDate();
        m_todayRead.start();
    }
    return m_today;
}
