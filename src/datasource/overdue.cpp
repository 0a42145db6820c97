#include "datasource/overdue.h"

#include <limits>

namespace OverdueLoans {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The number written by the digits from..from+count-1, all of them checked to be digits.
int number(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i)
        value = value * 10 + (text.at(i).unicode() - '0');
    return value;
}

} // namespace

// Read for every painted cell: no parsing machinery, only the fixed form "yyyy-MM-dd".
QDate issueDate(const QString &stored)
{
    if (stored.size() != 10 || stored.at(4) != QLatin1Char('-') || stored.at(7) != QLatin1Char('-'))
        return QDate();
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isDigit(stored.at(i)))
            return QDate();
    }
    // An impossible day (2024-02-31) or year 0 makes a null date.
    return QDate(number(stored, 0, 4), number(stored, 5, 2), number(stored, 8, 2));
}

int daysOverdue(const QDate &issued, const QDate &today, int loanDays)
{
    if (!issued.isValid() || !today.isValid() || loanDays <= 0)
        return 0;
    const qint64 past = issued.daysTo(today) - loanDays;
    return past > 0 ? int(qMin<qint64>(past, std::numeric_limits<int>::max())) : 0;
}

// One: 1, 21, 101 (not 11); a few: 2-4, 22-24 (not 12-14); many: the rest.
QString daysText(int days)
{
    const int lastTwo = days % 100;
    const int last = days % 10;
    const bool teen = lastTwo >= 11 && lastTwo <= 14;
    const char *word = "днів";
    if (last == 1 && !teen)
        word = "день";
    else if (last >= 2 && last <= 4 && !teen)
        word = "дні";
    return QString::number(days) + QLatin1Char(' ') + QString::fromUtf8(word);
}

QString overdueText(int days)
{
    return QStringLiteral("Прострочено на ") + daysText(days);
}

} // namespace OverdueLoans
