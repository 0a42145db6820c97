#pragma once

// The colours of overdue loans in the loans list (which loan is overdue is the data side's
// rule, datasource/overdue.h; the list's model tells it by a role of its cells).

#include <QColor>
#include <QStyledItemDelegate>

class QPalette;

namespace OverdueLoans {

// A red that reads on background with a contrast of at least 4.5 to 1: dark on a light
// background, light on a dark one.
QColor readableRedOn(const QColor &background);
// The WCAG contrast ratio of two colours, from 1 to 21.
double contrast(const QColor &a, const QColor &b);

} // namespace OverdueLoans

// Paints the rows of overdue loans in red: the text on the list's own background, and a
// red selection bar under the selected row's text, each chosen from the view's palette so
// that it stays readable in a light or a dark one.
class OverdueLoanDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The cells of an overdue loan hold a positive number of days in daysOverdueRole.
    OverdueLoanDelegate(int daysOverdueRole, QObject *parent);

    // The palette an overdue row is painted with, from the view's.
    static QPalette overduePalette(const QPalette &shown);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // The last palette seen (its cache key: the view hands every cell a copy of its own) and
    // the one made from it.
    int m_daysOverdueRole;
    mutable qint64 m_shownKey = 0;
    mutable QPalette m_overdue;
    mutable bool m_made = false;
};
