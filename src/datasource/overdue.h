#pragma once

// Loans kept longer than the loan period, marked in the loans list: a colour of their own
// (OverdueLoanDelegate), and a tooltip and a screen reader's description that say by how
// many days (OverdueLoansModel).
//
// A loan issued on day D with a period of N days may be kept through day D + N; from the
// next day it is overdue, by one day on D + N + 1. "Today" is the desk's local calendar
// date. The issue date counts only when it is a real date written as the issue page stores
// it ("2026-12-22"); anything else (the untouched field "    -  -  ", 2024-02-31, a text an
// older program left) is never marked.

#include "model/querymodel.h"

#include <QColor>
#include <QDate>
#include <QElapsedTimer>
#include <QStyledItemDelegate>

class QPalette;

namespace OverdueLoans {

// The date of a stored issue date, or a null date when it is not a real date in that form.
QDate issueDate(const QString &stored);

// Days past the period on today, 0 while the loan is within it (and for no date).
int daysOverdue(const QDate &issued, const QDate &today, int loanDays);

// "1 день", "2 дні", "5 днів", "21 день", "111 днів".
QString daysText(int days);
// "Прострочено на 5 днів".
QString overdueText(int days);

// A red that reads on background with a contrast of at least 4.5 to 1: dark on a light
// background, light on a dark one.
QColor readableRedOn(const QColor &background);
// The WCAG contrast ratio of two colours, from 1 to 21.
double contrast(const QColor &a, const QColor &b);

} // namespace OverdueLoans

// The loans list's own view of its query: the same rows, columns and current row as every
// other model of the query, and for the rows of overdue loans, by their "Видана" column,
// the days overdue (DaysOverdueRole), the tooltip and the accessible description of each of
// their cells. Nothing is stored per row: each is worked out from the cell when asked for.
class OverdueLoansModel : public QueryModel
{
    Q_OBJECT
public:
    static constexpr int DaysOverdueRole = Qt::UserRole + 1;

    // loanDays 0 marks nothing (no period could be read).
    OverdueLoansModel(DbQuery *query, int loanDays, const QString &objectName, QObject *parent);

    QVariant data(const QModelIndex &index, int role) const override;

private:
    int daysOverdue(int row) const;
    QDate today() const;

    int m_loanDays;
    int m_dateColumn = -1; // "Видана" in the statement shown, -1 in the other lists' statements
    mutable QDate m_today;
    mutable QElapsedTimer m_todayRead;
};

// Paints the rows of overdue loans in red: the text on the list's own background, and a
// red selection bar under the selected row's text, each chosen from the view's palette so
// that it stays readable in a light or a dark one.
class OverdueLoanDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The palette an overdue row is painted with, from the view's.
    static QPalette overduePalette(const QPalette &shown);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // The last palette seen (its cache key: the view hands every cell a copy of its own) and
    // the one made from it.
    mutable qint64 m_shownKey = 0;
    mutable QPalette m_overdue;
    mutable bool m_made = false;
};
