#pragma once

#include <QDate>
#include <QElapsedTimer>
#include <QIdentityProxyModel>

// The loans list's view of its query's model: the same rows, columns and current row, and
// for the rows of overdue loans, by their "Видана" column, the days overdue
// (DaysOverdueRole), the tooltip and the accessible description of each of their cells.
// Nothing is stored per row: each is worked out from the cell when asked for.
class OverdueMarking : public QIdentityProxyModel
{
    Q_OBJECT
public:
    static constexpr int DaysOverdueRole = Qt::UserRole + 1;

    // loanDays 0 marks nothing (no period could be read).
    OverdueMarking(QAbstractItemModel *rows, int loanDays, const QString &objectName, QObject *parent);

    QVariant data(const QModelIndex &index, int role) const override;

private:
    void findDateColumn();
    int daysOverdue(int row) const;
    QDate today() const;

    int m_loanDays;
    int m_dateColumn = -1; // "Видана" in the statement shown, -1 in the other lists' statements
    mutable QDate m_today;
    mutable QElapsedTimer m_todayRead;
};
