#pragma once

// Loans kept longer than the loan period. A loan issued on day D with a period of N days
// may be kept through day D + N; from the next day it is overdue, by one day on D + N + 1.
// "Today" is the desk's local calendar date. The issue date counts only when it is a real
// date written as the issue page stores it ("2026-12-22"); anything else (the untouched
// field "    -  -  ", 2024-02-31, a text an older program left) is never overdue.

#include <QDate>
#include <QString>

namespace OverdueLoans {

// The date of a stored issue date, or a null date when it is not a real date in that form.
QDate issueDate(const QString &stored);

// Days past the period on today, 0 while the loan is within it (and for no date).
int daysOverdue(const QDate &issued, const QDate &today, int loanDays);

// "1 день", "2 дні", "5 днів", "21 день", "111 днів".
QString daysText(int days);
// "Прострочено на 5 днів".
QString overdueText(int days);

} // namespace OverdueLoans
